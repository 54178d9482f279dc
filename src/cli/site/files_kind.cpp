/*
 * Picks a file's kind from an override or the last path element's extension. Example:
 * "a/Page.LIQUID" is a template, while "x.liquid/readme" and "Makefile" are static. parseKindFlag
 * accepts "", "template" or "static" in any case.
 */
#include "cli/site/files_kind.h"

#include "base/unicode.h"

namespace zarnik::cli::site {

using base::unicode::toLower;

std::string pushKind(std::string_view remotePath, std::string_view override) {
    if (!override.empty()) return std::string(override);
    const std::size_t slash = remotePath.find_last_of("/\\");
    const std::string_view last = slash == std::string_view::npos ? remotePath : remotePath.substr(slash + 1);
    const std::size_t dot = last.rfind('.');
    // The extension is taken from the last dot, so "a.min.liquid" is a template.
    if (dot != std::string_view::npos && toLower(last.substr(dot)) == ".liquid") return "template";
    return "static";
}

std::optional<std::string> parseKindFlag(std::string_view value) {
    std::string kind = toLower(value);
    if (kind.empty() || kind == "template" || kind == "static") return kind;
    return std::nullopt;
}

}  // namespace zarnik::cli::site
