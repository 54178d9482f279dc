#include "cli/usage.h"

// ZARNIK_DEFAULT_HOST and ZARNIK_KEY_PREFIX: string literals of the build settings, so that the
// text stays one literal.
#include "zarnik/build_settings.h"

namespace zarnik::cli {

namespace {

// The text is one literal put together at compile time, so `zarnik help` and every usage error
// print the same bytes. Synopses start at two blanks, their continuation lines stand under the
// first argument, descriptions start at six blanks. A synopsis that is a leaf's usage line word
// for word is written as the leaf's path alone ("  zarnik route delete"): the registry puts the
// usage line in its place, so the two cannot drift apart. The others are written out here,
// where they say more than one usage line (several leaves, the endpoint and key in full,
// defaults, wrapped arguments).
constexpr std::string_view kUsage =
    // The offline check and the dry run.
    R"TXT(zarnik — VelmoraCMS flow validator & dry-run client

Usage:
  zarnik validate <flow.json | export.velflow.json | bundle.json | ->
      Checks a flow offline before it is stored: no flags, no endpoint, no key, no request.
      A bare flow document gets the full report: graph invariants, action configs, the Liquid
      syntax of config strings, the GraphQL syntax of graphql queries, the expressions, the smtp
      fields of send_email, and the secret:// references the runtime will need. An export or a
      bundle prints one OK or FAILED line per flow. '-' (or /dev/stdin) reads the JSON from stdin.
      Exit 1 when a check finds problems or the input cannot be read.

