/*
 * Implements the `wizard` command group. `list` asks the platform for the installable wizards and
 * their steps, and `install` sends one wizard's install request keyed on a flow slug.
 * parseWizardList turns the GET body into WizardInfo records, keeping an absent list or steps
 * array apart from an empty one, and wizardInfoJSON and printWizardList render them for --json and
 * for text. For install, the check runs first; then the answers are built from --answers and
 * --set, the media phase runs unless --dry-run or --skip-media is given, and the key-sorted
 * payload goes to sendWizardInstall. dispatchWizard picks the leaf from the first word and prints
 * the full help for anything else.
 */
#include "cli/tenant/wizard.h"

#include <ostream>

#include <fmt/format.h>

#include "base/json_reader.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "base/text_format.h"
#include "cli/env.h"
#include "cli/input.h"
#include "cli/jsonout.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/tenant/wizard_api.h"
#include "cli/tenant/wizard_install.h"
#include "cli/tenant/wizard_media.h"

namespace zarnik::cli::tenant {

namespace json = base::json;

namespace {

// Written whole to stderr by printWizardHelp: on an install call without exactly one id and a
// flow, and on an empty or unknown subcommand.
constexpr std::string_view kWizardHelp = R"(zarnik wizard — install site wizards via the platform API

Usage:
  zarnik wizard list [--url URL] [--key KEY]
      Show what can be installed now: each wizard's id and title, and every step with
      its type, whether it is required, its default and its options. Answer the
      required steps before installing.

  zarnik wizard install <id> --flow <slug> [options]
      Install a wizard under a flow handle slug. The slug is the install key: it is the
      identity that lets one wizard be installed several times. The pipeline fetches
      the declaration, downloads and uploads the declared media on this machine, then
      streams the plan live, every op printed as it happens, followed by the summary
      with its quota and rollback blocks when present.

Install options:
  --flow SLUG             handle slug = install key (required)
  --set K=V               one step answer (repeatable); true and false become booleans
  --answers FILE          a JSON object of step answers
  --dry-run               show the plan the server would apply and change nothing
                          (the media phase is skipped too)
  --skip-media            skip the media upload phase
  --confirm-over-quota    proceed on the WIZARD_QUOTA_POSSIBLE soft refusal
  --confirm-secret NAME   a secret:// name this install may overwrite (repeatable)
  --url URL               platform endpoint (default from VELMORA_URL)
  --key KEY               an API key with site:manage and data:write (or VELMORA_APIKEY)
  --timeout SECS          time-out of each request in seconds (default 120)

Example (install the landing-page wizard a second time, beside the first):
  zarnik wizard install landing-page --flow landing-2 --set page_path=/promo \
      --set product_name="Sample Lamp" --set tagline="Light for every desk" \
      --set meta_description="A sample lamp for a sample shop"

The wizard set and their steps come from the server (GET /cms/wizards); the client
carries no declarations.
)";

constexpr std::string_view kUrlHelpText = "platform endpoint";
constexpr std::string_view kKeyHelpText = "API key";

// The default is kept as the raw JSON value of any type. options is read last, and its Status is
// the step's result.
Status readStep(const json::Value& e, const std::string& path, WizardStepInfo& s) {
    if (auto st = json::readText(e, "id", path, s.id); !st) return st;
    if (auto st = json::readText(e, "type", path, s.type); !st) return st;
    if (auto st = json::readText(e, "label", path, s.label); !st) return st;
    if (auto st = json::readBool(e, "required", path, s.required); !st) return st;
    if (const json::Value* d = json::given(e, "default")) s.defaultValue = *d;
    return json::readTextList(e, "options", path, s.options);
}

Status readWizard(const json::Value& e, const std::string& path, WizardInfo& w) {
    if (auto st = json::readText(e, "id", path, w.id); !st) return st;
    if (auto st = json::readText(e, "title", path, w.title); !st) return st;
    // multi_flow only adds the "[--flow <slug>]" hint in the text listing.
    if (auto st = json::readBool(e, "multi_flow", path, w.multiFlow); !st) return st;
    auto steps = json::readArray(e, "steps", path);
    if (!steps) return std::unexpected(steps.error());
    // Left out or null, the list stays absent (its JSON is null).
    if (*steps == nullptr) return {};
    // The optional is engaged before the list is read, so a present but empty "steps" array gives
    // an engaged empty vector, written as [] rather than null.
    w.steps.emplace();
    return json::readObjectList(e, "steps", path, *w.steps, readStep);
}

// Absent gives JSON null; present gives the array, even when it is empty.
json::Value optionalList(const std::optional<std::vector<std::string>>& list) {
    if (!list) return nullptr;
    return json::Value(*list);
}

}  // namespace

