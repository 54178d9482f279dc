#include "cli/site/files_push.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/flags.h"
#include "base/gofmt.h"
#include "base/http.h"
#include "base/unicode.h"
#include "cli/env.h"
#include "cli/input.h"
#include "cli/site/files.h"
#include "cli/site/files_kind.h"
#include "cli/site/inventory.h"
#include "cli/upload.h"
#include "webhookcore/ssrf.h"

namespace zarnik::cli::site {

namespace fs = std::filesystem;
using base::quote;
using base::unicode::trimSpace;

namespace {

constexpr std::string_view kPublishSiteTemplateDocument =
    "mutation PublishSiteTemplate($path: String!) {\n"
    "  publishSiteTemplate(path: $path) { status }\n"
    "}";
constexpr std::string_view kPublishSiteStaticDocument =
    "mutation PublishSiteStatic($path: String!) {\n"
    "  publishSiteStatic(path: $path) { status }\n"
    "}";

constexpr std::string_view kPushUsage =
    "files push <file-or-dir>... | - --path <remote> [--as template|static] [--publish] [--dry-run] "
    "--url <graphql-endpoint> --key <vmr-api-key>  ('-' reads ONE file from stdin \u2014 no filesystem needed; "
    "--from-url <url> --path <remote> imports a big asset by URL)";

constexpr std::string_view kPushUrlHelp = "GraphQL endpoint, e.g. https://<tenant-host>/cms/graphql (required)";
constexpr std::string_view kPushKeyHelp = "API key (" ZARNIK_KEY_PREFIX "\u2026), sent as X-API-Key (required)";

// A remote path's elements must all be names: no empty, "." or ".." element.
bool remoteSegmentsValid(std::string_view path) {
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::string_view seg = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (seg.empty() || seg == "." || seg == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// The path with "." elements, doubled separators and "name/.." pairs resolved lexically;
// a relative path keeps the ".." elements that climb above its start, a rooted one drops
// them. The empty path cleans to ".".
std::string cleanPath(std::string_view p) {
    const bool rooted = p.starts_with('/');
    std::vector<std::string_view> kept;
    std::size_t start = 0;
    while (start <= p.size()) {
        std::size_t slash = p.find('/', start);
        if (slash == std::string_view::npos) slash = p.size();
        const std::string_view seg = p.substr(start, slash - start);
        start = slash + 1;
        if (seg.empty() || seg == ".") continue;
        if (seg == "..") {
            if (!kept.empty() && kept.back() != "..")
                kept.pop_back();
            else if (!rooted)
                kept.push_back(seg);
            continue;
        }
        kept.push_back(seg);
    }
    std::string out = rooted ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += '/';
        out += kept[i];
    }
    return out.empty() ? "." : out;
}

// The last element of a path, trailing separators ignored.
std::string_view lastElement(std::string_view p) {
    while (p.size() > 1 && p.ends_with('/')) p.remove_suffix(1);
    const std::size_t slash = p.rfind('/');
    return slash == std::string_view::npos || p.size() == 1 ? p : p.substr(slash + 1);
}

// Whether `target` lies strictly below `root`; both are canonical.
bool isBelow(const fs::path& target, const fs::path& root) {
    auto t = target.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++t) {
        if (t == target.end() || *t != *r) return false;
    }
    return t != target.end();
}

struct Walk {
    const std::string& root;  // the directory argument as typed
    fs::path rootReal;        // where it really is, links resolved
    std::ostream& warn;
    std::vector<PushedFile>& items;
};

Status walkDir(Walk& w, const std::string& dir, const std::string& rel) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    std::vector<std::string> names;
    while (!ec && it != fs::directory_iterator()) {
        names.push_back(it->path().filename().string());
        it.increment(ec);
    }
    if (ec) return fail(fmt::format("walk {}: open {}: {}", w.root, dir, ec.message()));
    std::sort(names.begin(), names.end());

