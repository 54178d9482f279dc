#pragma once
// The two kinds of site file, templates and static files, and the rule that picks one for
// a remote path. Every `files` command that names a file decides its kind the same way.
#include <optional>
#include <string>
#include <string_view>

namespace zarnik::cli::site {

// A non-empty override wins unchanged. Otherwise the extension of the path's last element
// ("/" and "\" end an element; the text from its last "." on) decides: ".liquid" in any
// letter case is "template", anything else (no extension included) "static".
std::string pushKind(std::string_view remotePath, std::string_view override);

// A --kind or --as value lower-cased: "", "template" or "static"; nothing for any other
// value. The caller quotes the value as typed in its refusal.
std::optional<std::string> parseKindFlag(std::string_view value);

}  // namespace zarnik::cli::site
