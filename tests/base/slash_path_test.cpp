#include "base/slash_path.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zarnik::base::slashpath {
namespace {

TEST(SlashPathClean, ResolvesElementsLexically) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "."},
        {".", "."},
        {"./", "."},
        {"a", "a"},
        {"a/", "a"},
        {"a//b///c", "a/b/c"},
        {"//a", "/a"},
        {"/", "/"},
        {"///", "/"},
        {"a/./b/.", "a/b"},
        {"./a", "a"},
        // A pair resolves; what climbs above a relative start stays, above the root goes.
        {"a/b/../c", "a/c"},
        {"a/..", "."},
        {"a/../..", ".."},
        {"../../a", "../../a"},
        {"../a/../b", "../b"},
        {"/..", "/"},
        {"/../a/..", "/"},
        {"/a/b/../../..", "/"},
        // Names that only look like "." or "..".
        {"...", "..."},
        {"a/..b/.c", "a/..b/.c"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(clean(in), want) << in;
}

TEST(SlashPathElements, LastElementNamesAndTrimmedSlashes) {
    struct Case {
        std::string_view path, last;
        bool names;
        std::string_view trimmed;
    };
    const Case cases[] = {
        {"", "", false, ""},
        {"a", "a", true, "a"},
        {"a/b", "b", true, "a/b"},
        {"a/b/", "b", false, "a/b"},
        {"a/b//", "b", false, "a/b"},
        {"/a", "a", false, "a"},
        {"/", "/", false, ""},
        {"///", "/", false, ""},
        {"a//b", "b", false, "a//b"},
        {"a/./b", "b", false, "a/./b"},
        {"a/../b", "b", false, "a/../b"},
        {"..", "..", false, ".."},
        {".hidden/...", "...", true, ".hidden/..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(lastElement(c.path), c.last);
        EXPECT_EQ(elementsAreNames(c.path), c.names);
        EXPECT_EQ(trimSlashes(c.path), c.trimmed);
    }
}

// What a walk asks of a file a link leads to: whether it lies inside the tree.
TEST(SlashPathBelow, StrictlyBelowElementByElement) {
    struct Case {
        std::string target, root;
        bool below;
    };
    const Case cases[] = {
        {"/a/b/c", "/a/b", true},
        {"/a/b/c/d", "/a/b", true},
        {"/a/b", "/a/b", false},
        {"/a", "/a/b", false},
        // A prefix of the text is not a parent.
        {"/a/bc", "/a/b", false},
        {"/a/b.c", "/a/b", false},
        {"/a/bc/d", "/a/b", false},
        // Trailing and repeated slashes name the same directory.
        {"/a/b/", "/a/b", false},
        {"/a/b", "/a/b/", false},
        {"/a/b/c", "/a/b/", true},
        {"/a/b/c/", "/a/b", true},
        {"/a//b///c", "/a/b", true},
        // A ".." that climbs out of the root is not below it, nor "." in its place.
        {"/a/b/../c", "/a/b", false},
        {"/a/b/c/..", "/a/b", false},
        {"/a/b/c/../d", "/a/b", true},
        {"/a/b/.", "/a/b", false},
        {"/a/b/./c", "/a/b", true},
        {"/a/x/../b/c", "/a/b", true},
        // The root of the file system holds every other rooted path.
        {"/a", "/", true},
        {"/", "/", false},
        // Relative paths, and the empty path, which is ".".
        {"a/b", "a", true},
        {"a", "a", false},
        {"../a", "a", false},
        {"a/b", "/a", false},
        {"/a/b", "a", false},
        {"a", ".", true},
        {"./a", ".", true},
        {"a", "", true},
        {".", ".", false},
        {"..", ".", false},
        {"../a", ".", false},
        {"/a", ".", false},
        {"", "", false},
        {"", "/a", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isStrictlyBelow(c.target, c.root), c.below) << c.target << " below " << c.root;
}

}  // namespace
}  // namespace zarnik::base::slashpath