// Three shapes are told apart. A body of null, or an object whose "wizards" is absent or null,
// gives nullopt. An object with an array gives the list. Any other body, such as a bare array, is
// refused. A parse failure is returned as it is, and wizardList reads nullopt as an empty list
// through emptyIfAbsent.
Result<std::optional<std::vector<WizardInfo>>> parseWizardList(std::string_view body) {
    auto v = json::parse(body);
    if (!v) return std::unexpected(v.error());
    std::optional<std::vector<WizardInfo>> out;
    if (v->is_null()) return out;
    if (!v->is_object()) return json::refuse("", *v, "object");
    auto list = json::readArray(*v, "wizards", "");
    if (!list) return std::unexpected(list.error());
    if (*list == nullptr) return out;
    out.emplace();
    if (auto st = json::readObjectList(*v, "wizards", "", *out, readWizard); !st) return std::unexpected(st.error());
    return out;
}

json::Value wizardInfoJSON(const WizardInfo& w) {
    json::Value o = json::Value::object();
    o["id"] = w.id;
    o["title"] = w.title;
    o["multi_flow"] = w.multiFlow;
    if (!w.steps) {
        o["steps"] = nullptr;
    } else {
        json::Value steps = json::Value::array();
        for (const WizardStepInfo& s : *w.steps) {
            json::Value so = json::Value::object();
            so["id"] = s.id;
            so["type"] = s.type;
            so["label"] = s.label;
            so["required"] = s.required;
            // Every step key is written, default as it is even when null and options as null when
            // absent, so each step object has the same six keys.
            so["default"] = s.defaultValue;
            so["options"] = optionalList(s.options);
            steps.push_back(std::move(so));
        }
        o["steps"] = std::move(steps);
    }
    return o;
}

// Strings are shown bare and any other value as its JSON text: "promo" gives promo, true gives
// true and 3 gives 3.
std::string defaultText(const json::Value& v) {
    if (v.is_string()) return v.get<std::string>();
    return json::encode(v);
}

void printWizardList(Context& ctx, const std::vector<WizardInfo>& wizards) {
    for (const WizardInfo& w : wizards) {
        // Every text here is the server's: a tab or line feed in it cannot forge a column or a row.
        ctx.out << visibleField(w.id) << "\t" << visibleField(w.title) << (w.multiFlow ? "\t[--flow <slug>]" : "")
                << "\n";
        if (!w.steps) continue;
        for (const WizardStepInfo& s : *w.steps) {
            // Required steps are marked "*" and the others get a blank, so the ids line up.
            // Example line: "  * page_path (text) [a|b] default=/promo".
            std::string line =
                fmt::format("  {} {} ({})", s.required ? "*" : " ", visibleField(s.id), visibleField(s.type));
            if (s.options && !s.options->empty())
                line += fmt::format(" [{}]", visibleField(fmt::format("{}", fmt::join(*s.options, "|"))));
            // A null default adds nothing, so a step with no default and one whose default is null
            // look alike in the text.
            if (!s.defaultValue.is_null()) line += " default=" + visibleField(defaultText(s.defaultValue));
            ctx.out << line << "\n";
        }
    }
}

