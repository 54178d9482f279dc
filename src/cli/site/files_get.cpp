#include "cli/site/files_get.h"
#include "cli/site/files_kind.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <vector>

#include <fmt/format.h>

#include "base/gofmt.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "cli/env.h"
#include "cli/jsonout.h"
#include "cli/platform.h"
#include "cli/text_lines.h"
#include "cli/text_window.h"

namespace zarnik::cli::site {

namespace json = base::json;
using json::Value;

namespace {

constexpr std::string_view kSiteTemplateContentQuery =
    "query SiteTemplateContent($path: String!, $draft: Boolean) {\n"
    "  siteTemplate(path: $path, draft: $draft)\n"
    "}";
constexpr std::string_view kSiteStaticContentQuery =
    "query SiteStaticContent($path: String!, $draft: Boolean) {\n"
    "  siteStaticFile(path: $path, draft: $draft) { path size contentType content publicUrl }\n"
    "}";

constexpr std::string_view kSynopsis =
    "files get <path> [--kind template|static] [--draft] [--grep <text> [--context N]] [--lines FROM-TO] "
    "[--offset N] [--length N] [--out <file>] [--json] --url \u2026 --key \u2026";
constexpr std::string_view kNoDraftNote = "[no draft copy yet \u2014 this is the LIVE body]";
constexpr std::string_view kTemplatesPrefix = "templates/";
// The grep output stays small enough for a reader with a limited context.
constexpr std::size_t kGrepLineCap = 400;

// One copy of one site file as the platform returns it.
struct SiteFileCopy {
    bool found = false;                  // the store has the file
    std::optional<std::string> content;  // none: a static file whose bytes are not text
    std::int64_t size = 0;               // static files: the size the platform reports
    std::string contentType;
    std::string publicUrl;
};

Result<SiteFileCopy> parseTemplateCopy(const Value& data) {
    SiteFileCopy c;
    if (auto st = json::readText(data, "siteTemplate", "", c.content); !st) return std::unexpected(st.error());
    c.found = c.content.has_value();
    return c;
}

Result<SiteFileCopy> parseStaticCopy(const Value& data) {
    auto file = json::readObject(data, "siteStaticFile", "");
    if (!file) return std::unexpected(file.error());
    SiteFileCopy c;
    if (!*file) return c;
    const Value& doc = **file;
    if (!doc.is_object()) return json::refuse("siteStaticFile", doc, "object");
    c.found = true;
    std::string path;
    for (Status st : {json::readText(doc, "path", "siteStaticFile", path),
                      json::readInt(doc, "size", "siteStaticFile", c.size),
                      json::readText(doc, "contentType", "siteStaticFile", c.contentType),
                      json::readText(doc, "content", "siteStaticFile", c.content),
                      json::readText(doc, "publicUrl", "siteStaticFile", c.publicUrl)})
        if (!st) return std::unexpected(st.error());
    return c;
}

Result<SiteFileCopy> readCopy(PlatformClient& client, bool isTemplate, const std::string& path, bool draft) {
    Value vars = Value::object();
    vars["path"] = path;
    vars["draft"] = draft;
    auto data = client.post(isTemplate ? kSiteTemplateContentQuery : kSiteStaticContentQuery, vars);
    if (!data) return std::unexpected(data.error());
    auto v = json::parseData(*data);
    if (!v) return std::unexpected(wrap("decode", v.error()));
    auto copy = isTemplate ? parseTemplateCopy(*v) : parseStaticCopy(*v);
    if (!copy) return std::unexpected(wrap("decode", copy.error()));
    return copy;
}

// The kind a path names when no --kind is given: a last path element ending in ".liquid"
// (any letter case) is a template, anything else a static file.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string templatePrefixHint(const std::string& path) {
    return fmt::format(" \u2014 template keys do NOT carry the `templates/` prefix; try {}",
                       base::quote(path.substr(kTemplatesPrefix.size())));
}

// Created or truncated with mode 0644; the error reads like the platform's file errors.
Status writeOutFile(const std::string& path, std::string_view content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(fmt::format("open {}: {}", path, std::strerror(errno)));
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            return fail(fmt::format("write {}: {}", path, std::strerror(e)));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return fail(fmt::format("close {}: {}", path, std::strerror(errno)));
    return {};
}

int failWith(Context& ctx, std::string_view message) {
    ctx.err << "\u2717 " << message << "\n";
    return 1;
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
        if (r.window->nextOffset != 0) w["nextOffset"] = r.window->nextOffset;
        v["window"] = std::move(w);
    }
    if (!r.contentType.empty()) v["contentType"] = r.contentType;
    if (!r.publicUrl.empty()) v["publicUrl"] = r.publicUrl;
    return v;
}

