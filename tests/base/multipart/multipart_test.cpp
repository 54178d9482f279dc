/*
 * Tests of the multipart form writer and its header escaping. escapeValue and formDisposition are
 * checked against a rule for every byte. A Writer is driven through fields, file parts, raw bytes
 * and close, and its body is compared byte for byte. appendFrom is fed from a pipe filled by a
 * second thread, under several size hints and limits. Writer::create is checked for random
 * boundaries of fixed form. A Writer's calls have an order: a part must be started before bytes go
 * in, and nothing is accepted after close.
 */
#include "base/multipart.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <set>
#include <string>
#include <thread>

namespace zarnik::base::multipart {
namespace {

// Backslash and quote get a backslash in front, while CR and LF become percent codes; text already
// reading "%0A", a tab and non-ASCII bytes pass through unchanged, and an empty value stays empty.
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
    // The file name's quotes are escaped inside its own quoted filename parameter, while the name
    // parameter comes first.
    EXPECT_EQ(formDisposition("0", "a \"b\".txt"), "form-data; name=\"0\"; filename=\"a \\\"b\\\".txt\"");
}

// Every byte, alone and between others, in a name and in a file name: exactly backslash,
// quote, CR and LF change, so no member of the table can go missing and no other byte can
// be caught by it.
TEST(MultipartEscape, EveryByteAgainstTheRule) {
    // All 256 byte values are tried; bytes 128-255 become negative chars where char is signed, so
    // the rule must hold for those too.
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        std::string want(1, c);
        if (c == '\\') want = "\\\\";
        if (c == '"') want = "\\\"";
        if (c == '\r') want = "%0D";
        if (c == '\n') want = "%0A";
        SCOPED_TRACE(b);
        EXPECT_EQ(escapeValue(std::string(1, c)), want);
        // Surrounding the byte with other characters checks that the escaping does not depend on
        // where the byte sits.
        EXPECT_EQ(escapeValue("a" + std::string(1, c) + "b"), "a" + want + "b");
        EXPECT_EQ(formDisposition(std::string(1, c), "f" + std::string(1, c)),
                  "form-data; name=\"" + want + "\"; filename=\"f" + want + "\"");
    }
}

// Each part opens with "--BND\r\n", then its headers and a blank line; the next delimiter is
// preceded by "\r\n". A part made by createFormFile also gets Content-Type
// application/octet-stream and a file name whose CR LF became %0D%0A.
TEST(MultipartWriter, WritesTheFormByteForByte) {
    Writer w("BND");
    ASSERT_TRUE(w.writeField("operations", "{\"q\":1}"));
    ASSERT_TRUE(w.writeField("map", ""));
    ASSERT_TRUE(w.createFormFile("0", "evil\r\nX: y.bin"));
    ASSERT_TRUE(w.write("ab"));
    // The explicit length keeps the leading NUL, so the body must carry NUL, CR and LF through
    // unchanged.
    ASSERT_TRUE(w.write(std::string("\0\r\n", 3)));
    // createPart writes headers given by the caller, in the order listed.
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

// A write before any part fails and leaves the body empty, close with no parts still emits only
// the closing delimiter, and after close both a new field and a second close fail.
TEST(MultipartWriter, RefusesWritesOutOfOrder) {
    Writer w("B");
    EXPECT_FALSE(w.write("x")) << "bytes before any part";
    ASSERT_TRUE(w.close());
    EXPECT_EQ(w.body(), "\r\n--B--\r\n");
    EXPECT_FALSE(w.writeField("late", "x"));
    EXPECT_FALSE(w.close());
}

// The bytes of a pipe, written by a thread of their own while the writer reads.
int pipeOf(const std::string& bytes, std::thread& writer) {
    int fds[2];
    // On pipe failure -1 is returned and no thread is started, so the caller must check before
    // joining.
    if (::pipe(fds) != 0) return -1;
    // A pipe holds only a limited number of bytes, so 300000 written from this thread before any
    // read would block; the lambda takes its own copy of the bytes.
    writer = std::thread([fd = fds[1], bytes] {
        std::size_t off = 0;
        while (off < bytes.size()) {
            ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
            // Stops on error, e.g. when the reader has closed its end early and the write fails
            // with SIGPIPE ignored.
            if (n <= 0) break;
            off += std::size_t(n);
        }
        ::close(fd);
    });
    return fds[0];
}

TEST(MultipartWriter, AppendsADescriptorsBytesWhateverTheHint) {
    // A read that stops at the limit leaves the feeder writing into a closed pipe.
    std::signal(SIGPIPE, SIG_IGN);
    std::string bytes;
    // Bytes cycle through all 256 values, so any lost or reordered chunk changes the content.
    for (int i = 0; i < 300000; ++i) bytes += char(i * 7 % 256);
    struct Case {
        std::string name;
        std::size_t hint;
        std::size_t limit;
        bool fits;
    };
    const Case cases[] = {
        {"exact hint", bytes.size(), bytes.size(), true},
        {"no hint: grows", 0, 1 << 20, true},
        {"hint too small", 1000, 1 << 20, true},
        {"hint too large", 5 << 20, 1 << 20, true},
        {"one byte over the limit", bytes.size(), bytes.size() - 1, false},
        {"far over the limit, no hint", 0, 4096, false},
        {"over the limit while the body doubles", 0, 100000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Writer w("B");
        ASSERT_TRUE(w.createFormFile("0", "f"));
        const std::string before = w.body();
        std::thread feeder;
        int fd = pipeOf(bytes, feeder);
        ASSERT_GE(fd, 0);
        // hint is only a size guess; limit bounds how many bytes may be appended.
        auto got = w.appendFrom(fd, c.hint, c.limit);
        // What the writer left in the pipe: nothing, or all past the first limit + 1 bytes.
        std::size_t rest = 0;
        char buf[4096];
        // Draining the pipe lets the feeder finish its writes, so join below returns.
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) rest += std::size_t(n);
        ::close(fd);
        feeder.join();
        if (c.fits) {
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, bytes.size());
            EXPECT_TRUE(w.body() == before + bytes);
            ASSERT_TRUE(w.close());
            EXPECT_TRUE(w.body().ends_with(bytes + "\r\n--B--\r\n"));
            EXPECT_EQ(rest, 0u);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().kind, ReadFailure::kTooLarge);
            // The writer is expected to read limit + 1 bytes to see the limit passed: with limit
            // 4096, 4097 are taken and 295903 remain.
            EXPECT_EQ(rest, bytes.size() - (c.limit + 1));
            EXPECT_EQ(w.body(), before) << "the body is as it was";
        }
    }

    Writer w("B");
    ASSERT_TRUE(w.createFormFile("0", "f"));
    const std::string before = w.body();
    // A read on a directory descriptor fails with EISDIR, which should come back as kSystem
    // carrying that errno.
    int dir = ::open(".", O_RDONLY);
    auto failed = w.appendFrom(dir, 0, 100);
    ::close(dir);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, ReadFailure::kSystem);
    EXPECT_EQ(failed.error().error, EISDIR);
    EXPECT_EQ(w.body(), before);
    Writer unstarted("B");
    EXPECT_FALSE(unstarted.appendFrom(0, 0, 100)) << "bytes before any part";
}

// Fifty writers from create must each get 60 lowercase hex digits, and the set's size shows that
// no two were the same.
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