// The file's answers are taken first and each --set then overwrites its key. So --set wins over
// the file, and a later --set of the same key wins over an earlier one.
Result<json::Value> buildWizardAnswers(const std::string& answersFile, const std::vector<std::string>& sets) {
    json::Value answers = json::Value::object();
    if (!answersFile.empty()) {
        auto text = readFile(answersFile);
        if (!text) return zarnik::failure("--answers: " + text.error().message);
        // The answers are sent as the file gives them: a text that is not UTF-8 is refused.
        if (auto st = checkPayloadText(*text, answersFile); !st)
            return zarnik::failure("--answers: " + st.error().message);
        auto v = json::parse(*text);
        if (!v) return zarnik::failure("--answers: " + v.error().message);
        // A file of null holds no answers; the --set values still apply.
        if (!v->is_null()) {
            if (!v->is_object()) return zarnik::failure("--answers: " + json::typeError("", *v, "object").message);
            answers = std::move(*v);
        }
    }
    for (const std::string& kv : sets) {
        // Split at the first "=": "a=b=c" gives key a and value "b=c", and "k=" gives an empty
        // string. "=v" and a word with no "=" are refused.
        std::size_t eq = kv.find('=');
        if (eq == std::string::npos || eq == 0) return zarnik::failure(fmt::format("--set {}: expected K=V", base::quote(kv)));
        std::string key = kv.substr(0, eq);
        std::string value = kv.substr(eq + 1);
        // Only the exact words true and false become booleans; "True", "1" or "yes" stay strings.
        if (value == "true") {
            answers[key] = true;
        } else if (value == "false") {
            answers[key] = false;
        } else {
            answers[key] = value;
        }
    }
    return answers;
}

void printWizardHelp(Context& ctx) { ctx.err << kWizardHelp; }

