#include "cli/usage.h"

#include "cli/command.h"
#include "cli/leaf_info.h"
// ZARNIK_DEFAULT_HOST and ZARNIK_KEY_PREFIX: string literals of the build settings.
#include "zarnik/build_settings.h"

namespace zarnik::cli {

namespace {

// The text opens with the banner and the offline check, which is no declared leaf; the
// entries of the leaves follow, family by family (kFamilies); the version and the closing
// sections end it. Synopses start at two blanks, their continuation lines stand under the
// first argument, descriptions start at six blanks; an entry ends with an empty line.
constexpr std::string_view kOpening =
    R"TXT(zarnik — VelmoraCMS flow validator & dry-run client

Usage:
  zarnik validate <flow.json | export.velflow.json | bundle.json | ->
      Checks a flow offline before it is stored: no flags, no endpoint, no key, no request.
      A bare flow document gets the full report: graph invariants, action configs, the Liquid
      syntax of config strings, the GraphQL syntax of graphql queries, the expressions, the smtp
      fields of send_email, and the secret:// references the runtime will need. An export or a
      bundle prints one OK or FAILED line per flow. '-' (or /dev/stdin) reads the JSON from stdin.
      Exit 1 when a check finds problems or the input cannot be read.

)TXT";

// The top-level words in the order of their entries: the dry run; site files; flows (drafts,
// publication, runs, schedules and jobs, the import recipe); the route table, the query
// library and the site as a whole; content entities; tenant services.
constexpr std::string_view kFamilies =
    "dryrun files save publish unpublish runs flow apply route query template static site entity "
    "media submissions subdomain preview secret webhook backup wizard";

constexpr std::string_view kClosing =
    // The dispatcher's own words.
    R"TXT(  zarnik version
      Prints the version string (also -v and --version); help, -h and --help print this text.

)TXT"
    // Where requests go and which key they carry.
    "Endpoint and key:\n"
    "  The GraphQL endpoint is built in, so only the key is required:\n"
    "    https://" ZARNIK_DEFAULT_HOST "/cms/graphql\n"
    "  Give the key with --key, or export it:\n"
    "    VELMORA_APIKEY   the API key (" ZARNIK_KEY_PREFIX "…), sent as X-API-Key\n"
    "  VELMORA_URL overrides the endpoint for other deployments (a single-tenant installation).\n"
    "  An explicit --url or --key always wins over the environment.\n"
    "\n"
    // The shape of every --json document.
    R"TXT(Machine-readable output:
  The list commands take --json (or -json) and then print exactly one JSON document on stdout
  and nothing else:
    entity types            {"types":[{name,slug,description}]}
    entity items            {"slug","count":N,"limit":N,"offset":N,"items":[{id,…}]}
                            (+ "search", "all_fields", "truncated" when they apply)
    entity create-batch/update-batch
                            {"slug","ids":[...],"failed":[{idx,error}]}
    query list              {"queries":[{name,updatedAt,hasDraft,deleted,state}],"pending":N}
    query save-batch        {"queries":[{name,status,error}],"saved":N,"failed":N}
    query check             {"name","ok":bool,"roots":N,"bytes":N,
                             "errors":[{message,path,extensions}]}
    route list              {"routes":[{path,methods,sitemapQuery,cache,flows,…}],"pending":N}
    flow list               {"flows":[{id,slug,name,flow_live,flow_has_draft}],"pending":N}
    runs                    {"slug","total_runs":N,"errors":N,"degraded":bool,
                             "nodes":[{node,action_type,runs,errors,avg_ms,…}]}
    template list           {"kind":"templates","total":N,"live":N,"draft":N,"live_draft":N,
                             "files":[{path,state}]}
    static list             the same with "kind":"statics"
    files list              {"total":N,"templates":N,"statics":N,"live":N,"draft":N,"live_draft":N,
                             "files":[{path,kind,state}]}
    files get               {"path","kind","state","bytes":N,"chars":N,"content","window":{…},
                             "contentType","publicUrl"}
    site status             {"deleted_routes":N,"domain","live_routes":N,"pending_drafts":N}
    entity stage-list       [{slug,migrations,updated_at,impact}]
    site sitemap            {"source":"live|routes","base","count":N,"urls":[...],
                             "dynamic":[{path,sitemapQuery}]}
    site page               {"url","status":N,"bytes":N,"text_len":N,"text","ok":bool,"error"}
    site publish --dry-run  {"dryRun":true,"templatesCopied":N,"staticsCopied":N,"routes":{…},
                             "queries":{…},"validation":[...],"warnings":[...]}
    media list              {"media":[{id,name,url,type,file_size,created_at}],"count":N,"limit":N,
                             "offset":N,"pages":N}
    media refs              {"mediaId","count":N,"references":[{id,entityType,property,required}]}
    submissions             {"slug","count":N,"limit":N,"offset":N,"submissions":[{id,…,payload}]}
    secret list             {"secrets":[{name,updatedAt}]}
    webhook list            {"webhooks":[{id,name,url,is_active,event_types,…}],"count":N}
    webhook deliveries      {"webhook_id","status","count":N,"total":N,"limit":N,"offset":N,
                             "deliveries":[...]}
    wizard list             {"wizards":[{id,title,multi_flow,steps}]}
    backup list             {"backups":[{id,status,trigger,sizeBytes,…}],"total":N}
    backup create           {id,status,trigger,sizeBytes,entityTypeCount,entityCount,userCount,…}
    backup inspect          {"version":N,"createdAt","types":[{slug,name,count}],"flows":[...],
                             "site":{…},"hasLocales":bool}
    backup restore          {"success":bool,"entityTypesRestored":N,"entitiesRestored":N,…,
                             "warnings":[...],"error","backupId"}
  Empty lists are always [] (never null); warnings still go to stderr.

)TXT"
    R"TXT(The flow document is the JSON the platform stores for a flow handle (version 2: nodes and
