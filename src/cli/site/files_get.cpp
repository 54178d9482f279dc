/*
 * Reads one site file back and prints it whole or in part. checkFilesGet refuses conflicting flags
 * and parses --lines into o.range before any request. filesGet then normalises the path and kind,
 * and readShownCopy fetches the draft or live copy, falling back to live when no draft exists.
 * filesGetContent turns that copy into a FilesGetResult or a failure line. selectFilesGetPart
 * replaces the content with the grep block, line range or character window and returns a note.
 * printFilesGet sends the result to stdout, to --out, or out as JSON, with the notes joined by
 * spaces.
 */
#include "cli/site/files_get.h"

#include <ostream>
#include <vector>

#include <fmt/format.h>

#include "base/json_value.h"
#include "base/text_format.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "cli/env.h"
#include "cli/jsonout.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/platform.h"
#include "cli/site/files_kind.h"
#include "cli/site/site_file_text.h"
#include "cli/text_lines.h"
#include "cli/text_window.h"

namespace zarnik::cli::site {

namespace json = base::json;
using json::Value;
// The failure of a step and the failure line of the command.

namespace {

// Added to the notes only when a --draft read fell back to the live copy.
constexpr std::string_view kNoDraftNote = "[no draft copy yet \u2014 this is the LIVE body]";
constexpr std::string_view kTemplatesPrefix = "templates/";
// The grep output stays small enough for a reader with a limited context.
constexpr std::size_t kGrepLineCap = 400;

// Called only for paths starting with "templates/". Example: "templates/page.liquid" suggests
// "page.liquid".
std::string templatePrefixHint(const std::string& path) {
    return fmt::format(" \u2014 template keys do NOT carry the `templates/` prefix; try {}",
                       base::quote(path.substr(kTemplatesPrefix.size())));
}

// Every refusal of the flags comes before the first request.
int checkFilesGet(LeafContext& ctx, FilesGetOptions& o, std::span<const std::string>) {
    // Negative values are refused here, so the window code later can treat them as unsigned.
    if (o.offset < 0 || o.length < 0) return ctx.refuse("--offset and --length must be >= 0");
    if (o.context < 0) return ctx.refuse("--context must be >= 0");
    // Both at 0 means the whole file, so a 0/0 request is not a window and conflicts with nothing.
    const bool windowAsked = o.offset > 0 || o.length > 0;
    // --grep, --lines and a character window exclude one another, and the text-only modes exclude
    // --json. That leaves at most one way of cutting the content.
    if (!o.grep.empty()) {
        if (windowAsked) return ctx.refuse("--grep works on the whole file \u2014 drop --offset/--length");
        if (o.json) return ctx.refuse("--grep prints text \u2014 drop --json");
    }
    if (!o.lines.empty()) {
        if (!o.grep.empty())
            return ctx.refuse("--lines reads a region, --grep finds one \u2014 run grep first, then --lines on the hit");
        if (windowAsked) return ctx.refuse("--lines and --offset/--length are different units \u2014 pick one");
        if (o.json) return ctx.refuse("--lines prints text \u2014 drop --json");
        auto parsed = parseLineRange(o.lines);
        if (!parsed) return ctx.refuse("--lines " + parsed.error().message);
        // The parsed range is stored in the options, because run receives them const and cannot
        // parse them itself.
        o.range = *parsed;
    }
    return 0;
}

// The copy `files get` shows: the one --draft names, or the live copy when a draft read
// found none and the live one exists.
struct ShownCopy {
    // Either the copy as read, or the read's error when the request failed.
    Result<SiteFileCopy> copy;
    // "draft" or "live": the copy actually shown, which failure lines name as the store.
    std::string state;
    // Set only when a draft read found nothing and the live copy was shown instead.
    bool fellBack = false;
};

ShownCopy readShownCopy(PlatformClient& client, std::string_view kind, const std::string& path, bool draft) {
    ShownCopy shown{.copy = readSiteFileCopy(client, kind, path, draft), .state = draft ? "draft" : "live"};
    if (!draft) return shown;
    // Unlike files edit, only the code for this kind counts as "no draft". Any other error is
    // shown as it is.
    const std::string_view notFoundCode = kind == "template" ? "SITE_TEMPLATE_NOT_FOUND" : "SITE_OBJECT_NOT_FOUND";
    // Absence shows up in two ways: a successful read with found false, or an error carrying the
    // not-found code.
    const bool noDraft =
        shown.copy ? !shown.copy->found : shown.copy.error().message.find(notFoundCode) != std::string::npos;
    if (!noDraft) return shown;
    // A file that was never changed has only its live copy; that is the one to show.
    auto live = readSiteFileCopy(client, kind, path, false);
    // Without a live copy the draft result is kept, so the failure names the draft store.
    if (live && live->found) {
        shown.copy = std::move(live);
        shown.state = "live";
        shown.fellBack = true;
    }
    return shown;
}

// The result of a read, or the failure line (without the mark) when there is no text.
Result<FilesGetResult> filesGetContent(const ShownCopy& shown, std::string_view kind, const std::string& path) {
    const bool isTemplate = kind == "template";
    const std::string& state = shown.state;
    if (!shown.copy) {
        const Error& e = shown.copy.error();
        // A missing template whose path starts with "templates/" gets a hint to drop the prefix.
        if (isTemplate && e.message.find("SITE_TEMPLATE_NOT_FOUND") != std::string::npos &&
            path.starts_with(kTemplatesPrefix))
            return failure(fmt::format("template {} not found in the {} store{}", base::quote(path), state,
                                    templatePrefixHint(path)));
        // Other errors pass through unchanged.
        return std::unexpected(e);
    }
    const SiteFileCopy& copy = *shown.copy;
    // Points the user to the list command for the kind that was searched.
    if (!copy.found) {
        if (isTemplate)
            return failure(fmt::format("template {} not found in the {} store (zarnik template list shows the paths){}",
                                    base::quote(path), state,
                                    path.starts_with(kTemplatesPrefix) ? templatePrefixHint(path) : ""));
        return failure(fmt::format("static {} not found in the {} store (zarnik static list shows the paths)",
                                base::quote(path), state));
    }
    // Files without inline text, such as images, fail here with their type, size and a public
    // address to fetch them from.
    if (!copy.content)
        return failure(fmt::format("{} is not a text file ({}, {} bytes) \u2014 the API exposes no inline content; "
                                "read it from {}/{}",
                                path, copy.contentType, copy.size, copy.publicUrl, path));
    FilesGetResult r{.path = path, .kind = std::string(kind), .state = state};
    r.contentType = copy.contentType;
    r.publicUrl = copy.publicUrl;
    r.content = *copy.content;
    // bytes is the byte length of the whole content. chars is left at 0 for selectFilesGetPart to
    // fill.
    r.bytes = r.content.size();
    return r;
}

}  // namespace

Value filesGetResultJSON(const FilesGetResult& r) {
    Value v = Value::object();
    v["path"] = r.path;
    v["kind"] = r.kind;
    v["state"] = r.state;
    v["bytes"] = r.bytes;
    v["chars"] = r.chars;
    v["content"] = r.content;
    if (r.window) {
        Value w = Value::object();
        w["offset"] = r.window->offset;
        w["returned"] = r.window->returned;
        w["chars"] = r.window->chars;
        w["hasMore"] = r.window->hasMore;
        // nextOffset is 0 exactly when no characters remain, so the key is left out then.
        if (r.window->nextOffset != 0) w["nextOffset"] = r.window->nextOffset;
        v["window"] = std::move(w);
    }
    if (!r.contentType.empty()) v["contentType"] = r.contentType;
    if (!r.publicUrl.empty()) v["publicUrl"] = r.publicUrl;
    return v;
}

// The checks are taken in this order: grep, then line range, then character window, else the whole
// content. checkFilesGet lets at most one of them be set.
Result<std::string> selectFilesGetPart(const FilesGetOptions& o, FilesGetResult& result) {
    std::string note;
    if (!o.grep.empty()) {
        // The block is capped at kGrepLineCap lines; truncation is flagged in the note.
        GrepBlock g = grepFileText(result.content, o.grep, static_cast<std::size_t>(o.context), kGrepLineCap);
        // A file without a match is a failure (exit 1), and the line reports how many lines were
        // searched.
        if (g.matches == 0)
            return failure(fmt::format("NO_MATCHES: no lines contain {} in {} ({} lines; `files get {}` without --grep "
                                    "prints the whole file)",
                                    base::quote(o.grep), result.path, g.total, result.path));
        note = fmt::format("[grep {}: {} matching line(s) in {} \u2014 context {}]", base::quote(o.grep), g.matches,
                           g.total, o.context);
        if (g.truncated) note += " [output truncated \u2014 narrow the pattern]";
        result.content = std::move(g.text);
        result.grepRows = std::move(g.rows);
        result.bytes = result.content.size();
        result.chars = base::utf8::count(result.content);
    } else if (o.range) {
        // --lines is 1-based, so line i is all[i - 1].
        const std::vector<std::string_view> all = splitFileLines(result.content);
        const auto count = static_cast<std::int64_t>(all.size());
        // Only a start beyond the last line fails. Example: in a 10-line file, 12-15 fails, while
        // 8-15 is clamped to 8-10.
        if (o.range->from > count)
            return failure(
                fmt::format("--lines {} is past the end: {} has {} line(s)", o.range->from, result.path, count));
        // An open end ("270-") or an end beyond the file is clamped to the last line.
        const std::int64_t to = o.range->openEnded || o.range->to > count ? count : o.range->to;
        std::string block;
        for (std::int64_t i = o.range->from; i <= to; ++i) {
            if (i > o.range->from) block += '\n';
            block += all[static_cast<std::size_t>(i - 1)];
        }
        // A trailing newline is added to a non-empty block, so the note prints on its own line.
        if (!block.empty()) block += '\n';
        note = fmt::format("[lines {}-{} of {}]", o.range->from, to, count);
        result.content = std::move(block);
        result.bytes = result.content.size();
        result.chars = base::utf8::count(result.content);
    } else if (o.offset > 0 || o.length > 0) {
        // Offset and length count characters, not bytes. chars is then set to the whole content's
        // count, matching window.chars.
        CharWindow w = charWindow(result.content, o.offset, o.length);
        note = windowNote(w.start, w.end, w.total, w.more);
        result.window = FilesGetWindow{.offset = w.start,
                                       .returned = w.end - w.start,
                                       .chars = w.total,
                                       .hasMore = w.more,
                                       .nextOffset = w.more ? w.end : 0};
        result.chars = w.total;
        result.content = std::move(w.text);
    } else {
        // The whole content stays; only its character count is computed.
        result.chars = base::utf8::count(result.content);
    }
    return note;
}

namespace {

// The content goes out byte for byte: printing the stored text is the command's job. The
// rows of a grep are lines of the program's own, each line of the file a field in its row.
int printFilesGet(Context& ctx, const FilesGetOptions& o, const FilesGetResult& result, std::string_view notes) {
    // The file is written first; a write failure stops before any report.
    if (!o.out.empty()) {
        if (auto st = writeOutFile(ctx, o.out, result.content); !st)
            return printFailure(ctx, fmt::format("write {}: {}", o.out, st.error().message));
    }
    // With --out the confirmation or JSON goes to outReport's stream instead of ctx.out.
    std::ostream& report = o.out.empty() ? ctx.out : outReport(ctx, o.out);
    if (o.json) return printJSON(ctx, filesGetResultJSON(result), report);
    if (!o.out.empty()) {
        // The notes replace the byte count when there are any.
        if (!notes.empty())
            printLine(report, "✓ {} {} ({}) \u2192 {} ({})", result.kind, result.path, result.state, o.out, notes);
        else
            printLine(report, "✓ {} {} ({}) \u2192 {} ({} bytes)", result.kind, result.path, result.state, o.out,
                      result.bytes);
        return 0;
    }
    if (!o.grep.empty()) {
        for (const GrepRow& row : result.grepRows) {
            // Number 0 is a separator between groups. The other rows print as number, then ":" for
            // a match or "-" for a context line: "12:…" or "11-…".
            if (row.number == 0)
                ctx.out << "--\n";
            else
                printLine(ctx.out, "{}{} {}", row.number, verbatim(row.match ? ":" : "-"), row.line);
        }
    } else {
        // Other modes print the content as stored, byte for byte.
        writeStored(ctx, result.content);
    }
    if (!notes.empty()) {
        // Starts the notes on a fresh line when the content did not end with one.
        if (!result.content.empty() && result.content.back() != '\n') ctx.out << '\n';
        printLine(ctx.out, "{}", notes);
    }
    return 0;
}

int filesGet(LeafContext& ctx, const FilesGetOptions& o, std::span<const std::string> args, PlatformClient& client) {
    std::string path = args[0];
    if (path.starts_with('/')) path.erase(0, 1);
    // The kind is lower-cased. When empty it is inferred from the extension, the same rule files
    // push uses.
    std::string kind = base::unicode::toLower(o.kind);
    if (kind.empty()) kind = pushKind(path, "");
    if (kind != "template" && kind != "static") return ctx.refuse("--kind must be template or static, got " + base::quote(o.kind));
    const ShownCopy shown = readShownCopy(client, kind, path, o.draft);
    auto result = filesGetContent(shown, kind, path);
    if (!result) return printFailure(ctx, result.error());
    auto note = selectFilesGetPart(o, *result);
    if (!note) return printFailure(ctx, note.error());
    std::vector<std::string_view> notes;
    if (!note->empty()) notes.push_back(*note);
    if (shown.fellBack) notes.push_back(kNoDraftNote);
    // The part's note comes first, then the fallback note, joined by a space.
    return printFilesGet(ctx, o, *result, fmt::format("{}", fmt::join(notes, " ")));
}

}  // namespace

const LeafSpec<FilesGetOptions> kFilesGet{
    .info = {.path = "files get",
             .usageArgs = "<path> [--kind template|static] [--draft] [--grep <text> [--context N]] "
                          "[--lines FROM-TO] [--offset N] [--length N] [--out <file>] [--json] --url … --key …",
             .arity = kOneArg,
             .timeout = {60, "HTTP timeout per request in seconds"},
             .localPathFlags = "out"},
    .help = {.synopsis =
                 "zarnik files get <path> [--kind template|static] [--draft] [--grep <text> [--context N]]\n"
                 "[--lines FROM-TO] [--offset N] [--length N] [--out <file>] [--json]\n"
                 "[--timeout 60] --url <graphql-endpoint> --key <vmr-api-key>",
             .description =
                 "Prints one site file: the live copy, or with --draft the pending draft (the live copy when\n"
                 "there is none). A large file is read in parts: --grep prints the matching lines with\n"
                 "--context lines around them (default 3), --lines a 1-based range (270-340, 292, 270-),\n"
                 "--offset/--length a window of characters. --out writes the content to a file. Exit 1 when\n"
                 "the file is missing or not text, or when --grep finds nothing."},
    .flags =
        [](LeafFlags& f, FilesGetOptions& o) {
            f.text(o.kind, "kind",
                   "template|static (default: .liquid \u2192 template, else static \u2014 same rule as files push)");
            f.boolean(o.draft, "draft", "read the pending DRAFT copy instead of the live one");
            f.text(o.out, "out", "write the content to this file instead of stdout");
            f.integer(o.offset, "offset", "start at this character (rune) offset \u2014 read a large file in windows");
            f.integer(o.length, "length", "print at most this many characters (runes); 0 = to the end");
            f.text(o.grep, "grep",
                   "print only the lines containing this text (grep-style) \u2014 the cheap way to find a spot in a "
                   "large file");
            // Defaults to 3 lines on each side of a match.
            f.integer(o.context, "context", "with --grep: context lines before and after each match", 3);
            f.text(o.lines, "lines",
                   "print these lines (1-based: 270-340, 292, or 270-) \u2014 the unit --grep reports, so a hit can be "
                   "read directly");
            f.json(o.json);
        },
    .check = checkFilesGet,
    .run = filesGet,
};

}  // namespace zarnik::cli::site
