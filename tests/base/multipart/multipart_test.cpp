#include "base/multipart.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zarnik::base::multipart {
namespace {

TEST(MultipartEscape, QuotesBackslashesAndLineBreaksInOnePass) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain.txt", "plain.txt"},
        {"a\"b", "a\\\"b"},
        {"a\\b", "a\\\\b"},
        {"\\\"", "\\\\\\\""},
        {"x\r\ny", "x%0D%0Ay"},
        {"line\nContent-Type: text/html", "line%0AContent-Type: text/html"},
        {"%0A stays", "%0A stays"},
        {"tab\tand é", "tab\tand é"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(escapeValue(in), out) << in;
    EXPECT_EQ(formDisposition("operations"), "form-data; name=\"operations\"");
    EXPECT_EQ(formDisposition("0", "a \"b\".txt"), "form-data; name=\"0\"; filename=\"a \\\"b\\\".txt\"");
}

TEST(MultipartWriter, WritesTheFormByteForByte) {
    Writer w("BND");
    ASSERT_TRUE(w.writeField("operations", "{\"q\":1}"));
    ASSERT_TRUE(w.writeField("map", ""));
    ASSERT_TRUE(w.createFormFile("0", "evil\r\nX: y.bin"));
    ASSERT_TRUE(w.write("ab"));
    ASSERT_TRUE(w.write(std::string("\0\r\n", 3)));
    ASSERT_TRUE(w.createPart({{"Content-Disposition", formDisposition("logo.png", "logo.png")},
                              {"Content-Type", "image/png"}}));
    ASSERT_TRUE(w.write("PNG"));
    ASSERT_TRUE(w.close());
    EXPECT_EQ(w.contentType(), "multipart/form-data; boundary=BND");
    EXPECT_EQ(w.body(), std::string("--BND\r\n"
                                    "Content-Disposition: form-data; name=\"operations\"\r\n"
                                    "\r\n"
                                    "{\"q\":1}"
                                    "\r\n--BND\r\n"
                                    "Content-Disposition: form-data; name=\"map\"\r\n"
                                    "\r\n"
                                    "\r\n--BND\r\n"
                                    "Content-Disposition: form-data; name=\"0\"; filename=\"evil%0D%0AX: y.bin\"\r\n"
                                    "Content-Type: application/octet-stream\r\n"
                                    "\r\n"
                                    "ab") +
                            std::string("\0\r\n", 3) +
                            "\r\n--BND\r\n"
                            "Content-Disposition: form-data; name=\"logo.png\"; filename=\"logo.png\"\r\n"
                            "Content-Type: image/png\r\n"
                            "\r\n"
                            "PNG"
                            "\r\n--BND--\r\n");
}

TEST(MultipartWriter, RefusesWritesOutOfOrder) {
    Writer w("B");
    EXPECT_FALSE(w.write("x")) << "bytes before any part";
    ASSERT_TRUE(w.close());
    EXPECT_EQ(w.body(), "\r\n--B--\r\n");
    EXPECT_FALSE(w.writeField("late", "x"));
    EXPECT_FALSE(w.close());
}

TEST(MultipartBoundary, SixtyLowerHexDigitsNewEveryTime) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        auto w = Writer::create();
        ASSERT_TRUE(w) << w.error().message;
        const std::string& b = w->boundary();
        ASSERT_EQ(b.size(), 60u);
        EXPECT_EQ(b.find_first_not_of("0123456789abcdef"), std::string::npos) << b;
        seen.insert(b);
    }
    EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace zarnik::base::multipart