  zarnik dryrun <flow.json | export.velflow.json | bundle.json | ->
                --url <graphql-endpoint> --key <vmr-api-key> [--flow <slug>] [--context <ctx.json>]
                [--timeout 30]
      Runs an unsaved flow on the platform against a simulated request, with no side effects,
      and prints every step, the directives, the suppressed side effects and the flow error,
      then the result keys the context left unmocked, with a skeleton to fill in. --flow picks
      the flow of a multi-flow bundle; --context is the request context file (default {}).
      '-' reads the flow from stdin. Exit 1 when the flow itself failed.

)TXT"
    // Site files.
    R"TXT(  zarnik files list [--kind template|static] [--json] --url <graphql-endpoint> --key <vmr-api-key>
      Lists the site's templates and static files with their state: live, draft (new, not yet
      published) or live+draft (published, with a pending change). --kind shows one kind only.

  zarnik files push <file-or-dir>... | - --path <remote> [--as template|static] [--base <dir>]
                    [--publish] [--force] [--dry-run] [--timeout 60]
                    --url <graphql-endpoint> --key <vmr-api-key>
  zarnik files push --from-url <url> --path <remote> [--as template|static] [--publish] [--force]
                    --url <graphql-endpoint> --key <vmr-api-key>
      Uploads site files as DRAFTS: .liquid files become templates, everything else statics
      (--as forces one). Directories are walked, dotfiles skipped; --base prefixes every remote
      path. '-' reads ONE file from stdin and needs --path (no filesystem needed); --from-url
      imports a big asset from a public URL (up to 8 MiB) and needs --path. A push onto an
      existing path is refused unless --force (for a fragment use files edit). --publish
      publishes each file after its upload; --dry-run prints the local → remote map and sends
      nothing. Exit 1 when any file failed.

  zarnik files delete <path> [--kind template|static] [--publish] [--timeout 60]
                      --url <graphql-endpoint> --key <vmr-api-key>
      Deletes the draft copy, then the live copy of a site file (kind: .liquid = template, else
      static, unless --kind). --publish then runs a full site publish, which refreshes cached
      pages on every replica.

  zarnik files get <path> [--kind template|static] [--draft] [--grep <text> [--context N]]
                   [--lines FROM-TO] [--offset N] [--length N] [--out <file>] [--json]
                   [--timeout 60] --url <graphql-endpoint> --key <vmr-api-key>
      Prints one site file: the live copy, or with --draft the pending draft (the live copy when
      there is none). A large file is read in parts: --grep prints the matching lines with
      --context lines around them (default 3), --lines a 1-based range (270-340, 292, 270-),
      --offset/--length a window of characters. --out writes the content to a file. Exit 1 when
      the file is missing or not text, or when --grep finds nothing.

  zarnik files edit <path> --old <text> [--new <text>] [--all] [--kind template|static]
                    [--timeout 60] --url <graphql-endpoint> --key <vmr-api-key>
      Replaces one exact fragment of a site file and uploads the result as its DRAFT (based on
      the draft, else on the live copy); the live copy is unchanged until publish. --old must
      occur exactly once unless --all replaces every occurrence; an empty --new deletes it.

)TXT"
    // Flows: drafts, publication, schedules, runs and the import recipe.
    R"TXT(  zarnik save <flow.json | export.velflow.json | bundle.json | -> [--slug <s>] [--timeout 30]
              --url <graphql-endpoint> --key <vmr-api-key>
      Saves every flow of the input as a DRAFT under its handle, creating the handle or updating
      its metadata from the export; never publishes. A bare flow document needs --slug (which
      also overrides an export's handle); every flow of a bundle carries its own handle.slug.
      '-' reads the flow JSON from stdin.

  zarnik publish <slug> [--timeout 30] --url <graphql-endpoint> --key <vmr-api-key>
      Publishes the flow's draft: it becomes the live document of the handle.

  zarnik unpublish <slug> [--timeout 30] --url <graphql-endpoint> --key <vmr-api-key>
      Takes the live document off and keeps it as the handle's draft (publish restores it);
      handles, submissions and run history stay. An already unpublished flow is not an error.

  zarnik runs <slug> [--limit 100] [--json] --url <graphql-endpoint> --key <vmr-api-key>
      The per-NODE health map of a live flow, from its recent node executions (--limit, default
      100): runs, errors, average duration, then/else branches, members-only guard rejections,
      last run and last error per node, and a closing DEGRADED line when any run erred. The job
      history of whole runs is flow jobs.

  zarnik flow list [--draft] [--json] [--timeout 30] --url <graphql-endpoint> --key <vmr-api-key>
  zarnik flow get-doc <slug> [--draft] [--out <file>] [--timeout 30] --url … --key …
  zarnik flow delete <slug> [--timeout 30] --url … --key …
      list: every flow handle (slug, name, id), marking pending drafts; --draft lists only those.
      get-doc: the stored flow document, live or with --draft the pending one, pretty-printed or
      written to --out. delete: removes the handle and its actions without asking, then names
      the routes that still bind it.

  zarnik flow schedule list <flow-slug> [--json] --url <graphql-endpoint> --key <vmr-api-key>
  zarnik flow schedule create <flow-slug> [--kind interval|hourly|daily|weekly|monthly]
                              [--every M] [--at HH:MM] [--weekday 0..6]... [--day 1..31]
                              [--tz UTC] [--args '{…}'] [--grace 3600] [--disabled] [--json]
                              --url … --key …
  zarnik flow schedule update <schedule-id> (same cadence flags as create) --url … --key …
  zarnik flow schedule enable|disable <schedule-id> [--json] --url … --key …
  zarnik flow schedule delete
      The schedules of an automation flow. The kind defaults to interval, which needs --every
      (minutes, 5..1440, dividing 1440); hourly takes --at 00:MM (default 00:00); daily, weekly
      and monthly need --at HH:MM, weekly also a --weekday (repeatable or comma-separated),
      monthly --day. --args is the JSON object passed to every run; --grace is the misfire
      window in seconds. update replaces the WHOLE configuration, defaults included (without
      --disabled it re-enables). A cadence error exits 2 before any request. Every leaf takes
      --timeout (default 30).

  zarnik flow run <flow-slug> [--args '{…}'] [--wait] [--wait-timeout 120] [--json]
                  [--timeout 30] --url <graphql-endpoint> --key <vmr-api-key>
      Queues one manual run of a published automation flow and prints its job id; --args is the
      JSON object passed to the run. --wait polls the job every 2 s until it ends (at most
      --wait-timeout seconds) and prints it; the exit status is then 0 only for success or
      partial.

  zarnik flow jobs <flow-slug> [--limit 20] [--json] [--timeout 30] --url … --key …
  zarnik flow job <job-id> [--json] [--timeout 30] --url <graphql-endpoint> --key <vmr-api-key>
      jobs: the recent jobs (runs) of a flow as the server orders them, newest first: id,
      trigger, status, scheduled time, duration, error. job: one job in detail, with its step
      counts, the per-node visit journal and the loop summaries.

  zarnik apply <flow.velflow.json | bundle.json | -> [--publish] [--publish-queries]
               [--skip-queries] [--timeout 60] --url <graphql-endpoint> --key <vmr-api-key>
      The full import of an export or a bundle: for every flow it drafts the handle and the
      flow, then its templates, routes and library queries (of a duplicate query name the first
      wins). --publish then publishes everything imported — flows, templates, queries, routes
      last — so the page is reachable without a site publish; --publish-queries publishes each
      query right after its draft; --skip-queries leaves the queries out. An export without
      routes is refused (use save). '-' reads the document from stdin. Stops at the first failure.

)TXT"
    // The route table, the query library and the site as a whole.
    R"TXT(  zarnik route list [--draft] [--json] --url <graphql-endpoint> --key <vmr-api-key>
  zarnik route save <route.json|-> [--original <path>] [--publish] [--timeout 60]
                    --url … --key …
  zarnik route publish
  zarnik route delete
      The route table, which binds URL paths to flows. list: the live table with its pending
      draft changes marked, or with --draft the draft table (new, changed, deleted, unchanged).
      save drafts one SiteRouteInput object or an ARRAY of them ('-' reads stdin); --original is
      the current path when renaming. delete drafts a tombstone. publish, and --publish of save
      and delete, promote one path live, retrying once; --fallback-site-publish runs a full site
      publish when the path has no visible draft.

  zarnik query list [--draft] [--json] --url <graphql-endpoint> --key <vmr-api-key>
  zarnik query get
  zarnik query save <entry.json|query.graphql|-> [--name n] [--publish] [--timeout 60]
                    --url … --key …
  zarnik query save-batch <dir|entry.json|query.graphql>... [--publish] [--continue-on-error]
                          [--json] [--timeout 60] --url … --key …
  zarnik query check <name|file.graphql|entry.json> [--vars <json|@file>] [--empty-vars]
                     [--draft] [--json] [--timeout 60] --url … --key …
  zarnik query publish
  zarnik query delete
      The site's library of named GraphQL queries; every change is a draft until published. An
      entry file is {"name": "…", "query": "…"} (save-batch also takes arrays and directories);
      a bare .graphql file is named by --name (save) or by its file name (save-batch); '-' reads
      an entry from stdin (save, save-batch). check runs one query, saving nothing, with --vars
      or a zero value for every declared variable (--empty-vars), and exits 1 on any GraphQL
      error. delete drafts a tombstone; --publish promotes it.

  zarnik template list [--json] --url <graphql-endpoint> --key <vmr-api-key>
  zarnik static list [--json] --url <graphql-endpoint> --key <vmr-api-key>
      The inventory of the templates or of the static files: every path with its state (live,
      draft or live+draft).

  zarnik site status [--json] --url <graphql-endpoint> --key <vmr-api-key>
      One screen: the public domain, the live routes, the deleted routes awaiting publish and the
      pending draft rows, new, changed and deleted alike (route list --draft lists them).

  zarnik site publish [--dry-run] [--json] [--timeout 120]
                      --url <graphql-endpoint> --key <vmr-api-key>
      Publishes the whole site: every draft template and static file, the draft route and query
      tables (a newer live row is kept and reported as a conflict) and the rebuilt sitemap.
      --dry-run previews it without publishing: what would be copied, the merge counts and
      conflicts, and the errors the platform would reject the publish for (exit 1 then). --json
      applies to --dry-run only.

  zarnik site snapshot [--json] [--timeout 120] --url <graphql-endpoint> --key <vmr-api-key>
      Reads the whole site, both copies of everything: every template and static text file with
      its live and draft content, both route tables and both query libraries (binary files are
      listed as skipped). --json prints it as one document. Writes and publishes nothing.

  zarnik site sitemap [--expect N] [--local] [--json] [--timeout 20]
                      --url <graphql-endpoint> --key <vmr-api-key>
      Lists the URLs of the published /sitemap.xml on the tenant's public host, or, with --local
      or when it cannot be fetched, the static URLs that the live routes imply. --expect N exits
      1 when the count differs. The public host is https://<subdomain>.<base domain>;
      RENDER_PUBLIC_SCHEME and RENDER_PUBLIC_PORT change its scheme and port.

  zarnik site page [<path>] [--path <path>] [--min-text 200] [--json] [--timeout 20]
                   --url <graphql-endpoint> --key <vmr-api-key>
      Fetches one PUBLISHED page from the public host (default "/") and measures its visible
      text. Exit 1 on a status outside 2xx or on fewer than --min-text characters: a 200 that
      rendered empty. The path is a path on the public host, not a full URL.

)TXT"
    // Content entities.
    R"TXT(  zarnik entity types [--json] --url <graphql-endpoint> --key <vmr-api-key>
  zarnik entity schema
  zarnik entity items <slug> [--fields a,b] [--all-fields] [--relation-fields a,b]
                      [--where <json|@file>] [--limit 20] [--offset N] [--search s] [--json]
                      --url … --key …
  zarnik entity count <slug> [--where <json|@file>] [--search s] --url … --key …
  zarnik entity get <slug> <id> [--fields a,b | --all-fields | --field <name> [--offset N]
                    [--length N]] [--relation-fields a,b] [--out file] --url … --key …
  zarnik entity get <type-slug> --slug <record-slug> [the same flags] --url … --key …
  zarnik entity create <slug> <data.json|-> [--data <file|->] [--quiet] --url … --key …
  zarnik entity update <slug> <id> <data.json|-> [--data <file|->] [--quiet] --url … --key …
  zarnik entity delete
  zarnik entity create-batch|update-batch <type-slug> <items.json|-> [--ndjson]
                                          [--continue-on-error] [--json] [--timeout 60]
                                          --url … --key …
  zarnik entity restore <type-slug> <record.json|-> --url … --key …
  zarnik entity restore-batch
  zarnik entity create-type <slug> --name <n> [--field name:type]... [--description d]
                            [--extends slug] [--display-field f] --url … --key …
  zarnik entity create-type [<slug>] --from <type.json|JSON|-> --url … --key …
  zarnik entity restore-type <slug> <definition.json|-> --url … --key …
  zarnik entity set-display-field <type> <field|slug|id> | --clear --url … --key …
  zarnik entity delete-type
  zarnik entity add-field <slug> --name <n> (--type <t> | --computed '<json>') [--label s]
                          [--editor markdown|plain|html] [--option Label:value]...
                          [--config '{…}'] [--entity-ref r] [--required] [--unique]
                          [--is-array] [--localized] [--stage [--cast text|number|boolean
                          | --no-cast]] [--yes] --url … --key …
  zarnik entity remove-field <type-slug> --name <n> [--stage] [--yes] --url … --key …
  zarnik entity rename-field <type-slug> --from <a> --to <b> [--stage [--no-move-values]]
                             [--yes] --url … --key …
  zarnik entity stage-list [--no-impact] [--json] --url … --key …
  zarnik entity stage-publish
  zarnik entity stage-discard
      Content types and their rows; GraphQL names come from the type slug. items lists a page
      of ids and --fields; --all-fields exports whole rows (--limit 0 = every row, up to 20000),
      the shape that restore and restore-batch put back under their original ids. get prints
      one record as JSON, or one text property raw with --field, in windows with --offset and
      --length. Payloads are JSON files or '-' for stdin; batches take an array, one object or
      --ndjson lines. The schema --json document is what create-type --from and restore-type
      read. add-field, remove-field and rename-field change the live schema after a typed
      confirmation (--yes skips it); with --stage they write a change set that stage-list shows
      with its impact and stage-publish applies. delete-type deletes EVERY row of the type and
      asks first.

)TXT"
    // Tenant services, then the version.
    R"TXT(  zarnik media push <file>... | - --name <file.ext> | --from-url <https-url> [--name <file.ext>]
                    [--timeout 120] --url <graphql-endpoint> --key <vmr-api-key>
  zarnik media list [--limit 100] [--offset N] [--search s] [--all] [--json] --url … --key …
  zarnik media delete
  zarnik media refs
      push uploads files to the media library in one request: local files, stdin ('-') under the
      --name it needs, or a file the client downloads from a public URL (up to 25 MiB); the name
      becomes the media row's name. list pages the library (at most 100 a page; --all walks every
      page and prints the exact total). delete removes items one by one and clears every entity
      reference to them; refs shows where an item is referenced, the check before a delete.

  zarnik submissions <form-slug|handle> [--limit 20] [--offset N] [--fields a,b] [--show-secrets]
                     [--json] [--timeout 30] --url <graphql-endpoint> --key <vmr-api-key>
      Lists what public forms posted to a site flow, by the flow's slug. The values of
      password*, secret* and token* keys print as [redacted] unless --show-secrets; --fields
      prints only the named payload keys.

  zarnik subdomain [<name>] [--set] --url <graphql-endpoint> --key <vmr-api-key>
      Without a name: the tenant's subdomain with its live and preview hosts. With a name: checks
      that it is free, exit 1 when it is taken (scripts can loop over candidates); --set then
      claims it.

  zarnik preview [--revoke] --url <graphql-endpoint> --key <vmr-api-key>
      Mints a share link to the draft preview host, which opens without a login (valid 30 days),
      and prints only the URL on stdout. --revoke revokes every link issued so far. Needs a
      claimed subdomain.

  zarnik secret set <name> [--value v] --url <graphql-endpoint> --key <vmr-api-key>
  zarnik secret list
  zarnik secret delete
      The tenant's write-only secret store, referenced by flows as secret://<name>. set creates
      or replaces a value, read from stdin when --value is not given (trailing line ends are
      dropped; --value lands in shell history). list shows names and times only: a value is
      never printed.

  zarnik webhook list [--json] --url <graphql-endpoint> --key <vmr-api-key>
  zarnik webhook get|delete|test|rotate-secret <id> [--json] --url … --key …
  zarnik webhook create --name <n> --hook <url> --events a,b [--entities x,y] [--json]
                        --url … --key …
  zarnik webhook update <id> [--name n] [--hook url] [--events a,b] [--entities x,y]
                        [--active|--inactive] [--json] --url … --key …
  zarnik webhook deliveries [--webhook <id>] [--status s] [--limit 20] [--offset N] [--json]
                            --url … --key …
  zarnik webhook replay
      Outbound webhook subscriptions (multi-tenant installations only) and their delivery log.
      Events: entity.created, entity.updated, entity.deleted, *; --entities scopes a subscription
      (default: all entities). create and rotate-secret show the signing secret ONCE. test
      queues a test delivery, replay re-queues one. --status filters the deliveries: pending,
      processing, success, retry, failed_4xx, dead_letter or circuit_open.

  zarnik backup list [--limit 20] [--offset N] [--json] --url <graphql-endpoint> --key <vmr-api-key>
  zarnik backup create
  zarnik backup inspect <id> | --file <archive.tar.gz> [--json] --url … --key …
  zarnik backup restore <id> | --file <archive.tar.gz>
                        [--types a,b] [--flows x,y] [--templates p] [--statics p]
                        [--queries n] [--routes p] [--yes] [--json] --url … --key …
  zarnik backup download <id> [-o <file>] [--json] --url … --key …
  zarnik backup delete
      The tenant's backup archives (.tar.gz). create runs one manual backup and waits for it;
      inspect shows what an archive carries, the step before choosing a scope. A scope flag
      restores only the listed items of its category ('' = none of it, a flag left out = the
      whole category); with no scope flag the restore is FULL and wipes what the archive does
      not carry. Without --yes, restore (after a summary of the archive) and delete ask first.
      download writes the archive to backup-<id>.tar.gz (or -o) from a path derived from --url.

  zarnik wizard list [--json] [--timeout 30] --url <graphql-endpoint> --key <vmr-api-key>
  zarnik wizard install <id> --flow <slug> [--set K=V]... [--answers <file.json>] [--dry-run]
                        [--skip-media] [--confirm-over-quota] [--confirm-secret <name>]...
                        [--timeout 120] --url … --key …
      Site wizards, through the platform's wizard API beside the endpoint. list shows each
      wizard and its steps (type, required, default, options). install is keyed on the --flow
      handle slug: it downloads and uploads the wizard's media (unless --skip-media), then
      streams the plan live, one line per operation, and a summary. --set answers one step (true
      and false become booleans) and wins over --answers; --dry-run changes nothing and skips the
      media. Exit 1 when an operation failed or the install was refused.

  zarnik version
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

}  // namespace

std::string_view usageTemplate() { return kUsage; }

}  // namespace zarnik::cli