namespace {

// Any status other than 200 is a failure, with the message built by wizardStatusText from the
// response and the client's API key. The JSON output is always an object with a "wizards" array,
// empty when the server gave no list.
int wizardList(LeafContext& ctx, const JsonOnly& o, std::span<const std::string>, PlatformClient& client) {
    auto resp = wizardHTTP(client, "GET", "/wizards");
    if (!resp) return printFailure(ctx, "request: " + resp.error().message);
    if (resp->status != 200)
        return printFailure(ctx, wizardStatusText(*resp, client.apiKey()));
    auto wizards = parseWizardList(resp->body);
    if (!wizards) return printFailure(ctx, "decode: " + wizards.error().message);
    if (o.json) {
        json::Value list = json::Value::array();
        for (const WizardInfo& w : emptyIfAbsent(*wizards)) list.push_back(wizardInfoJSON(w));
        json::Value doc = json::Value::object();
        doc["wizards"] = std::move(list);
        return printJSON(ctx, doc);
    }
    printWizardList(ctx, emptyIfAbsent(*wizards));
    return 0;
}

// The list takes no positionals and ignores any it is given.
const LeafSpec<JsonOnly> kWizardList{
    .info = {.path = "wizard list",
             .usageArgs = "[--url URL] [--key KEY]",
             .arity = kAnyArgs,
             .timeout = {30, "timeout, seconds"},
             .urlHelp = kUrlHelpText,
             .keyHelp = kKeyHelpText},
    .help = {.synopsis = "zarnik wizard list [--json] [--timeout 30] --url <graphql-endpoint> --key <vmr-api-key>"},
    .flags = jsonOnly,
    .run = wizardList,
};

// Filled by the flags lambda of kWizardInstall. `sets` keeps the --set words in the order given,
// which is the order buildWizardAnswers applies them.
struct WizardInstallOptions {
    std::string flow;
    std::string answersFile;
    std::vector<std::string> sets;
    bool dryRun = false;
    bool confirmOverQuota = false;
    std::vector<std::string> secrets;  // every --confirm-secret adds one, so empty = not given
    bool skipMedia = false;
};

// Blank positionals are not counted: exactly one wizard id and a flow slug, else the help
// text, before the endpoint is looked at.
int checkWizardInstall(LeafContext& ctx, WizardInstallOptions& o, std::span<const std::string> args) {
    // A blank word such as "" does not count as the id; on failure the help is printed and 2 is
    // returned, else 0.
    if (nonEmpty(args).size() != 1 || o.flow.empty()) {
        printWizardHelp(ctx);
        return 2;
    }
    return 0;
}

int wizardInstall(LeafContext& ctx, const WizardInstallOptions& o, std::span<const std::string> args,
                  PlatformClient& client) {
    // checkWizardInstall has ensured exactly one non-blank positional, so front() is that id.
    const std::string id = nonEmpty(args).front();
    // The answers are built before the media phase, so a bad --set or --answers fails with exit 2
    // before anything is uploaded.
    auto answers = buildWizardAnswers(o.answersFile, o.sets);
    if (!answers) return printFailure(ctx, answers.error(), 2);

    // Media is fetched and uploaded only for a real install whose media phase is not skipped.
    if (!o.dryRun && !o.skipMedia) runWizardMediaPhase(ctx, client, id);

    json::Value payload = json::Value::object();
    payload["wizard"] = id;
    payload["flow_slug"] = o.flow;
    payload["answers"] = std::move(*answers);
    payload["dry_run"] = o.dryRun;
    payload["confirm_over_quota"] = o.confirmOverQuota;
    // With no --confirm-secret the field is sent as null, not [], following the rule on `secrets`
    // that empty means not given.
    payload["confirm_secret"] = o.secrets.empty() ? json::Value(nullptr) : json::Value(o.secrets);
    // The keys are sorted before sending. confirmOverQuota is passed to sendWizardInstall on its
    // own as well as in the payload's confirm_over_quota.
    return sendWizardInstall(ctx, client, json::sortKeys(payload), o.confirmOverQuota);
}

const LeafSpec<WizardInstallOptions> kWizardInstall{
    .info = {.path = "wizard install",
             .usageArgs = "<id> --flow <slug> [options]",
             .arity = kAnyArgs,
             .timeout = {120, "timeout, seconds"},
             .urlHelp = kUrlHelpText,
             .keyHelp = kKeyHelpText,
             .localPathFlags = "answers"},
    .help = {.synopsis =
                 "zarnik wizard install <id> --flow <slug> [--set K=V]... [--answers <file.json>] [--dry-run]\n"
                 "[--skip-media] [--confirm-over-quota] [--confirm-secret <name>]...\n"
                 "[--timeout 120] --url … --key …",
             .description =
                 "Site wizards, through the platform's wizard API beside the endpoint. list shows each\n"
                 "wizard and its steps (type, required, default, options). install is keyed on the --flow\n"
                 "handle slug: it downloads and uploads the wizard's media (unless --skip-media), then\n"
                 "streams the plan live, one line per operation, and a summary. --set answers one step (true\n"
                 "and false become booleans) and wins over --answers; --dry-run changes nothing and skips the\n"
                 "media. Exit 1 when an operation failed or the install was refused."},
    .flags =
        [](LeafFlags& f, WizardInstallOptions& o) {
            f.text(o.flow, "flow", "handle slug = install key (required)");
            f.text(o.answersFile, "answers", "JSON file of step answers");
            f.list(o.sets, "set", "step answer K=V (repeatable)");
            f.boolean(o.dryRun, "dry-run", "show the plan, apply nothing (skips the media phase)");
            f.boolean(o.confirmOverQuota, "confirm-over-quota",
                      "proceed when the server reports a possible quota overflow");
            f.list(o.secrets, "confirm-secret", "secret:// name this install may overwrite (repeatable)");
            f.boolean(o.skipMedia, "skip-media", "skip the media upload phase");
        },
    .check = checkWizardInstall,
    .run = wizardInstall,
};

}  // namespace


namespace {

// dispatchWizard tries these in this order against the first word.
constexpr Command kWizardLeaves[] = {
    leafCommand<kWizardList>(),
    leafCommand<kWizardInstall>(),
};

// Unlike the other groups, an unknown word (help and -h included) is answered with the
// whole help text.
int dispatchWizard(Context& ctx, std::span<const std::string> args) {
    // No word at all is also answered with the help and 2.
    if (args.empty()) {
        printWizardHelp(ctx);
        return 2;
    }
    for (const Command& c : kWizardLeaves)
        if (c.name() == args[0]) return runCommand(ctx, c, args.subspan(1));
    ctx.err << "zarnik wizard: unknown subcommand " << base::quote(args[0]) << "\n\n";
    printWizardHelp(ctx);
    return 2;
}

}  // namespace

const Group kWizardGroup{
    .scope = "wizard",
    .commands = kWizardLeaves,
};
// The word `wizard` runs dispatchWizard, and kWizardGroup lists the same two leaves under the
// "wizard" scope.
const Command kWizardCommand{.word = "wizard", .run = dispatchWizard, .group = &kWizardGroup};

}  // namespace zarnik::cli::tenant
