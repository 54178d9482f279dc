/*
 * Lexical path functions that split on '/' without touching the file system. clean drops empty and
 * "." elements and pairs each ".." with the element before it. isStrictlyBelow cleans both paths
 * with clean, then compares them as text, checking the element boundary.
 */
#include "base/slash_path.h"

#include <vector>

namespace zarnik::base::slashpath {

std::string clean(std::string_view p) {
    const bool rooted = p.starts_with('/');
    std::vector<std::string_view> kept;
    std::size_t start = 0;
    // Using <= lets the loop reach the last element, and the empty one after a trailing slash,
    // which is skipped.
    while (start <= p.size()) {
        std::size_t slash = p.find('/', start);
        if (slash == std::string_view::npos) slash = p.size();
        const std::string_view seg = p.substr(start, slash - start);
        start = slash + 1;
        if (seg.empty() || seg == ".") continue;
        // A ".." with nothing left to cancel is kept only in a relative path: "a/../../b" cleans
        // to "../b", "/../b" to "/b", and "../.." stays as it is.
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
    // Only a relative path can end up empty; a rooted one keeps its "/".
    return out.empty() ? "." : out;
}

std::string_view lastElement(std::string_view p) {
    while (p.size() > 1 && p.ends_with('/')) p.remove_suffix(1);
    const std::size_t slash = p.rfind('/');
    return slash == std::string_view::npos || p.size() == 1 ? p : p.substr(slash + 1);
}

bool elementsAreNames(std::string_view path) {
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        // The empty path yields one empty element and so returns false, as does "a//b".
        const std::string_view seg = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (seg.empty() || seg == "." || seg == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

std::string_view trimSlashes(std::string_view s) {
    while (s.starts_with('/')) s.remove_prefix(1);
    while (s.ends_with('/')) s.remove_suffix(1);
    return s;
}

bool isStrictlyBelow(const std::filesystem::path& target, const std::filesystem::path& root) {
    const std::string t = clean(target.generic_string());
    const std::string r = clean(root.generic_string());
    // The start of a relative path holds every relative path that does not climb above it.
    if (r == ".") return t != "." && t != ".." && !t.starts_with('/') && !t.starts_with("../");
    // After clean only "/" ends with '/', which puts "/x" below "/". For any other root the next
    // character must be '/', so "/ab" is not below "/a".
    if (t.size() <= r.size() || !t.starts_with(r)) return false;
    return r.ends_with('/') || t[r.size()] == '/';
}

}  // namespace zarnik::base::slashpath
