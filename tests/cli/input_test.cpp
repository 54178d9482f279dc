#include "cli/input.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>

#include <fmt/format.h>

#include "support/cases.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"

namespace zarnik::cli {
namespace {

using zarnik::testing::Appended;
using zarnik::testing::CommandCase;
using zarnik::testing::runCommandCases;
using zarnik::testing::withEnv;
using zarnik::testing::RunOptions;
using zarnik::testing::TempDir;
using zarnik::testing::TestContext;
using zarnik::testing::withStdin;

TEST(StdinMarkers, OnlyTheFourExactTexts) {
    for (const char* m : {"-", "/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"}) EXPECT_TRUE(mediaStdinAlias(m)) << m;
    for (const char* m : {" -", "- ", "/dev/stdin/", "/DEV/STDIN", "--", "", "/dev/fd/1"})
        EXPECT_FALSE(mediaStdinAlias(m)) << m;
}

TEST(ReadFlowSource, MarkersReadStdinAndPathsReadFiles) {
    TempDir dir;
    std::string file = dir.write("flow.json", "{\"version\":2}");
    for (const char* m : {"-", "/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"}) {
        TestContext t("from stdin");
        auto got = readFlowSource(t.ctx(), m);
        ASSERT_TRUE(got) << m;
        EXPECT_EQ(*got, "from stdin");
    }
    TestContext t("unused");
    auto got = readFlowSource(t.ctx(), file);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "{\"version\":2}");

    auto missing = readFlowSource(t.ctx(), dir.path() + "/nope.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "open " + dir.path() + "/nope.json: No such file or directory");

    // A directory is an error, not an empty document.
    auto directory = readFlowSource(t.ctx(), dir.path());
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().message, "read " + dir.path() + ": is a directory");

    // " -" is a file name.
    EXPECT_FALSE(readFlowSource(t.ctx(), " -"));
}

TEST(ReadEntityPayload, OnlyDashIsStdin) {
    TempDir dir;
    TestContext t("{\"a\":1}");
    auto got = readEntityPayload(t.ctx(), "-");
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "{\"a\":1}");
    auto file = readEntityPayload(t.ctx(), dir.write("x.json", "[1]"));
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, "[1]");
}

// Every command that sends the user's JSON as written refuses a payload that is not UTF-8
// before any request, naming where it came from and the offset of the first bad byte.
TEST(ReadEntityPayload, ABodyThatIsNotUtf8IsRefusedBeforeAnyRequest) {
    TempDir dir;
    const std::string bad = "{\"a\":\"\xff\"}";
    const std::string file = dir.write("bad.json", bad);
    const std::string fileLine = "\u2717 " + file + " is not valid UTF-8 (byte offset 6)\n";
    const std::string stdinLine = "\u2717 stdin is not valid UTF-8 (byte offset 6)\n";
    const auto refused = [&](std::vector<std::string> args, bool fromStdin) {
        return CommandCase{.args = std::move(args),
                           .status = 1,
                           .err = fromStdin ? stdinLine : fileLine,
                           .options = fromStdin ? withStdin(bad) : RunOptions{}};
    };
    const CommandCase cases[] = {
        refused({"entity", "create", "post", file}, false),
        refused({"entity", "create", "post", "-"}, true),
        refused({"entity", "update", "post", "7", "--data", file}, false),
        refused({"entity", "create-batch", "post", "-"}, true),
        refused({"entity", "update-batch", "post", file}, false),
        refused({"query", "save", file}, false),
        refused({"query", "save", "-"}, true),
        refused({"route", "save", file}, false),
        refused({"entity", "restore", "post", file}, false),
        refused({"entity", "restore-batch", "post", "-"}, true),
        refused({"entity", "create-type", "--from", file}, false),
        refused({"entity", "restore-type", "post", "-"}, true),
    };
    runCommandCases(cases);
    // Valid UTF-8 of every length passes; a lone continuation byte or a cut sequence does not.
    for (std::string_view good : {"", "caf\xc3\xa9", "\xe2\x82\xac\xf0\x9f\x98\x80"})
        EXPECT_TRUE(checkPayloadUTF8(good, "x")) << good;
    auto cut = checkPayloadUTF8("ab\xe2\x82", "x");
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().message, "x is not valid UTF-8 (byte offset 2)");
    auto lone = checkPayloadUTF8("\x80", "x");
    ASSERT_FALSE(lone);
    EXPECT_EQ(lone.error().message, "x is not valid UTF-8 (byte offset 0)");
    // Long runs of ASCII are stepped over a word at a time: a bad byte is found wherever it
    // stands in or after one, and text after a run is still decoded.
    for (const auto& [text, offset] : std::vector<std::pair<std::string, std::size_t>>{
             {std::string(13, 'a') + "\xff", 13},
             {std::string(16, 'a') + "\xc3\xa9" + std::string(9, 'a') + "\x80", 27},
             {std::string(8, 'a') + "\xe2\x82" + std::string(8, 'a'), 8}}) {
        auto bad = checkPayloadUTF8(text, "x");
        ASSERT_FALSE(bad) << text;
        EXPECT_EQ(bad.error().message, fmt::format("x is not valid UTF-8 (byte offset {})", offset));
    }
    EXPECT_TRUE(checkPayloadUTF8(std::string(16, 'a') + "\xc3\xa9" + std::string(7, 'a'), "x"));
}