    for (const std::string& name : names) {
        // Dotfiles and dot-directories are skipped with all they hold, links among them too.
        if (name.starts_with('.')) continue;
        const std::string local = cleanPath(dir + "/" + name);
        const std::string childRel = rel.empty() ? name : rel + "/" + name;
        struct stat link;
        if (::lstat(local.c_str(), &link) != 0)
            return fail(fmt::format("walk {}: lstat {}: {}", w.root, local, std::strerror(errno)));
        if (S_ISDIR(link.st_mode)) {
            if (auto st = walkDir(w, local, childRel); !st) return st;
            continue;
        }
        if (S_ISLNK(link.st_mode)) {
            // A link would carry the walk, and the bytes it uploads, anywhere on the machine
            // (a cloned tree with a link to a private key): linked directories are never
            // entered, and a linked file counts only when it lies inside the tree.
            struct stat target;
            if (::stat(local.c_str(), &target) == 0) {
                if (S_ISDIR(target.st_mode)) {
                    w.warn << "! skipped " << local << ": linked directory\n";
                    continue;
                }
                const fs::path real = fs::canonical(local, ec);
                if (ec || !isBelow(real, w.rootReal)) {
                    w.warn << "! skipped " << local << ": symlink points outside " << w.root << "\n";
                    continue;
                }
            }
            // A link to nothing stays an item: reading it fails and is reported with the
            // other failures of the push.
        }
        w.items.push_back({.localPath = local, .remotePath = childRel});
    }
    return {};
}

std::string trimSlashes(std::string_view s) {
    while (s.starts_with('/')) s.remove_prefix(1);
    while (s.ends_with('/')) s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

Result<std::string> normalizeRemotePath(std::string_view raw) {
    std::string p(trimSpace(raw));
    if constexpr (fs::path::preferred_separator != '/') {
        std::replace(p.begin(), p.end(), static_cast<char>(fs::path::preferred_separator), '/');
    }
    if (p.starts_with('/')) p.erase(0, 1);
    if (p.starts_with("./")) p.erase(0, 2);
    if (p.empty() || p == ".") return fail("must not be empty");
    if (!remoteSegmentsValid(p)) return fail(quote(raw) + " has an empty or relative segment");
    return p;
}

Result<std::string> remotePathForFileArg(std::string_view arg) {
    const std::string cleaned = cleanPath(arg);
    const bool absolute = cleaned.starts_with('/');
    if (!absolute && (cleaned == ".." || cleaned.starts_with("../"))) {
        return fail(fmt::format(
            "{} is outside the working directory \u2014 pass --path <remote-path> to choose where it lands", arg));
    }
    if (!absolute && cleaned.find('/') != std::string::npos) return cleaned;
    return std::string(lastElement(cleaned));
}

Result<std::vector<PushedFile>> collectPushFiles(std::span<const std::string> args, std::ostream& warn) {
    std::vector<PushedFile> items;
    for (const std::string& arg : args) {
        // A named path is followed through links: the user chose it.
        struct stat st;
        if (::stat(arg.c_str(), &st) != 0) return fail(fmt::format("stat {}: {}", arg, std::strerror(errno)));
        if (S_ISDIR(st.st_mode)) {
            std::error_code ec;
            Walk w{.root = arg, .rootReal = fs::canonical(arg, ec), .warn = warn, .items = items};
            if (ec) return fail(fmt::format("walk {}: {}", arg, ec.message()));
            if (auto ok = walkDir(w, arg, ""); !ok) return std::unexpected(ok.error());
            continue;
        }
        if (lastElement(arg).starts_with('.')) continue;
        auto remote = remotePathForFileArg(arg);
        if (!remote) return std::unexpected(remote.error());
        items.push_back({.localPath = arg, .remotePath = std::move(*remote)});
    }
    return items;
}

Status checkRemoteCollisions(std::span<const PushedFile> items) {
    std::map<std::string_view, const PushedFile*> taken;
    for (const PushedFile& item : items) {
        auto [at, fresh] = taken.emplace(item.remotePath, &item);
        if (!fresh) {
            return fail(fmt::format(
                "two local files map to the same remote path {}: {} and {} (rename one or pass --path)",
                quote(item.remotePath), at->second->localPath, item.localPath));
        }
    }
    return {};
}

Result<std::vector<PushedFile>> existingPushTargets(PlatformClient& client, std::span<const PushedFile> items,
                                                    std::string_view kindOverride) {
    std::vector<std::string> kinds;
    for (const PushedFile& item : items) kinds.push_back(pushKind(item.remotePath, kindOverride));
    std::set<std::pair<std::string, std::string>> existing;  // (kind, path) in either copy
    for (std::string_view kind : {"template", "static"}) {
        if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) continue;
        auto inv = fetchSiteInventory(client, kind == "template" ? kTemplateInventoryQuery : kStaticInventoryQuery);
        if (!inv) return std::unexpected(wrap(fmt::format("{} inventory", kind), inv.error()));
        for (const std::string& p : inv->paths) existing.emplace(kind, p);
    }
    std::vector<PushedFile> hits;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (existing.contains({kinds[i], items[i].remotePath})) hits.push_back(items[i]);
    }
    return hits;
}

