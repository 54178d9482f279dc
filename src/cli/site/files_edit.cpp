// files edit: one exact fragment of a site file replaced, written back as the draft.
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/flags.h"
#include "base/text_format.h"
#include "cli/env.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/platform.h"
#include "cli/site/files_kind.h"
#include "cli/site/files_leaves.h"
#include "cli/site/site_file_text.h"
#include "cli/upload.h"

namespace zarnik::cli::site {

using base::quote;

namespace {

// The platform's answer for a copy that does not exist, when it errs instead of giving null.
bool isNotFound(const Error& e) {
    // Either kind's not-found code counts, whichever kind was read, so a draft read that reports
    // the other code still falls through to the live copy. Any other error text is treated as a
    // real failure.
    return e.message.find("SITE_TEMPLATE_NOT_FOUND") != std::string::npos ||
           e.message.find("SITE_OBJECT_NOT_FOUND") != std::string::npos;
}

// Non-overlapping occurrences of a non-empty needle.
int countOccurrences(std::string_view text, std::string_view needle) {
    // The search resumes after the end of each hit, so matches never overlap: "aa" in "aaa" counts
    // 1. The scan never starts on an empty needle here, because filesEdit refuses an empty --old
    // first.
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size()))
        ++n;
    return n;
}

// Uses the same non-overlapping scan as countOccurrences, so the number reported and the number
// replaced agree. Example: "a-b-a" with old "a" and new "x" gives "x-b-x" with all, or "x-b-a"
// without it.
std::string replaceOccurrences(std::string_view text, std::string_view oldText, std::string_view newText, bool all) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    // Each search restarts at `from`, the end of the previous match, so replacement text is never
    // searched again.
    for (std::size_t at = text.find(oldText); at != std::string_view::npos; at = text.find(oldText, from)) {
        out.append(text.substr(from, at - from));
        out.append(newText);
        from = at + oldText.size();
        if (!all) break;
    }
    // Appends the tail after the last match, or the whole text when there was none.
    out.append(text.substr(from));
    return out;
}

}  // namespace

