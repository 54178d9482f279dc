/*
 * Turns the `files push` arguments into push items, each a local file, a stdin read or a URL
 * download paired with a remote path, then checks them and uploads them one by one. planFilesPush
 * picks one of three sources: --from-url, a lone stdin marker, or file and directory arguments
 * gathered by collectPushFiles and walkDir. It then applies --path or --base and refuses
 * collisions and remote paths that are not UTF-8. Unless --dry-run or --force is set, filesPush
 * asks existingPushTargets which items already exist and stops before any upload if some do. Each
 * item then goes through pushOne, which uploads it and, with --publish, publishes it; failures are
 * counted, and any failure ends the command with 1.
 */
#include "cli/site/files_push.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/build.h"
#include "base/flags.h"
#include "base/text_format.h"
#include "base/http.h"
#include "base/slash_path.h"
#include "base/system.h"
#include "base/unicode.h"
#include "cli/env.h"
#include "cli/input.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/site/files_kind.h"
#include "cli/site/inventory.h"
#include "cli/upload.h"
#include "safefetch/safe_fetch.h"

namespace zarnik::cli::site {

namespace fs = std::filesystem;
using base::quote;
using base::unicode::trimSpace;
namespace slashpath = base::slashpath;
namespace sys = base::system;

namespace {

// Sent by pushOne only with --publish, after a successful template upload; $path is the item's
// remote path.
constexpr std::string_view kPublishSiteTemplateDocument =
    "mutation PublishSiteTemplate($path: String!) {\n"
    "  publishSiteTemplate(path: $path) { status }\n"
    "}";
// The static counterpart, chosen whenever the item's kind is not "template".
constexpr std::string_view kPublishSiteStaticDocument =
    "mutation PublishSiteStatic($path: String!) {\n"
    "  publishSiteStatic(path: $path) { status }\n"
    "}";

constexpr std::string_view kPushUsage =
    "<file-or-dir>... | - --path <remote> [--as template|static] [--publish] [--dry-run] "
    "--url <graphql-endpoint> --key <vmr-api-key>  ('-' reads ONE file from stdin \u2014 no filesystem needed; "
    "--from-url <url> --path <remote> imports a big asset by URL)";

constexpr std::string_view kPushUrlHelp = "GraphQL endpoint, e.g. https://<tenant-host>/cms/graphql (required)";
// Built from the build's key prefix when the program starts, so it is a std::string and cannot be
// a constexpr view.
const std::string kPushKeyHelp =
    "API key (" + std::string(base::build::keyPrefix()) + "\u2026), sent as X-API-Key (required)";

// State shared by every level of one directory walk: root and rootReal stay fixed while walkDir
// recurses, and warn and items are the caller's stream and vector.
struct Walk {
    const std::string& root;  // the directory argument as typed
    fs::path rootReal;        // where it really is, links resolved
    std::ostream& warn;
    // Refers to collectPushFiles' own vector, so walked files are appended after the items of
    // earlier arguments, in the order walkDir meets them.
    std::vector<PushedFile>& items;
};

// Appends the non-dot entries below dir, where rel is dir's remote path relative to the root
// (empty at the root). Entries are examined without following links, so a link is judged by the
// rules below instead of being entered. The first open or lstat error ends the whole walk.
// Example: root "site" and the entry "site/css/a.css" give remotePath "css/a.css".
Status walkDir(Walk& w, const std::string& dir, const std::string& rel) {
    auto names = sys::folderNames(dir);
    if (!names) return failure(fmt::format("walk {}: open {}: {}", w.root, dir, sys::causeText(names.error())));

    for (const std::string& name : *names) {
        // Dotfiles and dot-directories are skipped with all they hold, links among them too.
        if (name.starts_with('.')) continue;
        // clean collapses doubled slashes, so a root typed as "site/" gives "site/a.html", not
        // "site//a.html".
        const std::string local = slashpath::clean(dir + "/" + name);
        // The remote path is built from names below the root only, never from the root as typed:
        // rel "css" and name "a.css" give "css/a.css".
        const std::string childRel = rel.empty() ? name : rel + "/" + name;
        auto link = sys::fileStatus(local, false);
        if (!link)
            return failure(fmt::format("walk {}: lstat {}: {}", w.root, local, sys::causeText(link.error())));
        if (link->kind == sys::FileKind::directory) {
            // A failure deep in the tree is passed straight up, ending the walk of every level.
            if (auto st = walkDir(w, local, childRel); !st) return st;
            continue;
        }
        // A pipe, a device or a socket holds no file to push, and opening one could wait
        // forever: refused, never read.
        auto notRegular = [&] { return failure(fmt::format("walk {}: {} is not a regular file", w.root, local)); };
        if (link->kind == sys::FileKind::other) return notRegular();
        if (link->kind == sys::FileKind::link) {
            // A link would carry the walk, and the bytes it uploads, anywhere on the machine
            // (a cloned tree with a link to a private key): linked directories are never
            // entered, and a linked file counts only when it lies inside the tree.
            if (auto target = sys::fileStatus(local); target) {
                if (target->kind == sys::FileKind::directory) {
                    printLine(w.warn, "! skipped {}: linked directory", local);
                    continue;
                }
                std::error_code ec;
                // canonical resolves every link in a chain, so a link to a link that ends outside
                // the tree is still caught; an error here skips the entry instead of failing the
                // push.
                const fs::path real = fs::canonical(local, ec);
                // Both sides are resolved paths, so a root typed through a link still matches the
                // files inside it.
                if (ec || !slashpath::isStrictlyBelow(real, w.rootReal)) {
                    printLine(w.warn, "! skipped {}: symlink points outside {}", local, w.root);
                    continue;
                }
                // This test comes after the inside test: a link inside the tree to a pipe or
                // device fails the whole walk, while one pointing outside only warns.
                if (target->kind != sys::FileKind::regular) return notRegular();
            }
            // A link to nothing stays an item: reading it fails and is reported with the
            // other failures of the push.
        }
        // walked makes pushOne read the file with Accept::regularOnly, so a file that changed into
        // something else after the walk is refused when it is read.
        w.items.push_back({.localPath = local, .remotePath = childRel, .walked = true});
    }
    return {};
}

}  // namespace

// Example: " /./pages/a.liquid " is trimmed, loses "/" and then "./", and gives "pages/a.liquid".
// Only one leading slash is removed, so "//a" keeps a leading "/" and is refused as having an
// empty segment.
Result<std::string> normalizeRemotePath(std::string_view raw) {
    std::string p(trimSpace(raw));
    // Where the separator is a backslash, "pages\a.liquid" becomes "pages/a.liquid"; on other
    // systems this step compiles away.
    if constexpr (fs::path::preferred_separator != '/') {
        std::replace(p.begin(), p.end(), static_cast<char>(fs::path::preferred_separator), '/');
    }
    if (p.starts_with('/')) p.erase(0, 1);
    if (p.starts_with("./")) p.erase(0, 2);
    // Tested after the prefixes are removed, so "/", "./" and "." all count as empty.
    if (p.empty() || p == ".") return failure("must not be empty");
    if (!slashpath::elementsAreNames(p)) return failure(quote(raw) + " has an empty or relative segment");
    return p;
}

// Example: "./pages/a.liquid" cleans to "pages/a.liquid" and keeps its directory, while both
// "a.liquid" and the absolute "/tmp/x/a.css" keep only their last element, "a.liquid" and "a.css".
Result<std::string> remotePathForFileArg(std::string_view arg) {
    const std::string cleaned = slashpath::clean(arg);
    const bool absolute = cleaned.starts_with('/');
    // Only a relative path can climb; it has no place inside the working tree to mirror, so the
    // user must choose the target.
    if (!absolute && (cleaned == ".." || cleaned.starts_with("../"))) {
        return failure(fmt::format(
            "{} is outside the working directory \u2014 pass --path <remote-path> to choose where it lands", arg));
    }
    if (!absolute && cleaned.find('/') != std::string::npos) return cleaned;
    return std::string(slashpath::lastElement(cleaned));
}

// Arguments are handled in order, and the first failure ends the collection with no items
// returned. Duplicate remote paths are kept here; checkRemoteCollisions refuses them later.
Result<std::vector<PushedFile>> collectPushFiles(std::span<const std::string> args, std::ostream& warn) {
    std::vector<PushedFile> items;
    for (const std::string& arg : args) {
        // A named path is followed through links: the user chose it.
        auto st = sys::fileStatus(arg);
        if (!st) return failure(fmt::format("stat {}: {}", arg, sys::causeText(st.error())));
        if (st->kind == sys::FileKind::directory) {
            std::error_code ec;
            // rootReal holds the root with links resolved, so walkDir's inside test compares
            // resolved paths on both sides.
            Walk w{.root = arg, .rootReal = fs::canonical(arg, ec), .warn = warn, .items = items};
            if (ec) return failure(fmt::format("walk {}: {}", arg, ec.message()));
            if (auto ok = walkDir(w, arg, ""); !ok) return std::unexpected(ok.error());
            continue;
        }
        // A named dotfile is dropped without a warning, as it would be in a walk.
        if (slashpath::lastElement(arg).starts_with('.')) continue;
        auto remote = remotePathForFileArg(arg);
        if (!remote) return std::unexpected(remote.error());
        items.push_back({.localPath = arg, .remotePath = std::move(*remote)});
    }
    return items;
}

// The map keys are views into the items' own remotePath strings and stay valid while items does.
// emplace keeps the first claimant, so the message names the earlier local file, then the later
// one. Example: "/tmp/x.css" and "x.css" both map to "x.css" and are refused.
Status checkRemoteCollisions(std::span<const PushedFile> items) {
    std::map<std::string_view, const PushedFile*> taken;
    for (const PushedFile& item : items) {
        auto [at, fresh] = taken.emplace(item.remotePath, &item);
        if (!fresh) {
            return failure(fmt::format(
                "two local files map to the same remote path {}: {} and {} (rename one or pass --path)",
                quote(item.remotePath), at->second->localPath, item.localPath));
        }
    }
    return {};
}

// Each item's kind is worked out once, and each kind that occurs is fetched once, so at most two
// inventory requests are made whatever the number of items. An inventory path counts whether it is
// live, draft or both.
Result<std::vector<PushedFile>> existingPushTargets(PlatformClient& client, std::span<const PushedFile> items,
                                                    std::string_view kindOverride) {
    std::vector<std::string> kinds;
    for (const PushedFile& item : items) kinds.push_back(pushKind(item.remotePath, kindOverride));
    std::set<std::pair<std::string, std::string>> existing;  // (kind, path) in either copy
    // Templates are fetched first, so a failing template inventory is reported before the static
    // one is asked for.
    for (std::string_view kind : {"template", "static"}) {
        if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) continue;
        auto inv = fetchSiteInventory(client, kind == "template" ? kTemplateInventoryQuery : kStaticInventoryQuery);
        if (!inv) return std::unexpected(wrap(fmt::format("{} inventory", kind), inv.error()));
        for (const std::string& p : inv->paths) existing.emplace(kind, p);
    }
    std::vector<PushedFile> hits;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Both kind and path are compared, so a template and a static file with the same path are
        // different targets.
        if (existing.contains({kinds[i], items[i].remotePath})) hits.push_back(items[i]);
    }
    return hits;
}