// A payload file that begins with a byte order mark is refused by every reader of one, before
// any request, with a message that says what to do: no JSON reader takes the mark, and a
// query file would be saved with it.
TEST(PayloadFiles, AByteOrderMarkIsRefusedBeforeAnyRequest) {
    TempDir dir;
    const std::string bom = "\xEF\xBB\xBF";
    const std::string entity = dir.write("row.json", bom + R"({"title":"x"})");
    const std::string entry = dir.write("hero.json", bom + R"({"name":"hero","query":"{ a }"})");
    const std::string bare = dir.write("bare.graphql", bom + "{ a }");
    const std::string flow = dir.write("flow.json", bom + R"({"version":2,"nodes":[],"edges":[]})");
    const std::string answers = dir.write("answers.json", bom + "{}");
    const std::string where = dir.write("where.json", bom + R"({"a":1})");
    TempDir library;
    library.write("a.graphql", "{ a }");
    const std::string libraryEntry = library.write("b.json", bom + R"({"name":"b","query":"{ b }"})");
    const auto line = [](const std::string& source) {
        return "\u2717 " + source + ": the file begins with a byte order mark (U+FEFF); save it without one\n";
    };
    const auto refused = [](std::vector<std::string> args, int status, std::string err, RunOptions options = {}) {
        return CommandCase{.args = std::move(args), .status = status, .err = std::move(err), .options = std::move(options)};
    };
    const CommandCase cases[] = {
        refused({"entity", "create", "post", entity}, 1, line(entity)),
        refused({"entity", "create", "post", "-"}, 1, line("stdin"), withStdin(bom + "{}")),
        refused({"entity", "update-batch", "post", entity}, 1, line(entity)),
        refused({"query", "save", entry}, 1, line(entry)),
        refused({"query", "save", bare, "--name", "hero"}, 1, line(bare)),
        // A batch entry file is refused, not saved as a bare query named after the file.
        refused({"query", "save-batch", entry}, 1, line(entry)),
        refused({"query", "save-batch", library.path()}, 1, line(libraryEntry)),
        refused({"route", "save", entity}, 1, line(entity)),
        refused({"save", flow, "--slug", "s"}, 1, line(flow)),
        refused({"dryrun", flow}, 1, line(flow)),
        {.args = {"validate", flow}, .status = 1, .err = line(flow), .appended = Appended::Nothing},
        {.args = {"validate", "-"}, .status = 1, .err = line("stdin"), .options = withStdin(bom + "{}"),
         .appended = Appended::Nothing},
        refused({"entity", "restore", "post", entity}, 1, line(entity)),
        refused({"entity", "create-type", "--from", entity}, 1, line(entity)),
        refused({"wizard", "install", "w", "--flow", "f", "--answers", answers}, 2,
                "\u2717 --answers: " + line(answers).substr(4)),
        refused({"entity", "items", "post", "--where", "@" + where}, 2, "\u2717 --where: " + line(where).substr(4)),
    };
    runCommandCases(cases);
}

