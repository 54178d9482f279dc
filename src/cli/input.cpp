#include "cli/input.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <istream>
#include <iterator>
#include <ostream>
#include <sstream>

#include "base/unicode.h"
#include "base/utf8.h"

namespace zarnik::cli {

bool mediaStdinAlias(std::string_view path) {
    return path == "-" || path == "/dev/stdin" || path == "/dev/fd/0" || path == "/proc/self/fd/0";
}

Result<std::string> readFile(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return fail("open " + path + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return fail("read " + path + ": is a directory");
    std::ifstream f(path, std::ios::binary);
    if (!f) return fail("open " + path + ": " + std::strerror(errno));
    std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (f.bad()) return fail("read " + path + ": " + std::strerror(errno));
    return data;
}

std::string readAllStdin(Context& ctx) {
    std::ostringstream buf;
    buf << ctx.in.rdbuf();
    ctx.in.clear();
    return buf.str();
}

Result<std::string> readFlowSource(Context& ctx, const std::string& path) {
    if (mediaStdinAlias(path)) return readAllStdin(ctx);
    return readFile(path);
}

Result<std::string> readEntityPayload(Context& ctx, const std::string& path) {
    if (path == "-") return readAllStdin(ctx);
    return readFile(path);
}

Result<std::optional<base::json::Value>> loadWhereArg(std::string_view raw) {
    std::string_view text = base::unicode::trimSpace(raw);
    if (text.empty()) return std::optional<base::json::Value>{};
    std::string fromFile;
    if (text.front() == '@') {
        std::string path(base::unicode::trimSpace(text.substr(1)));
        if (path.empty()) return fail("--where @<file>: the file path is empty");
        auto data = readFile(path);
        if (!data) return std::unexpected(wrap("--where", data.error()));
        fromFile = std::string(base::unicode::trimSpace(*data));
        text = fromFile;
    }
    auto v = base::json::parse(text);
    if (!v) return fail("--where is not valid JSON: " + truncate(text, 120));
    return std::optional<base::json::Value>(std::move(*v));
}

std::vector<std::string> sanitizeFields(std::string_view raw) {
    auto isIdent = [](std::string_view s) {
        if (s.empty()) return false;
        auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
        if (!letter(s[0])) return false;
        for (char c : s.substr(1))
            if (!letter(c) && !(c >= '0' && c <= '9')) return false;
        return true;
    };
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = raw.find(',', start);
        std::string_view item = raw.substr(start, comma == std::string_view::npos ? raw.npos : comma - start);
        item = base::unicode::trimSpace(item);
        if (isIdent(item)) out.emplace_back(item);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

bool confirmDestructive(Context& ctx, std::string_view prompt) {
    ctx.out << prompt;
    ctx.out.flush();
    std::string line;
    bool gotLine = static_cast<bool>(std::getline(ctx.in, line));
    bool atEnd = ctx.in.eof();
    std::string answer = base::unicode::toLower(base::unicode::trimSpace(line));
    if (!gotLine || (atEnd && answer.empty())) {
        ctx.err << "\n\u2717 aborted: no confirmation (non-interactive stdin \u2014 pass --yes to skip)\n";
        return false;
    }
    if (answer == "y" || answer == "yes") return true;
    ctx.err << "\u2717 aborted \u2014 nothing changed\n";
    return false;
}

}  // namespace zarnik::cli