namespace {

// No positional and no URL: nothing names a source, so the usage line comes before the key.
int checkFilesPush(LeafContext& ctx, FilesPushOptions& o, std::span<const std::string> args) {
    if (args.empty() && trimSpace(o.fromUrl).empty()) {
        return ctx.usage();
    }
    return 0;
}

// What is to be pushed: the items with their remote paths, and the checked --as value.
struct PushPlan {
    std::vector<PushedFile> items;
    std::string kindOverride;
};

// The sources and target flags as push items; a refusal prints its line and gives the
// command's status.
Result<PushPlan> planFilesPush(LeafContext& ctx, const FilesPushOptions& o, std::span<const std::string> pos,
                               int& status) {
    // A usage refusal, 2.
    auto refuse = [&](std::string_view text) -> Result<PushPlan> {
        // Both results are set: status is what filesPush returns, and the failure only tells the
        // caller that planning stopped.
        status = ctx.refuse(text);
        return failure(std::string(text));
    };
    // A failure line with the status it ends the command with.
    auto fail = [&](std::string_view message, int st) -> Result<PushPlan> {
        status = printFailure(ctx, message, st);
        return failure(std::string(message));
    };
    // The two refusals that carry the failure mark before the command's name, 2.
    auto failNamed = [&](std::string_view text) -> Result<PushPlan> {
        status = ctx.failNamed(text, 2);
        return failure(std::string(text));
    };
    // Checked first, so a bad --as is refused before any source is looked at or any directory
    // walked.
    auto kindOverride = parseKindFlag(o.as);
    if (!kindOverride) return refuse("--as must be template or static, got " + quote(o.as));
    PushPlan plan{.items = {}, .kindOverride = std::move(*kindOverride)};
    const std::string fromURL(trimSpace(o.fromUrl));
    // Slashes around the prefix are the user's punctuation, not path elements; a prefix of
    // nothing but slashes is no prefix at all.
    const std::string prefix(slashpath::trimSlashes(o.base));
    // The source checks treat a --path of only blanks as missing, but the later --path step tests
    // the raw value, so such a value reaches normalizeRemotePath and is refused there as empty.
    const bool pathBlank = trimSpace(o.path).empty();
    auto refusePath = [&](const Error& e) { return refuse("--path " + e.message); };

    std::vector<PushedFile>& items = plan.items;
    // The three sources exclude one another: a URL, a single stdin marker, or files and
    // directories.
    if (!fromURL.empty()) {
        if (!pos.empty()) return refuse("--from-url takes NO local paths \u2014 the URL is the source");
        if (!prefix.empty()) return refuse("--base does not combine with --from-url \u2014 use --path");
        if (pathBlank) return failNamed("--from-url requires --path <remote> (e.g. --path vendor/three.min.js)");
        auto remote = normalizeRemotePath(o.path);
        if (!remote) return refusePath(remote.error());
        // localPath is only a label, with credentials masked by redactUrl; fromURL keeps the
        // trimmed URL for the download.
        items.push_back({.localPath = "(url) " + base::http::redactUrl(fromURL),
                         .remotePath = std::move(*remote),
                         .fromURL = fromURL});
    } else if (pos.size() == 1 && mediaStdinAlias(pos.front())) {
        if (pathBlank)
            return failNamed("reading stdin requires --path <remote> \u2014 stdin has no basename (e.g. `files push - "
                             "--path pages/hero.liquid --as template`)");
        if (!prefix.empty()) return refuse("--base does not combine with a stdin source \u2014 use --path");
        auto remote = normalizeRemotePath(o.path);
        if (!remote) return refusePath(remote.error());
        items.push_back({.localPath = pos.front(), .remotePath = std::move(*remote), .fromStdin = true});
    } else {
        // Walk warnings are written to ctx.err as they occur, even when a later step refuses the
        // push.
        auto collected = collectPushFiles(pos, ctx.err);
        if (!collected) return fail(collected.error().message, 1);
        // Reached when every argument was a dotfile, or every directory held only dotfiles or
        // skipped links.
        if (collected->empty()) {
            ctx.err << "nothing to push (dotfiles and dot-directories are skipped)\n";
            status = 1;
            return failure("nothing to push");
        }
        items = std::move(*collected);
    }

    // For URL and stdin items this normalizes the same --path a second time, which gives the same
    // result; for files it replaces the single item's derived remote path.
    if (!o.path.empty()) {
        if (!prefix.empty()) return refuse("--path and --base both set the target directory \u2014 pick one");
        // Counted after the walk, so a directory holding exactly one file is accepted and that
        // file lands at --path.
        if (items.size() > 1) return refuse(fmt::format("--path needs exactly one file, got {}", items.size()));
        auto remote = normalizeRemotePath(o.path);
        if (!remote) return refusePath(remote.error());
        items.front().remotePath = std::move(*remote);
    }
    // Example: --base "assets" and the item "css/a.css" give "assets/css/a.css".
    if (!prefix.empty()) {
        for (PushedFile& item : items) {
            std::string joined = prefix + "/" + item.remotePath;
            // The prefix must not smuggle in what --path refuses ("..", empty elements).
            if (!slashpath::elementsAreNames(joined))
                return refuse("--base " + quote(o.base) + " gives a remote path the path rules refuse");
            item.remotePath = std::move(joined);
        }
    }
    // Run on the final remote paths, after --path and --base, which are the paths that will be
    // uploaded.
    if (auto ok = checkRemoteCollisions(items); !ok) return fail(ok.error().message, 1);
    // A remote path is text the upload sends; one taken from a local name that is not UTF-8
    // would not reach the platform as it stands here.
    for (const PushedFile& item : items) {
        if (auto ok = checkPayloadUTF8(item.remotePath, "the remote path of " + item.localPath); !ok)
            return fail(ok.error().message, 1);
    }
    return plan;
}

// Without --force a push never replaces a file: the existing targets are named and nothing
// is uploaded. 0 when nothing stands in the way.
int refuseExistingTargets(Context& ctx, PlatformClient& client, const PushPlan& plan) {
    // If the inventory cannot be read, the push stops with its printed status and nothing is
    // uploaded.
    auto existing = existingPushTargets(client, plan.items, plan.kindOverride);
    if (!existing) return printFailure(ctx, existing.error());
    if (existing->empty()) return 0;
    // Every existing target is named, not only the first, before the two hint lines.
    for (const PushedFile& item : *existing)
        printFailure(ctx, fmt::format("{} ({}) already exists \u2014 a whole-file push would replace it", item.remotePath,
                                      pushKind(item.remotePath, plan.kindOverride)));
    ctx.err << "  change it in place: zarnik files edit <path> --old \u2026 --new \u2026 (safe for long files)\n"
            << "  a deliberate full rewrite: add --force\n";
    return 1;
}

// A --from-url source through the seed's fetcher, else the address-checked download.
Result<std::string> fetchAsset(const Context& ctx, const FilesPushOptions& o, std::string_view url) {
    // A fetcher given in the options replaces the download entirely; both receive the same byte
    // limit.
    if (o.fetch) return o.fetch(url, safefetch::kFilesFromUrlLimit);
    return safefetch::downloadSiteAsset(url, safefetch::kFilesFromUrlLimit, {}, ctx.getenv);
}

// One item read, uploaded and (with --publish) published; false when it failed (the line
// is printed).
bool pushOne(Context& ctx, const FilesPushOptions& o, const PushedFile& item, const std::string& kind,
             PlatformClient& client) {
    const bool isTemplate = kind == "template";
    // The kind selects the upload document, the reply member that is checked and, later, the
    // publish mutation; only "template" selects the template set, and any other kind selects the
    // static one.
    const std::string_view document = isTemplate ? kUploadSiteTemplateDocument : kUploadSiteStaticDocument;
    const WriteResult upload{.member = isTemplate ? "uploadSiteTemplate" : "uploadSiteStatic",
                             .notDone = notDoneText(item.remotePath, "uploaded")};
    Status uploaded;
    // A local file is passed to multipartUploadFile by path; stdin and URL bytes are read whole
    // into memory first.
    if (item.fromURL.empty() && !item.fromStdin) {
        // A local file is read straight into the form.
        auto sent = multipartUploadFile(client, document, item.remotePath, item.localPath, upload,
                                        item.walked ? sys::Accept::regularOnly : sys::Accept::any);
        // A read error names only the local file, while an upload error below names both paths and
        // the kind.
        if (!sent && sent.error().reading) {
            printFailure(ctx, fmt::format("{}: read: {}", item.localPath, sent.error().error.message));
            return false;
        }
        if (!sent) uploaded = std::unexpected(sent.error().error);
    } else {
        Result<std::string> bytes = !item.fromURL.empty() ? fetchAsset(ctx, o, item.fromURL) : readAllStdin(ctx);
        if (!bytes) {
            printFailure(ctx, fmt::format("{}: read: {}", item.localPath, bytes.error().message));
            return false;
        }
        // Only an empty stdin is refused; an empty local file or an empty download is still
        // uploaded.
        if (item.fromStdin && bytes->empty()) {
            printFailure(ctx, fmt::format("- \u2192 {} ({}): stdin is EMPTY \u2014 refusing to upload a 0-byte file (the "
                                          "payload did not arrive; pipe it in or pass a real path)",
                                          item.remotePath, kind));
            return false;
        }
        uploaded = multipartUpload(client, document, item.remotePath, *bytes, upload);
    }
    if (!uploaded) {
        printFailure(ctx, fmt::format("{} \u2192 {} ({}): {}", item.localPath, item.remotePath, kind,
                                      uploaded.error().message));
        return false;
    }
    // Without --publish the item stays a draft and counts as done.
    if (!o.publish) {
        printLine(ctx.out, "✓ {} \u2192 {} ({}, draft)", item.localPath, item.remotePath, kind);
        return true;
    }
    auto published = postStatusMutation(client, isTemplate ? kPublishSiteTemplateDocument : kPublishSiteStaticDocument,
                                        item.remotePath,
                                        {.member = isTemplate ? "publishSiteTemplate" : "publishSiteStatic",
                                         .notDone = notDoneText(item.remotePath, "published")});
    // A failed publish counts the item as failed even though its upload succeeded; the uploaded
    // draft is not removed here.
    if (!published) {
        printFailure(ctx, fmt::format("{} \u2192 {}: publish: {}", item.localPath, item.remotePath,
                                      published.error().message));
        return false;
    }
    printLine(ctx.out, "✓ {} \u2192 {} ({}, published)", item.localPath, item.remotePath, kind);
    return true;
}

int filesPush(LeafContext& ctx, const FilesPushOptions& o, std::span<const std::string> pos, PlatformClient& client) {
    int status = 0;
    auto plan = planFilesPush(ctx, o, pos, status);
    // status was set by whichever refusal stopped the planning.
    if (!plan) return status;
    const std::vector<PushedFile>& items = plan->items;
    // A dry run never contacts the platform, and --force skips the inventory requests altogether.
    if (!o.dryRun && !o.force) {
        if (int st = refuseExistingTargets(ctx, client, *plan); st != 0) return st;
    }
    int failures = 0;
    for (const PushedFile& item : items) {
        // The kind is decided per item, so one push can mix templates and static files.
        const std::string kind = pushKind(item.remotePath, plan->kindOverride);
        if (o.dryRun) {
            printLine(ctx.out, "{} \u2192 {} ({})", item.localPath, item.remotePath, kind);
            continue;
        }
        if (!pushOne(ctx, o, item, kind, client)) ++failures;
        // Nobody reads the report any more: the rest is not uploaded.
        if (!outputOk(ctx)) return 1;
    }
    // A dry run always ends with 0 and reports how many items it listed.
    if (o.dryRun) {
        printLine(ctx.out, "\n{} file(s) would be pushed (dry run)", items.size());
        return 0;
    }
    // Failures do not stop the loop, so every item is tried. Example: 2 failures out of 5 items
    // print "2/5 file(s) failed" and exit with 1.
    if (failures > 0) {
        printLine(ctx.err, "\n{}/{} file(s) failed", failures, items.size());
        return 1;
    }
    printLine(ctx.out, "\n{} file(s) pushed", items.size());
    return 0;
}

}  // namespace

