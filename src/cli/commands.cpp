#include "cli/commands.h"

// Each command family's header declares its runner.
// (one #include line per family, in alphabetical order)
#include "cli/dryrun.h"
#include "cli/flows.h"
#include "cli/routes.h"
#include "cli/site.h"
#include "cli/tenant/backup.h"
#include "cli/tenant/secret.h"
#include "cli/tenant/webhook.h"
#include "cli/validate.h"

namespace zarnik::cli {

std::span<const Command> commandTable() {
    // Words are matched exactly and case-sensitively. One line per command word, in
    // alphabetical order; a word enters the table when its runner lands.
    static const Command table[] = {
        {"backup", tenant::runBackup},
        {"dryrun", runDryRun},
        {"publish", runPublish},
        {"route", runRoute},
        {"save", runSave},
        {"secret", tenant::runSecret},
        {"site", runSite},
        {"static", runStatic},
        {"template", runTemplate},
        {"unpublish", runUnpublish},
        {"validate", runValidate},
        {"webhook", tenant::runWebhook},
    };
    return table;
}

}  // namespace zarnik::cli