// A word of the command line that is sent as text (a positional, a flag value) and is not
// UTF-8 is refused before any request, naming the word and the offset: the frame checks
// every word that the leaf does not declare a local path.
TEST(CommandLineText, AWordThatIsNotUtf8IsRefusedBeforeAnyRequest) {
    const auto refused = [](std::vector<std::string> args, std::string err) {
        return CommandCase{.args = std::move(args), .status = 2, .err = std::move(err)};
    };
    const CommandCase cases[] = {
        refused({"entity", "restore", "post", "{\"a\":\"\xff\"}"},
                "zarnik entity restore: argument 2 is not valid UTF-8 (byte offset 6)\n"),
        refused({"secret", "set", "smtp", "--value", "ab\xff"}, "zarnik secret set: --value is not valid UTF-8 (byte offset 2)\n"),
        refused({"webhook", "delete", "9\xc0\xaf"}, "zarnik webhook delete: argument 1 is not valid UTF-8 (byte offset 1)\n"),
        refused({"secret", "delete", "\xe2\x82"}, "zarnik secret delete: argument 1 is not valid UTF-8 (byte offset 0)\n"),
        // The key is a word sent too, in its header; so is the environment's.
        {.args = {"secret", "delete", "smtp", "--key", "vmr_\xff"}, .status = 2,
         .err = "zarnik secret delete: --key is not valid UTF-8 (byte offset 4)\n", .appended = Appended::Url},
        {.args = {"media", "list"}, .status = 2,
         .err = "zarnik media list: VELMORA_APIKEY is not valid UTF-8 (byte offset 5)\n",
         .options = withEnv({{"VELMORA_APIKEY", "vmr_k\xc0\xaf"}}), .appended = Appended::Url},
        // A key of blanks would go out as no header at all: it is a missing key, and the
        // environment does not stand in for the blank flag.
        {.args = {"secret", "delete", "smtp", "--key", "   "}, .status = 2,
         .err = "zarnik secret delete: --key is required (or export VELMORA_APIKEY)\n",
         .options = withEnv({{"VELMORA_APIKEY", "vmr_env"}}), .appended = Appended::Url},
        {.args = {"media", "list"}, .status = 2, .err = "zarnik media list: --key is required (or export VELMORA_APIKEY)\n",
         .options = withEnv({{"VELMORA_APIKEY", " \t "}}), .appended = Appended::Url},
    };
    runCommandCases(cases);
}