// checkFilesPush runs before filesPush; the 60-second timeout applies to each request.
const LeafSpec<FilesPushOptions> kFilesPush{
    .info = {.path = "files push",
             .usageArgs = std::string(kPushUsage),
             .arity = kAnyArgs,
             .timeout = {60, "HTTP timeout per request in seconds"},
             .urlHelp = kPushUrlHelp,
             .keyHelp = kPushKeyHelp,
             .localPathArgs = kEveryArg},
    .help = {.synopsis =
                 "zarnik files push <file-or-dir>... | - --path <remote> [--as template|static] [--base <dir>]\n"
                 "[--publish] [--force] [--dry-run] [--timeout 60]\n"
                 "--url <graphql-endpoint> --key <vmr-api-key>\n"
                 "zarnik files push --from-url <url> --path <remote> [--as template|static] [--publish] [--force]\n"
                 "--url <graphql-endpoint> --key <vmr-api-key>",
             .description =
                 "Uploads site files as DRAFTS: .liquid files become templates, everything else statics\n"
                 "(--as forces one). Directories are walked, dotfiles skipped; --base prefixes every remote\n"
                 "path. '-' reads ONE file from stdin and needs --path (no filesystem needed); --from-url\n"
                 "imports a big asset from a public URL (up to 8 MiB) and needs --path. A push onto an\n"
                 "existing path is refused unless --force (for a fragment use files edit). --publish\n"
                 "publishes each file after its upload; --dry-run prints the local → remote map and sends\n"
                 "nothing. Exit 1 when any file failed."},
    .flags =
        [](LeafFlags& f, FilesPushOptions& o) {
            f.text(o.base, "base", "remote directory prefix prepended to every pushed path");
            f.text(o.path, "path", "exact remote path for a SINGLE file (overrides path derivation; replaces --base)");
            f.text(o.as, "as", "force every file's target: template|static (default: .liquid \u2192 template, else static)");
            f.boolean(o.publish, "publish", "publish each file right after uploading it (default: draft only)");
            f.boolean(o.force, "force",
                      "overwrite an EXISTING file (whole-file replace); without it a push landing on an existing path "
                      "is refused \u2014 use `files edit` for a fragment");
            f.boolean(o.dryRun, "dry-run", "print the local \u2192 remote map and exit without uploading");
            // Trimmed before use, and a blank value counts as not given, so the file arguments are
            // used instead.
            f.text(o.fromUrl, "from-url",
                   "fetch the bytes from this http(s) URL instead of a local file (big vendor assets: three.js, fonts, "
                   "icon packs); requires --path");
        },
    .check = checkFilesPush,
    .run = filesPush,
};

}  // namespace zarnik::cli::site