namespace {

// Refuses bad flags, picks the base text (draft, else live), checks that --old occurs once (or any
// number of times with --all), replaces it, and uploads the result as the draft. Exit 0 only after
// a successful upload.
int filesEdit(LeafContext& ctx, const FilesEditOptions& o, std::span<const std::string> args, PlatformClient& client) {
    const std::string& oldText = o.oldText;
    const std::string& newText = o.newText;
    const bool all = o.all;
    // --old has no default, so an omitted flag also lands here.
    if (oldText.empty()) {
        return ctx.refuse("--old is required (the exact fragment to replace)");
    }
    // Equal texts would upload an unchanged body as a new draft.
    if (oldText == newText) {
        return ctx.refuse("--old and --new are identical \u2014 nothing to change");
    }
    std::string path = args.front();
    // Only one leading "/" is removed, so "/a.css" and "a.css" name the same file.
    if (path.starts_with('/')) path.erase(0, 1);
    // An absent --kind parses to "", which lets pushKind infer the kind from the extension.
    auto kindOverride = parseKindFlag(o.kindFlag);
    if (!kindOverride) {
        return ctx.refuse("--kind must be template or static, got " + quote(o.kindFlag));
    }
    const std::string kind = pushKind(path, *kindOverride);

    // The draft is the base when it has text, else the live copy. A draft that could not be
    // read for any reason but its absence stops the edit: basing it on the live copy would
    // overwrite a pending draft nobody has seen.
    auto draft = readSiteFileText(client, kind, path, true);
    if (!draft && !isNotFound(draft.error())) {
        return printFailure(ctx, fmt::format("{} {} (draft copy): {}", kind, quote(path), draft.error().message));
    }
    std::optional<std::string> text;
    bool basedOnLive = false;
    // A binary draft is remembered even though it has no content, so the failure below can say
    // "binary" rather than "not found".
    bool binary = draft && draft->binary;
    // A draft that exists but has no text (binary) falls through to the live copy as well.
    if (draft && draft->content) {
        text = std::move(draft->content);
    } else {
        auto live = readSiteFileText(client, kind, path, false);
        // When the draft is binary, a failed live read is not reported; the binary failure below
        // is given instead.
        if (!live && !isNotFound(live.error()) && !binary) {
            return printFailure(ctx, fmt::format("{} {} (live copy): {}", kind, quote(path), live.error().message));
        }
        if (live && live->content) {
            text = std::move(live->content);
            basedOnLive = true;
        }
        binary = binary || (live && live->binary);
    }
    // With no text from either copy, a binary file is reported as such. Otherwise the file is
    // reported missing from both stores.
    if (!text) {
        if (binary) return printFailure(ctx, fmt::format("static {} has no editable text body (binary file)", quote(path)));
        return printFailure(
            ctx, fmt::format("{} {} not found in the draft or live store (files list shows the paths)", kind, quote(path)));
    }

    // Counting first lets the edit stop before any upload when the fragment is missing or
    // ambiguous.
    const int found = countOccurrences(*text, oldText);
    if (found == 0) {
        return printFailure(ctx, fmt::format("--old was not found in {0} \u2014 nothing changed (files get {0} --draft "
                                             "prints the exact text; drop --draft when the file has no draft)",
                                             path));
    }
    // Example: --old occurring 3 times without --all is refused, while with --all all 3 are
    // replaced and reported.
    if (found > 1 && !all) {
        return printFailure(ctx, fmt::format("--old occurs {} times in {} \u2014 refusing an ambiguous edit (add "
                                             "context, or --all for a deliberate global change)",
                                             found, path));
    }
    const std::string edited = replaceOccurrences(*text, oldText, newText, all);
    // The kind selects both the upload document and the result member the upload reads.
    const bool isTemplate = kind == "template";
    auto uploaded = multipartUpload(client, isTemplate ? kUploadSiteTemplateDocument : kUploadSiteStaticDocument, path,
                                    edited,
                                    {.member = isTemplate ? "uploadSiteTemplate" : "uploadSiteStatic",
                                     .notDone = notDoneText(path, "uploaded")});
    if (!uploaded) return printFailure(ctx, wrap("upload", uploaded.error()));
    // The count shown is 1 without --all, since only the first match was replaced. The two sizes
    // are byte lengths of the base text and the edited text.
    printLine(ctx.out,
              "✓ {} ({}): {} replacement(s), {} \u2192 {} bytes ({}) \u2014 the live copy is unchanged until publish",
              path, kind, all ? found : 1, text->size(), edited.size(),
              basedOnLive ? "draft, based on the live copy" : "draft");
    return 0;
}

}  // namespace

const LeafSpec<FilesEditOptions> kFilesEdit{
    .info = {.path = "files edit",
             .usageArgs = "<path> --old <text> [--new <text>] [--all] [--kind template|static] --url … --key …",
             .arity = kOneArg,
             .timeout = {60, "HTTP timeout per request in seconds"}},
    .help = {.synopsis =
                 "zarnik files edit <path> --old <text> [--new <text>] [--all] [--kind template|static]\n"
                 "[--timeout 60] --url <graphql-endpoint> --key <vmr-api-key>",
             .description =
                 "Replaces one exact fragment of a site file and uploads the result as its DRAFT (based on\n"
                 "the draft, else on the live copy); the live copy is unchanged until publish. --old must\n"
                 "occur exactly once unless --all replaces every occurrence; an empty --new deletes it."},
    .flags =
        [](LeafFlags& f, FilesEditOptions& o) {
            // An empty --kind leaves the choice to pushKind, so "page.liquid" edits a template and
            // "app.css" edits a static file.
            f.text(o.kindFlag, "kind", "template|static (default: .liquid \u2192 template, else static)");
            f.text(o.oldText, "old", "exact text to replace (must be unique unless --all)");
            f.text(o.newText, "new", "replacement text (empty deletes the fragment)");
            // Without this flag, more than one match is refused rather than replacing only the
            // first.
            f.boolean(o.all, "all", "replace every occurrence of --old");
        },
    .run = filesEdit,
};

}  // namespace zarnik::cli::site
