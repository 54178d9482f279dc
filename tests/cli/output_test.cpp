#include "cli/output.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "support/cases.h"
#include "support/cli_harness.h"

namespace zarnik::cli {
namespace {

using zarnik::testing::runBinary;
using zarnik::testing::TempDir;

// Every single byte against the rule: C0 but tab and line feed, and DEL, are escaped; so are
// stray continuation bytes of the C1 range; a field escapes tab, line feed and carriage
// return as well. No member of the class can go missing.
TEST(VisibleText, EveryByte) {
    const char hex[] = "0123456789abcdef";
    for (int b = 0; b < 256; ++b) {
        const std::string in(1, static_cast<char>(b));
        const std::string escaped = std::string("\\x") + hex[b >> 4] + hex[b & 0xF];
        const bool control = (b < 0x20 && b != '\t' && b != '\n') || b == 0x7F || (b >= 0x80 && b <= 0x9F);
        EXPECT_EQ(visibleText(in), control ? escaped : in) << b;
        std::string field = control ? escaped : in;
        if (b == '\t') field = "\\t";
        if (b == '\n') field = "\\n";
        if (b == '\r') field = "\\r";
        EXPECT_EQ(visibleField(in), field) << b;
    }
}

TEST(VisibleText, CodePoints) {
    struct Case {
        std::string in, text, field;
    } cases[] = {
        {"N\x1b]0;x\x07", "N\\x1b]0;x\\x07", "N\\x1b]0;x\\x07"},
        {"a\tb\nc\r", "a\tb\nc\\x0d", "a\\tb\\nc\\r"},
        {"\xC2\x9B" "31m", "\\u009b31m", "\\u009b31m"},       // CSI as a code point
        {"\xC2\x80\xC2\x9F\xC2\xA0", "\\u0080\\u009f\xC2\xA0", "\\u0080\\u009f\xC2\xA0"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},  // continuation bytes in 0x80-0x9F stay
        {"\xC2", "\xC2", "\xC2"},
        {"\x7f", "\\x7f", "\\x7f"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(visibleText(c.in), c.text) << c.in;
        EXPECT_EQ(visibleField(c.in), c.field) << c.in;
    }
}

// Written through the stream buffer in pieces of every size, the text comes out as
// visibleText gives it whole: a sequence split between two writes is judged as one.
TEST(TerminalBuf, SplitWritesMatchTheWholeText) {
    const std::string text = "ok \xC2\x9B x\x1b y \xE2\x82\xAC \xC2\xA0 \x82 end\xC2";
    for (std::size_t piece = 1; piece <= text.size(); ++piece) {
        std::ostringstream dest;
        {
            TerminalBuf buf(dest.rdbuf());
            std::ostream out(&buf);
            for (std::size_t i = 0; i < text.size(); i += piece) out << text.substr(i, piece);
        }
        EXPECT_EQ(dest.str(), visibleText(text)) << piece;
    }
}

TEST(DescriptorOutBuf, KeepsTheFirstFailure) {
    const int fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    {
        DescriptorOutBuf buf(fd, false);
        std::ostream out(&buf);
        out << std::string(200000, 'x');
        EXPECT_FALSE(out.good());
        EXPECT_EQ(buf.error(), ENOSPC);
    }
    ::close(fd);
}

TEST(WriteOutFile, WritesWholeAndNamesTheFailure) {
    TempDir dir;
    const std::string path = dir.path() + "/out.txt";
    ASSERT_TRUE(writeOutFile(path, "abc"));
    EXPECT_EQ(::access(path.c_str(), R_OK), 0);
    auto missing = writeOutFile(dir.path() + "/no/such/out.txt", "abc");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "open " + dir.path() + "/no/such/out.txt: No such file or directory");
    auto full = writeOutFile("/dev/full", "abc");
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().message, "write /dev/full: No space left on device");
}

// Output that cannot be written fails the process, text and --json alike; nothing is
// reported as done.
TEST(Stdout, AFailedWriteIsAFailure) {
    struct Case {
        std::vector<std::string> args;
        std::string target, err;
    } cases[] = {
        {{"version"}, "/dev/full", "✗ write stdout: No space left on device\n"},
        {{"help"}, "/dev/full", "✗ write stdout: No space left on device\n"},
        {{"version"}, std::string(zarnik::testing::kClosedStdout), "✗ write stdout: Bad file descriptor\n"},
    };
    for (const Case& c : cases) {
        auto r = runBinary(c.args, "", c.target);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }
    auto ok = runBinary({"version"});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.err, "");
}

// A reader that closed the pipe ends the command quietly, with a status that is not 0.
TEST(Stdout, AClosedPipeEndsQuietly) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    auto r = runBinary({"help"}, "", "/dev/fd/" + std::to_string(fds[1]));
    ::close(fds[1]);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace zarnik::cli