int runFilesGet(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "files get");
    std::string& kindFlag = cmd.flags.stringFlag(
        "kind", "", "template|static (default: .liquid \u2192 template, else static \u2014 same rule as files push)");
    bool& draft = cmd.flags.boolFlag("draft", false, "read the pending DRAFT copy instead of the live one");
    std::string& outPath = cmd.flags.stringFlag("out", "", "write the content to this file instead of stdout");
    long long& offset =
        cmd.flags.intFlag("offset", 0, "start at this character (rune) offset \u2014 read a large file in windows");
    long long& length = cmd.flags.intFlag("length", 0, "print at most this many characters (runes); 0 = to the end");
    std::string& grep = cmd.flags.stringFlag(
        "grep", "",
        "print only the lines containing this text (grep-style) \u2014 the cheap way to find a spot in a large file");
    long long& context = cmd.flags.intFlag("context", 3, "with --grep: context lines before and after each match");
    std::string& lines = cmd.flags.stringFlag(
        "lines", "",
        "print these lines (1-based: 270-340, 292, or 270-) \u2014 the unit --grep reports, so a hit can be read "
        "directly");
    bool& asJSON = jsonFlag(cmd.flags);
    long long& timeout = cmd.flags.intFlag("timeout", 60, "HTTP timeout per request in seconds");

    auto positionals = cmd.parse(args);
    if (!positionals) return 2;
    if (positionals->size() != 1) return cmd.usage(kSynopsis);

    // Every refusal of the flags comes before the first request.
    auto refuse = [&](std::string_view message) {
        ctx.err << "zarnik files get: " << message << "\n";
        return 2;
    };
    if (offset < 0 || length < 0) return refuse("--offset and --length must be >= 0");
    if (context < 0) return refuse("--context must be >= 0");
    const bool windowAsked = offset > 0 || length > 0;
    if (!grep.empty()) {
        if (windowAsked) return refuse("--grep works on the whole file \u2014 drop --offset/--length");
        if (asJSON) return refuse("--grep prints text \u2014 drop --json");
    }
    std::optional<LineRange> range;
    if (!lines.empty()) {
        if (!grep.empty())
            return refuse("--lines reads a region, --grep finds one \u2014 run grep first, then --lines on the hit");
        if (windowAsked) return refuse("--lines and --offset/--length are different units \u2014 pick one");
        if (asJSON) return refuse("--lines prints text \u2014 drop --json");
        auto parsed = parseLineRange(lines);
        if (!parsed) return refuse("--lines " + parsed.error().message);
        range = *parsed;
    }
    auto endpoint = cmd.resolve();
    if (!endpoint) return 2;

    std::string path = (*positionals)[0];
    if (startsWith(path, "/")) path.erase(0, 1);
    std::string kind = base::unicode::toLower(kindFlag);
    if (kind.empty()) kind = pushKind(path, "");
    if (kind != "template" && kind != "static")
        return refuse(fmt::format("--kind must be template or static, got {}", base::quote(kindFlag)));
    const bool isTemplate = kind == "template";

    PlatformClient client(ctx, *endpoint, timeout);
    auto copy = readCopy(client, isTemplate, path, draft);
    std::string state = draft ? "draft" : "live";
    bool fellBack = false;
    if (draft) {
        const std::string_view notFoundCode = isTemplate ? "SITE_TEMPLATE_NOT_FOUND" : "SITE_OBJECT_NOT_FOUND";
        const bool noDraft = copy ? !copy->found : copy.error().message.find(notFoundCode) != std::string::npos;
        if (noDraft) {
            // A file that was never changed has only its live copy; that is the one to show.
            auto live = readCopy(client, isTemplate, path, false);
            if (live && live->found) {
                copy = std::move(live);
                state = "live";
                fellBack = true;
            }
        }
    }

    FilesGetResult result{.path = path, .kind = kind, .state = state};
    if (!copy) {
        if (isTemplate && copy.error().message.find("SITE_TEMPLATE_NOT_FOUND") != std::string::npos &&
            startsWith(path, kTemplatesPrefix))
            return failWith(ctx, fmt::format("template {} not found in the {} store{}", base::quote(path), state,
                                             templatePrefixHint(path)));
        return failWith(ctx, copy.error().message);
    }
    if (!copy->found) {
        if (isTemplate)
            return failWith(ctx, fmt::format("template {} not found in the {} store (zarnik template list shows the "
                                             "paths){}",
                                             base::quote(path), state,
                                             startsWith(path, kTemplatesPrefix) ? templatePrefixHint(path) : ""));
        return failWith(ctx, fmt::format("static {} not found in the {} store (zarnik static list shows the paths)",
                                         base::quote(path), state));
    }
    result.contentType = copy->contentType;
    result.publicUrl = copy->publicUrl;
    if (!copy->content)
        return failWith(ctx, fmt::format("{} is not a text file ({}, {} bytes) \u2014 the API exposes no inline "
                                         "content; read it from {}/{}",
                                         path, copy->contentType, copy->size, copy->publicUrl, path));
    result.content = std::move(*copy->content);
    result.bytes = result.content.size();

    std::string note;
    if (!grep.empty()) {
        GrepBlock g = grepFileText(result.content, grep, static_cast<std::size_t>(context), kGrepLineCap);
        if (g.matches == 0) {
            ctx.err << fmt::format(
                "\u2717 NO_MATCHES: no lines contain {} in {} ({} lines; `files get {}` without --grep prints the "
                "whole file)\n",
                base::quote(grep), path, g.total, path);
            return 1;
        }
        note = fmt::format("[grep {}: {} matching line(s) in {} \u2014 context {}]", base::quote(grep), g.matches,
                           g.total, context);
        if (g.truncated) note += " [output truncated \u2014 narrow the pattern]";
        result.content = std::move(g.text);
        result.bytes = result.content.size();
        result.chars = base::utf8::count(result.content);
    } else if (range) {
        const std::vector<std::string_view> all = splitFileLines(result.content);
        const auto count = static_cast<std::int64_t>(all.size());
        if (range->from > count)
            return failWith(ctx, fmt::format("--lines {} is past the end: {} has {} line(s)", range->from, path, count));
        const std::int64_t to = range->openEnded || range->to > count ? count : range->to;
        std::string block;
        for (std::int64_t i = range->from; i <= to; ++i) {
            if (i > range->from) block += '\n';
            block += all[static_cast<std::size_t>(i - 1)];
        }
        if (!block.empty()) block += '\n';
        note = fmt::format("[lines {}-{} of {}]", range->from, to, count);
        result.content = std::move(block);
        result.bytes = result.content.size();
        result.chars = base::utf8::count(result.content);
    } else if (windowAsked) {
        CharWindow w = charWindow(result.content, offset, length);
        note = windowNote(w.start, w.end, w.total, w.more);
        result.window = FilesGetWindow{.offset = w.start,
                                       .returned = w.end - w.start,
                                       .chars = w.total,
                                       .hasMore = w.more,
                                       .nextOffset = w.more ? w.end : 0};
        result.chars = w.total;
        result.content = std::move(w.text);
    } else {
        result.chars = base::utf8::count(result.content);
    }

    if (!outPath.empty()) {
        if (auto st = writeOutFile(outPath, result.content); !st)
            return failWith(ctx, fmt::format("write {}: {}", outPath, st.error().message));
    }
    if (asJSON) return printJSON(ctx, filesGetResultJSON(result));

    std::vector<std::string_view> notes;
    if (!note.empty()) notes.push_back(note);
    if (fellBack) notes.push_back(kNoDraftNote);
    const std::string joined = fmt::format("{}", fmt::join(notes, " "));
    if (!outPath.empty()) {
        if (!joined.empty())
            ctx.out << fmt::format("\u2713 {} {} ({}) \u2192 {} ({})\n", kind, path, state, outPath, joined);
        else
            ctx.out << fmt::format("\u2713 {} {} ({}) \u2192 {} ({} bytes)\n", kind, path, state, outPath,
                                   result.bytes);
        return 0;
    }
    ctx.out << result.content;
    if (!joined.empty()) {
        if (!result.content.empty() && result.content.back() != '\n') ctx.out << '\n';
        ctx.out << joined << '\n';
    }
    return 0;
}

}  // namespace zarnik::cli::site