TEST(LoadWhereArg, InlineFileAndErrors) {
    TempDir dir;
    std::string padded = dir.write("where.json", "  \n {\"status\":\"open\"} \n");
    // Well-formed, but nested past the reader's limit.
    const std::string deep = std::string(1001, '[') + std::string(1001, ']');
    const std::string deepFile = dir.write("deep.json", deep);
    struct Case {
        std::string raw;
        std::optional<std::string> value;  // compact JSON of the value, nullopt for no value
        std::string error;
    };
    const std::string longBad(200, 'x');
    const Case cases[] = {
        {"   ", std::nullopt, ""},
        {"", std::nullopt, ""},
        {"@", std::nullopt, "--where @<file>: the file path is empty"},
        {"@   ", std::nullopt, "--where @<file>: the file path is empty"},
        {"@" + padded, "{\"status\":\"open\"}", ""},
        {" @ " + padded + " ", "{\"status\":\"open\"}", ""},
        {"{\"a\":", std::nullopt, "--where is not valid JSON: {\"a\":"},
        {longBad, std::nullopt, "--where is not valid JSON: " + std::string(120, 'x') + "\u2026"},
        {deep, std::nullopt, "--where is nested deeper than 1000 levels: " + std::string(120, '[') + "\u2026"},
        {"@" + deepFile, std::nullopt, "--where is nested deeper than 1000 levels: " + std::string(120, '[') + "\u2026"},
        {deep + "x", std::nullopt, "--where is not valid JSON: " + std::string(120, '[') + "\u2026"},
        {"42", "42", ""},
        {"\"s\"", "\"s\"", ""},
        {"null", "null", ""},
        {"{\"n\": 12345678901234567890}", "{\"n\":12345678901234567890}", ""},
        // As written: key order, number spellings and digits beyond 64 bits are kept.
        {R"({ "z": 1.50, "a": [1e3, -0, 123456789012345678901234567890] })",
         R"({"z":1.50,"a":[1e3,-0,123456789012345678901234567890]})", ""},
    };
    for (const auto& c : cases) {
        auto got = loadWhereArg(c.raw);
        if (!c.error.empty()) {
            ASSERT_FALSE(got) << c.raw;
            EXPECT_EQ(got.error().message, c.error);
            continue;
        }
        ASSERT_TRUE(got) << c.raw << ": " << got.error().message;
        if (!c.value) {
            EXPECT_FALSE(got->has_value()) << c.raw;
        } else {
            ASSERT_TRUE(got->has_value()) << c.raw;
            EXPECT_EQ(**got, *c.value);
        }
    }
    auto missing = loadWhereArg("@" + dir.path() + "/none.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "--where: open " + dir.path() + "/none.json: No such file or directory");
}

// A stream buffer whose reads fail after `good` bytes, as a disk or a device can.
class FailingBuf : public std::streambuf {
public:
    explicit FailingBuf(std::string good) : good_(std::move(good)) {
        setg(good_.data(), good_.data(), good_.data() + good_.size());
    }

protected:
    int_type underflow() override { throw std::ios_base::failure("Input/output error"); }

private:
    std::string good_;
};

TEST(Readers, AFailedReadIsAnErrorNeverAnException) {
    // Midway through a stream.
    FailingBuf buf("{\"nodes\": [");
    std::istream in(&buf);
    auto got = readStream(in, "standard input");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "read standard input: Input/output error");

    // A descriptor on a directory fails on read (EISDIR) on every Linux file system.
    TempDir dir;
    int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    auto fromDir = readDescriptor(fd, "d");
    ::close(fd);
    ASSERT_FALSE(fromDir);
    EXPECT_EQ(fromDir.error().message, "read d: Is a directory");

    // A descriptor buffer keeps the system's cause for the stream reader.
    fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    DescriptorBuf fdBuf(fd);
    std::istream fdIn(&fdBuf);
    auto viaStream = readStream(fdIn, "standard input");
    ::close(fd);
    ASSERT_FALSE(viaStream);
    EXPECT_EQ(viaStream.error().message, "read standard input: Is a directory");

    // A closed descriptor.
    auto closed = readDescriptor(fd, "standard input");
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().message, "read standard input: Bad file descriptor");

    // Where the system has it, a file that opens and then fails on its first read.
    if (::access("/proc/self/mem", R_OK) == 0) {
        auto mem = readFile("/proc/self/mem");
        ASSERT_FALSE(mem);
        EXPECT_EQ(mem.error().message, "read /proc/self/mem: Input/output error");
    }
}

TEST(Readers, InputPastTheLimitIsAnError) {
    TempDir dir;
    const std::string path = dir.write("big", std::string(100, 'x'));
    for (std::size_t hint : {0, 100, 10}) {
        int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        auto got = readDescriptor(fd, "big", 99, hint);
        ::close(fd);
        ASSERT_FALSE(got) << hint;
        EXPECT_EQ(got.error().message, "read big: larger than 99 bytes");
        fd = ::open(path.c_str(), O_RDONLY);
        auto exact = readDescriptor(fd, "big", 100, hint);
        ::close(fd);
        ASSERT_TRUE(exact) << hint;
        EXPECT_EQ(*exact, std::string(100, 'x'));
    }
    std::istringstream in(std::string(100, 'y'));
    auto got = readStream(in, "standard input", 99);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "read standard input: larger than 99 bytes");

    // An endless device ends at the limit, not in an allocation failure.
    int fd = ::open("/dev/zero", O_RDONLY);
    ASSERT_GE(fd, 0);
    auto zero = readDescriptor(fd, "/dev/zero", 1 << 20);
    ::close(fd);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().message, "read /dev/zero: larger than 1048576 bytes");
}

TEST(Readers, LargeFilesReadWhole) {
    TempDir dir;
    std::string content;
    for (int i = 0; i < 300000; ++i) content += static_cast<char>('a' + i % 26);
    auto got = readFile(dir.write("large", content));
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, content);
    auto empty = readFile(dir.write("empty", ""));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, "");
}

