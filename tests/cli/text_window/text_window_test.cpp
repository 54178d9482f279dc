#include <gtest/gtest.h>

#include <string>

#include "cli/text_window.h"

namespace zarnik::cli {
namespace {

struct WindowCase {
    std::string text;
    long long offset, length;
    std::string window;
    std::size_t start, end, total;
    bool more;
};

TEST(CharWindow, CountsCharactersAndClamps) {
    const std::string s250(250, 'a');
    const WindowCase cases[] = {
        {s250, 0, 100, std::string(100, 'a'), 0, 100, 250, true},
        {s250, 200, 100, std::string(50, 'a'), 200, 250, 250, false},
        {s250, 999, 0, "", 250, 250, 250, false},
        {s250, -5, 0, s250, 0, 250, 250, false},
        {"h\u00e9llo w\u00f6rld", 1, 4, "\u00e9llo", 1, 5, 11, true},
        {std::string("a\xff") + "b", 1, 1, "\ufffd", 1, 2, 3, true},
        {"", 0, 10, "", 0, 0, 0, false},
    };
    for (const WindowCase& c : cases) {
        CharWindow w = charWindow(c.text, c.offset, c.length);
        EXPECT_EQ(w.text, c.window) << c.offset << "," << c.length;
        EXPECT_EQ(w.start, c.start);
        EXPECT_EQ(w.end, c.end);
        EXPECT_EQ(w.total, c.total);
        EXPECT_EQ(w.more, c.more);
    }
}

TEST(WindowNote, NamesTheNextOffsetOrCompletion) {
    EXPECT_EQ(windowNote(0, 100, 250, true),
              "[chars 0-100 of 250 \u2014 next: --offset 100 \u2014 looking for one spot? use --grep '<text>' --context 5 "
              "instead of walking]");
    EXPECT_EQ(windowNote(250, 250, 250, false), "[chars 250-250 of 250 \u2014 complete]");
}

}  // namespace
}  // namespace zarnik::cli
