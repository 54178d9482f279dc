#include "cli/registry/registry.h"

#include <ostream>

#include "base/build.h"
#include "base/text_format.h"
#include "cli/output.h"
#include "cli/dryrun.h"
#include "cli/env.h"
#include "cli/entity/entity.h"
#include "cli/flows/apply.h"
#include "cli/flows/flow_family.h"
#include "cli/flows/run_map.h"
#include "cli/flows/save.h"
#include "cli/flows/submissions.h"
#include "cli/leaf.h"
#include "cli/site/files.h"
#include "cli/site/preview.h"
#include "cli/site/query.h"
#include "cli/site/routes.h"
#include "cli/site/site.h"
#include "cli/site/subdomain_cmd.h"
#include "cli/tenant/backup.h"
#include "cli/tenant/media.h"
#include "cli/tenant/secret.h"
#include "cli/tenant/webhook.h"
#include "cli/tenant/wizard.h"
#include "cli/usage.h"
#include "cli/validate.h"

namespace zarnik::cli {
namespace {

const Command kValidateCommand{.word = "validate", .run = runValidate};

// Words are matched exactly and case-sensitively. One line per command, in alphabetical
// order of its word.
const Command* const kCommands[] = {
    &flows::kApplyCommand,
    &tenant::kBackupCommand,
    &kDryRunCommand,
    &entity::kEntityCommand,
    &site::kFilesCommand,
    &flows::kFlowCommand,
    &tenant::kMediaCommand,
    &site::kPreviewCommand,
    &flows::kPublishCommand,
    &site::kQueryCommand,
    &site::kRouteCommand,
    &flows::kRunsCommand,
    &flows::kSaveCommand,
    &tenant::kSecretCommand,
    &site::kSiteCommand,
    &site::kStaticCommand,
    &site::kSubdomainCommand,
    &flows::kSubmissionsCommand,
    &site::kTemplateCommand,
    &flows::kUnpublishCommand,
    &kValidateCommand,
    &tenant::kWebhookCommand,
    &tenant::kWizardCommand,
};

}  // namespace

std::string_view versionString() { return base::build::version(); }

std::span<const Command* const> commands() { return kCommands; }

namespace {

void reach(const Command& command, std::vector<std::string> words, std::vector<ReachedCommand>& out) {
    words.emplace_back(command.name());
    out.push_back({words, &command});
    if (command.group)
        for (const Command& sub : command.group->commands) reach(sub, words, out);
}

}  // namespace

std::vector<ReachedCommand> reachedCommands() {
    std::vector<ReachedCommand> out;
    for (const Command* c : kCommands) reach(*c, {}, out);
    return out;
}

std::string_view usageText() {
    static const std::string text = buildUsageText(kCommands);
    return text;
}

namespace {

int dispatch(Context& ctx, std::span<const std::string> args) {
    if (args.empty()) {
        ctx.err << usageText();
        return 2;
    }
    const std::string& word = args[0];
    if (word == "help" || word == "-h" || word == "--help") {
        ctx.out << usageText();
        return 0;
    }
    if (word == "version" || word == "-v" || word == "--version") {
        ctx.out << versionString() << "\n";
        return 0;
    }
    for (const Command* c : kCommands) {
        if (c->name() == word) return runCommand(ctx, *c, args.subspan(1));
    }
    ctx.err << "zarnik: unknown command " << base::quote(word) << "\n\n" << usageText();
    return 2;
}

}  // namespace

int run(Context& ctx, std::span<const std::string> args) {
    // Text output and diagnostics pass the terminal escapes and the mask of the API key;
    // stored texts printed whole take the raw face of the same filter (writeStored), as they
    // are but for the key, which the mask prints as "***" there too. A server text cut for
    // display is masked before the cut (displayCut), with the same key. Standard error
    // flushes standard output before each write, so that the two keep the order in which
    // they were written.
    TerminalBuf outFilter(ctx.out.rdbuf());
    TerminalBuf errFilter(ctx.err.rdbuf(), &outFilter);
    SecretMask cutMask;
    std::ostream out(&outFilter);
    std::ostream err(&errFilter);
    std::ostream stored(outFilter.raw());
    Context inner{ctx.in,      out,           err,
                  ctx.getenv,  ctx.stdinIsTerminal,
                  ctx.sleep,   ctx.now,
                  ctx.utcOffset, &stored,
                  [&](std::string_view key) {
                      outFilter.maskSecret(key);
                      errFilter.maskSecret(key);
                      cutMask.set(key);
                  },
                  [&](std::string_view text, std::vector<std::size_t>* marks) { return cutMask.apply(text, marks); },
                  ctx.removeOnInterrupt};
    // The key is masked before any word is dispatched: a flag error, a usage line or an
    // unknown word that quotes it shows "***". A leaf sets it again once it resolved it.
    inner.maskSecret(commandLineKey(ctx, args));
    inner.isStandardOutput = ctx.isStandardOutput;
    // What was printed reaches the reader before the command waits: on a request, or on a
    // pause between attempts. A listing or a document printed after the last request stays
    // one buffered write.
    inner.beforeWait = [&out] { out.flush(); };
    inner.sleep = [&out, sleep = ctx.sleep](std::chrono::milliseconds d) {
        out.flush();
        if (sleep) sleep(d);
    };
    const int status = dispatch(inner, args);
    out.flush();
    err.flush();
    if (!out.good() || !stored.good()) ctx.out.setstate(std::ios::badbit);
    return status;
}

}  // namespace zarnik::cli