// Every command that reads a document reports a failed read as a read error and 1.
TEST(Readers, CommandsReportAFailedReadOfAFile) {
    if (::access("/proc/self/mem", R_OK) != 0) GTEST_SKIP() << "no /proc/self/mem here";
    TempDir dir;
    const std::string flow = dir.write("flow.json", R"({"version":2,"nodes":[],"edges":[]})");
    const std::string cause = "read /proc/self/mem: Input/output error\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<std::string> endpoint = {"--url", "http://127.0.0.1:9/", "--key", "k"};
    const Case cases[] = {
        {{"validate", "/proc/self/mem"}, "✗ read flow file: " + cause},
        {{"dryrun", "/proc/self/mem"}, "✗ " + cause},
        {{"dryrun", flow, "--context", "/proc/self/mem"}, "✗ read context file: " + cause},
        {{"save", "/proc/self/mem", "--slug", "s"}, "✗ " + cause},
        {{"route", "save", "/proc/self/mem"}, "✗ " + cause},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        if (args[0] != "validate") args.insert(args.end(), endpoint.begin(), endpoint.end());
        auto r = zarnik::testing::runZarnik(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
        EXPECT_EQ(r.err, c.err) << args[0];
    }
}

// The built program with its standard input a directory or closed: the read error, not an
// empty document.
TEST(Readers, AFailedReadOfStandardInputIsReported) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        bool closeStdin;
        std::string err;
    };
    const Case cases[] = {
        {{"validate", "-"}, false, "✗ read flow file: read standard input: Is a directory\n"},
        {{"validate", "-"}, true, "✗ read flow file: read standard input: Bad file descriptor\n"},
        {{"route", "save", "-", "--key", "k"}, false, "✗ read standard input: Is a directory\n"},
    };
    for (const Case& c : cases) {
        const std::string outPath = dir.path() + "/out", errPath = dir.path() + "/err";
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (c.closeStdin) {
                ::close(0);
            } else {
                int in = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
                ::dup2(in, 0);
            }
            ::dup2(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
            ::dup2(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
            std::vector<char*> argv{const_cast<char*>(ZARNIK_BINARY)};
            for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(ZARNIK_BINARY, argv.data());
            ::_exit(127);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << c.args[0];
        EXPECT_EQ(WEXITSTATUS(status), 1) << c.args[0];
        auto out = readFile(outPath);
        auto err = readFile(errPath);
        ASSERT_TRUE(out && err);
        EXPECT_EQ(*out, "");
        EXPECT_EQ(*err, c.err);
    }
}

TEST(SanitizeFields, KeepsAsciiIdentifiersInOrder) {
    EXPECT_EQ(sanitizeFields(" title ,2x,a-b,_id,,\u00dcnder,title"),
              (std::vector<std::string>{"title", "_id", "title"}));
    EXPECT_TRUE(sanitizeFields("").empty());
    EXPECT_TRUE(sanitizeFields(",, ,9").empty());
    EXPECT_EQ(sanitizeFields("a1,B_2"), (std::vector<std::string>{"a1", "B_2"}));
}

TEST(ConfirmDestructive, AnswersAndAborts) {
    struct Case {
        std::string stdinText;
        bool want;
        std::string err;
    };
    const Case cases[] = {
        {"Y\n", true, ""},
        {" yes \n", true, ""},
        {"yes", true, ""},  // end of input without a line feed still answers
        {"YES\nmore", true, ""},
        {"\n", false, "✗ aborted \u2014 nothing changed\n"},
        {"no\n", false, "✗ aborted \u2014 nothing changed\n"},
        {"yess\n", false, "✗ aborted \u2014 nothing changed\n"},
        {"", false, "\n✗ aborted: no confirmation (non-interactive stdin \u2014 pass --yes to skip)\n"},
        {"   ", false, "\n✗ aborted: no confirmation (non-interactive stdin \u2014 pass --yes to skip)\n"},
    };
    for (const auto& c : cases) {
        TestContext t(c.stdinText);
        EXPECT_EQ(confirmDestructive(t.ctx(), "Delete? [y/N] "), c.want) << c.stdinText;
        EXPECT_EQ(t.out(), "Delete? [y/N] ");
        EXPECT_EQ(t.err(), c.err) << c.stdinText;
    }
}

TEST(Truncate, ExactLengthStaysWhole) {
    EXPECT_EQ(truncate("abcde", 5), "abcde");
    EXPECT_EQ(truncate("abcdef", 5), "abcde\u2026");
    EXPECT_EQ(truncate("\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9\u2026");
}

}  // namespace
}  // namespace zarnik::cli