int runFilesPushWith(Context& ctx, std::span<const std::string> args, const AssetFetcher& fetch) {
    LeafCommand cmd(ctx, "files push", true, kPushUrlHelp, kPushKeyHelp);
    std::string& baseFlag = cmd.flags.stringFlag("base", "", "remote directory prefix prepended to every pushed path");
    std::string& pathFlag = cmd.flags.stringFlag(
        "path", "", "exact remote path for a SINGLE file (overrides path derivation; replaces --base)");
    std::string& asFlag = cmd.flags.stringFlag(
        "as", "", "force every file's target: template|static (default: .liquid \u2192 template, else static)");
    bool& publish =
        cmd.flags.boolFlag("publish", false, "publish each file right after uploading it (default: draft only)");
    bool& force = cmd.flags.boolFlag("force", false,
                                     "overwrite an EXISTING file (whole-file replace); without it a push landing on "
                                     "an existing path is refused \u2014 use `files edit` for a fragment");
    bool& dryRun = cmd.flags.boolFlag("dry-run", false, "print the local \u2192 remote map and exit without uploading");
    std::string& fromURLFlag = cmd.flags.stringFlag(
        "from-url", "",
        "fetch the bytes from this http(s) URL instead of a local file (big vendor assets: three.js, fonts, icon "
        "packs); requires --path");
    long long& timeout = cmd.flags.intFlag("timeout", 60, "HTTP timeout per request in seconds");

    auto pos = cmd.parse(args);
    if (!pos) return 2;
    const std::string fromURL(trimSpace(fromURLFlag));
    if (pos->empty() && fromURL.empty()) return cmd.usage(kPushUsage);
    auto ep = cmd.resolve();
    if (!ep) return 2;
    auto kindOverride = parseKindFlag(asFlag);
    if (!kindOverride) {
        ctx.err << "zarnik files push: --as must be template or static, got " << quote(asFlag) << "\n";
        return 2;
    }
    // Slashes around the prefix are the user's punctuation, not path elements; a prefix of
    // nothing but slashes is no prefix at all.
    const std::string prefix = trimSlashes(baseFlag);
    const bool pathBlank = trimSpace(pathFlag).empty();
    auto refusePath = [&](const Error& e) {
        ctx.err << "zarnik files push: --path " << e.message << "\n";
        return 2;
    };

    std::vector<PushedFile> items;
    if (!fromURL.empty()) {
        if (!pos->empty()) {
            ctx.err << "zarnik files push: --from-url takes NO local paths \u2014 the URL is the source\n";
            return 2;
        }
        if (!prefix.empty()) {
            ctx.err << "zarnik files push: --base does not combine with --from-url \u2014 use --path\n";
            return 2;
        }
        if (pathBlank) {
            ctx.err << "\u2717 zarnik files push: --from-url requires --path <remote> (e.g. --path "
                       "vendor/three.min.js)\n";
            return 2;
        }
        auto remote = normalizeRemotePath(pathFlag);
        if (!remote) return refusePath(remote.error());
        items.push_back({.localPath = "(url) " + base::http::redactUrl(fromURL),
                         .remotePath = std::move(*remote),
                         .fromURL = fromURL});
    } else if (pos->size() == 1 && mediaStdinAlias(pos->front())) {
        if (pathBlank) {
            ctx.err << "\u2717 zarnik files push: reading stdin requires --path <remote> \u2014 stdin has no basename "
                       "(e.g. `files push - --path pages/hero.liquid --as template`)\n";
            return 2;
        }
        if (!prefix.empty()) {
            ctx.err << "zarnik files push: --base does not combine with a stdin source \u2014 use --path\n";
            return 2;
        }
        auto remote = normalizeRemotePath(pathFlag);
        if (!remote) return refusePath(remote.error());
        items.push_back({.localPath = pos->front(), .remotePath = std::move(*remote), .fromStdin = true});
    } else {
        auto collected = collectPushFiles(*pos, ctx.err);
        if (!collected) {
            ctx.err << "\u2717 " << collected.error().message << "\n";
            return 1;
        }
        if (collected->empty()) {
            ctx.err << "nothing to push (dotfiles and dot-directories are skipped)\n";
            return 1;
        }
        items = std::move(*collected);
    }

    if (!pathFlag.empty()) {
        if (!prefix.empty()) {
            ctx.err << "zarnik files push: --path and --base both set the target directory \u2014 pick one\n";
            return 2;
        }
        if (items.size() > 1) {
            ctx.err << "zarnik files push: --path needs exactly one file, got " << items.size() << "\n";
            return 2;
        }
        auto remote = normalizeRemotePath(pathFlag);
        if (!remote) return refusePath(remote.error());
        items.front().remotePath = std::move(*remote);
    }
    if (!prefix.empty()) {
        for (PushedFile& item : items) {
            std::string joined = prefix + "/" + item.remotePath;
            // The prefix must not smuggle in what --path refuses ("..", empty elements).
            if (!remoteSegmentsValid(joined)) {
                ctx.err << "zarnik files push: --base " << quote(baseFlag)
                        << " gives a remote path the path rules refuse\n";
                return 2;
            }
            item.remotePath = std::move(joined);
        }
    }
    if (auto ok = checkRemoteCollisions(items); !ok) {
        ctx.err << "\u2717 " << ok.error().message << "\n";
        return 1;
    }

    PlatformClient client(ctx, std::move(*ep), timeout);
    if (!dryRun && !force) {
        auto existing = existingPushTargets(client, items, *kindOverride);
        if (!existing) {
            ctx.err << "\u2717 " << existing.error().message << "\n";
            return 1;
        }
        if (!existing->empty()) {
            for (const PushedFile& item : *existing) {
                ctx.err << fmt::format("\u2717 {} ({}) already exists \u2014 a whole-file push would replace it\n",
                                       item.remotePath, pushKind(item.remotePath, *kindOverride));
            }
            ctx.err << "  change it in place: zarnik files edit <path> --old \u2026 --new \u2026 (safe for long files)\n"
                    << "  a deliberate full rewrite: add --force\n";
            return 1;
        }
    }

    int failures = 0;
    for (const PushedFile& item : items) {
        const std::string kind = pushKind(item.remotePath, *kindOverride);
        if (dryRun) {
            ctx.out << fmt::format("{} \u2192 {} ({})\n", item.localPath, item.remotePath, kind);
            continue;
        }
        const bool isTemplate = kind == "template";
        const std::string_view document = isTemplate ? kUploadSiteTemplateDocument : kUploadSiteStaticDocument;
        Status uploaded;
        if (item.fromURL.empty() && !item.fromStdin) {
            // A local file is read straight into the form.
            auto sent = multipartUploadFile(client, document, item.remotePath, item.localPath);
            if (!sent && sent.error().reading) {
                ctx.err << fmt::format("\u2717 {}: read: {}\n", item.localPath, sent.error().error.message);
                ++failures;
                continue;
            }
            if (!sent) uploaded = std::unexpected(sent.error().error);
        } else {
            Result<std::string> bytes = !item.fromURL.empty() ? fetch(item.fromURL, webhookcore::kFilesFromUrlLimit)
                                                              : readAllStdin(ctx);
            if (!bytes) {
                ctx.err << fmt::format("\u2717 {}: read: {}\n", item.localPath, bytes.error().message);
                ++failures;
                continue;
            }
            if (item.fromStdin && bytes->empty()) {
                ctx.err << fmt::format(
                    "\u2717 - \u2192 {} ({}): stdin is EMPTY \u2014 refusing to upload a 0-byte file (the payload "
                    "did not arrive; pipe it in or pass a real path)\n",
                    item.remotePath, kind);
                ++failures;
                continue;
            }
            uploaded = multipartUpload(client, document, item.remotePath, *bytes);
        }
        if (!uploaded) {
            ctx.err << fmt::format("\u2717 {} \u2192 {} ({}): {}\n", item.localPath, item.remotePath, kind,
                                   uploaded.error().message);
            ++failures;
            continue;
        }
        if (!publish) {
            ctx.out << fmt::format("\u2713 {} \u2192 {} ({}, draft)\n", item.localPath, item.remotePath, kind);
            continue;
        }
        auto published = postStatusMutation(
            client, isTemplate ? kPublishSiteTemplateDocument : kPublishSiteStaticDocument, item.remotePath);
        if (!published) {
            ctx.err << fmt::format("\u2717 {} \u2192 {}: publish: {}\n", item.localPath, item.remotePath,
                                   published.error().message);
            ++failures;
            continue;
        }
        ctx.out << fmt::format("\u2713 {} \u2192 {} ({}, published)\n", item.localPath, item.remotePath, kind);
    }

    if (dryRun) {
        ctx.out << fmt::format("\n{} file(s) would be pushed (dry run)\n", items.size());
        return 0;
    }
    if (failures > 0) {
        ctx.err << fmt::format("\n{}/{} file(s) failed\n", failures, items.size());
        return 1;
    }
    ctx.out << fmt::format("\n{} file(s) pushed\n", items.size());
    return 0;
}

int runFilesPush(Context& ctx, std::span<const std::string> args) {
    return runFilesPushWith(ctx, args, [](std::string_view url, std::size_t limit) {
        return webhookcore::downloadSiteAsset(url, limit);
    });
}

}  // namespace zarnik::cli::site
