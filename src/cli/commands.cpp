#include "cli/commands.h"

// Each command family's header declares its runner.
// (one #include line per family, in alphabetical order)
#include "cli/dryrun.h"
#include "cli/flows.h"
#include "cli/routes.h"
#include "cli/site.h"
#include "cli/tenant/wizard.h"
#include "cli/validate.h"

namespace zarnik::cli {

std::span<const Command> commandTable() {
    // Words are matched exactly and case-sensitively. One line per command word, in
    // alphabetical order; a word enters the table when its runner lands.
    static const Command table[] = {
        {"dryrun", runDryRun},
        {"publish", runPublish},
        {"route", runRoute},
        {"save", runSave},
        {"site", runSite},
        {"static", runStatic},
        {"template", runTemplate},
        {"unpublish", runUnpublish},
        {"validate", runValidate},
        {"wizard", tenant::runWizard},
    };
    return table;
}

}  // namespace zarnik::cli
