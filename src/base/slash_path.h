#pragma once
// Lexical rules for "/"-separated paths: cleaning, the last element, whether every element
// is a name. Nothing here looks at a file system.
#include <filesystem>
#include <string>
#include <string_view>

namespace zarnik::base::slashpath {

// The path with "." elements, doubled separators and "name/.." pairs resolved lexically;
// a relative path keeps the ".." elements that climb above its start, a rooted one drops
// them. The empty path cleans to ".".
std::string clean(std::string_view path);

// The last element of a path, trailing separators ignored; "/" stays "/".
std::string_view lastElement(std::string_view path);

// Whether every element is a name: no empty, "." or ".." element (so no leading or
// trailing "/", no doubled "/").
bool elementsAreNames(std::string_view path);

// The text with every leading and trailing "/" removed.
std::string_view trimSlashes(std::string_view path);

// Whether `target` lies strictly below `root`, element by element, both cleaned first
// (clean above: "." and "name/.." resolved, doubled and trailing "/" ignored), so a ".."
// that climbs out of `root` is not below it. Nothing is resolved on disk: pass canonical
// paths to compare real locations.
bool isStrictlyBelow(const std::filesystem::path& target, const std::filesystem::path& root);

}  // namespace zarnik::base::slashpath