edges). The dry-run context file mirrors the request the renderer would receive, with the keys
method, body, bodyContentType, headers, member, params, ip, userAgent, graphqlResults and
httpResults (the last two map result keys to mocked results).
)TXT";

// The blank-separated words of `words`, in order.
template <class Each>
void eachWord(std::string_view words, Each each) {
    while (!words.empty()) {
        const std::size_t blank = words.find(' ');
        each(words.substr(0, blank));
        if (blank == std::string_view::npos) break;
        words.remove_prefix(blank + 1);
    }
}

// Each line of `text` (no line feed at its end).
template <class Each>
void eachLine(std::string_view text, Each each) {
    for (;;) {
        const std::size_t end = text.find('\n');
        each(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

// Where the arguments of a synopsis line begin: at its first word that opens with <, [, - or (.
std::size_t argumentColumn(std::string_view line) {
    for (std::size_t i = 1; i + 1 < line.size(); ++i)
        if (line[i] == ' ' && std::string_view("<[-(").find(line[i + 1]) != std::string_view::npos) return i + 1;
    return 0;
}

// A leaf's lines of its entry: its synopses (its usage line where it writes none), then, from
// the last leaf of the entry, the description and the empty line that closes the entry.
void appendLeaf(std::string& text, const LeafInfo& leaf, const LeafHelp& help) {
    if (help.namedAbove) {
        // Its word is on the synopsis above.
    } else if (help.synopsis.empty()) {
        text += "  zarnik " + leaf.usageLine() + "\n";
    } else {
        std::size_t column = 0;
        eachLine(help.synopsis, [&](std::string_view line) {
            if (line.starts_with("zarnik ")) {
                text += "  ";
                column = 2 + argumentColumn(line);
            } else {
                text.append(column, ' ');
            }
            text += line;
            text += '\n';
        });
    }
    if (help.description.empty()) return;
    eachLine(help.description, [&](std::string_view line) {
        text += "      ";
        text += line;
        text += '\n';
    });
    text += '\n';
}

// The command's entries: a leaf's part, or each word of a group in its help order.
void appendCommand(std::string& text, const Command& command) {
    if (command.leaf && command.help) {
        appendLeaf(text, *command.leaf, *command.help);
        return;
    }
    if (!command.group) return;
    const Group& group = *command.group;
    if (group.helpOrder.empty()) {
        for (const Command& c : group.commands) appendCommand(text, c);
        return;
    }
    eachWord(group.helpOrder, [&](std::string_view word) {
        for (const Command& c : group.commands)
            if (c.name() == word) appendCommand(text, c);
    });
}

}  // namespace

std::string buildUsageText(std::span<const Command* const> commands) {
    std::string text(kOpening);
    text.reserve(32 * 1024);
    eachWord(kFamilies, [&](std::string_view word) {
        for (const Command* c : commands)
            if (c->name() == word) appendCommand(text, *c);
    });
    text += kClosing;
    return text;
}

std::string_view familyOrder() { return kFamilies; }

}  // namespace zarnik::cli
