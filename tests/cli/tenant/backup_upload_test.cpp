/*
 * Tests the tenant backup commands that take a local archive with `--file`: `backup inspect` and
 * `backup restore` against a FakePlatform that records each request. They check the exact
 * multipart upload, the output and exit codes, and the prompt flow that inspects before restoring.
 * They also check the size cap applied by readBackupArchive, both for files whose size is known up
 * front and for a pipe read to its end. Each case runs the CLI through runZarnik and then counts
 * or inspects the recorded requests.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/tenant/backup_upload.h"
#include "support/cases.h"

namespace zarnik::cli::tenant {
namespace {

using zarnik::testing::FakePlatform;
using zarnik::testing::operations;
using zarnik::testing::parsed;
using zarnik::testing::RecordedRequest;
using zarnik::testing::runZarnik;
using zarnik::testing::TempDir;
using zarnik::testing::withEndpoint;
using zarnik::testing::withStdin;

// The (pointer, 9) constructor keeps the embedded zero bytes, which a plain C-string literal would
// cut off. A 5000-byte run, a quote and a backslash follow, and expectArchiveUpload compares the
// whole string, so any byte dropped or changed in transit fails.
const std::string kUploadArchive = std::string("\x1f\x8b\x08\x00\x00\r\n--", 9) + std::string(5000, '\xfe') + "\"end\\";
const char kContentsReply[] =
    R"({"data":{"inspectBackupUpload":{"version":2,"createdAt":"t","flows":["contact"]}}})";
const char kUploadSummary[] =
    "archive v2, taken t\n  types: (none)\n  flows:  contact\n  site:   (no site section in the archive)\n";

// Shared check for every archive upload. There must be exactly three parts, in order: operations,
// map, then the file as part "0". Only the variables JSON differs between inspect and restore.
void expectArchiveUpload(const RecordedRequest& r, const std::string& fileName, const std::string& variables) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/cms/graphql");
    EXPECT_EQ(r.header("X-API-Key"), "vmr_k");
    // rfind(prefix, 0) == 0 is a starts-with test. value_or("") turns a missing header into a
    // plain mismatch instead of a bad optional access.
    EXPECT_EQ(r.header("Content-Type").value_or("").rfind("multipart/form-data; boundary=", 0), 0u);
    ASSERT_EQ(r.parts.size(), 3u);
    EXPECT_EQ(r.parts[0].name, "operations");
    EXPECT_EQ(r.parts[1].name, "map");
    // The map binds part "0" to variables.file, which is why the variables JSON always carries
    // "file":null.
    EXPECT_EQ(r.parts[1].bytes, R"({"0":["variables.file"]})");
    EXPECT_EQ(r.parts[2].name, "0");
    EXPECT_EQ(r.parts[2].filename, fileName);
    EXPECT_EQ(r.parts[2].contentType, "application/octet-stream");
    EXPECT_EQ(r.parts[2].bytes, kUploadArchive);
    EXPECT_EQ(r.variables, parsed(variables));
}

TEST(BackupInspectFile, UploadsTheArchiveByteForByte) {
    TempDir dir;
    const std::string path = dir.write("nightly.tar.gz", kUploadArchive);
    FakePlatform api;
    api.on("InspectBackupUpload", kContentsReply);
    // No --yes or scope is needed here: inspect sends a single mutation and prints the decoded
    // summary to stdout.
    auto r = runZarnik(withEndpoint(api, {"backup", "inspect", "--file", path}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kUploadSummary);
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    expectArchiveUpload(reqs[0], "nightly.tar.gz", R"({"file":null})");
    EXPECT_EQ(reqs[0].json["query"].get<std::string>().rfind(
                  "mutation InspectBackupUpload($file: Upload!) {\n  inspectBackupUpload(file: $file) {", 0),
              0u);
}

// A backslash in a local file name stays part of the name for both commands. The filename field
// holds the single backslash, while the raw Content-Disposition header shows it doubled.
TEST(BackupInspectFile, BackslashIsPartOfTheLocalFileName) {
    TempDir dir;
    const std::string path = dir.write("a\\b.tar.gz", kUploadArchive);
    const char kRestored[] = R"({"data":{"restoreBackupUpload":{"success":true}}})";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"backup", "inspect", "--file", path},
          std::vector<std::string>{"backup", "restore", "--file", path, "--yes"}}) {
        SCOPED_TRACE(args[1]);
        FakePlatform api;
        api.on("InspectBackupUpload", kContentsReply);
        api.on("RestoreBackupUpload", kRestored);
        auto r = runZarnik(withEndpoint(api, args));
        EXPECT_EQ(r.status, 0) << r.err;
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), 1u);
        ASSERT_EQ(reqs[0].parts.size(), 3u);
        EXPECT_EQ(reqs[0].parts[2].filename, "a\\b.tar.gz");
        std::string disposition;
        for (const auto& [name, value] : reqs[0].parts[2].headers)
            if (name == "Content-Disposition") disposition = value;
        EXPECT_EQ(disposition, R"(form-data; name="0"; filename="a\\b.tar.gz")");
    }
}

// Exit status 2 marks conflicting arguments and 1 marks failures at run time. The id-with-file and
// missing-file cases stop before any request, while the GraphQL error and null-data cases fail
// only after one upload.
TEST(BackupInspectFile, Refusals) {
    TempDir dir;
    const std::string path = dir.write("a.tar.gz", kUploadArchive);
    const zarnik::testing::CommandCase cases[] = {
        {.label = "id and file", .args = {"backup", "inspect", "b7", "--file", path},
         .operation = "InspectBackupUpload", .reply = kContentsReply, .status = 2,
         .err = "zarnik backup inspect: pass an id OR --file, not both\n", .requests = 0},
        {.label = "missing file", .args = {"backup", "inspect", "--file", dir.path() + "/none.tar.gz"},
         .operation = "InspectBackupUpload", .reply = kContentsReply, .status = 1,
         .err = "✗ read " + dir.path() + "/none.tar.gz: No such file or directory\n", .requests = 0},
        {.label = "GraphQL error", .args = {"backup", "inspect", "--file", path}, .operation = "InspectBackupUpload",
         .reply = R"({"errors":[{"message":"not a backup archive"}]})", .status = 1,
         .err = "✗ GraphQL error: not a backup archive\n", .variables = R"({"file":null})", .requests = 1},
        {.label = "no data", .args = {"backup", "inspect", "--file", path}, .operation = "InspectBackupUpload",
         .reply = R"({"data":null})", .status = 1, .err = "✗ decode contents: the reply carried no data\n",
         .variables = R"({"file":null})", .requests = 1},
    };
    zarnik::testing::runCommandCases(cases);
    // The 413 case sits outside the table because it needs a Reply with a non-200 status. The
    // message is built from the status and the body's "error" field.
    FakePlatform refusing;
    refusing.on("InspectBackupUpload", zarnik::testing::Reply{.status = 413, .body = R"({"error":"TOO_LARGE"})"});
    auto r = runZarnik(withEndpoint(refusing, {"backup", "inspect", "--file", path}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "✗ HTTP 413: TOO_LARGE\n");
}

// Without --yes, restore first uploads the archive to inspect it, prints that summary to stderr
// and prompts on stdout. Only after "y" does it upload the archive again with the scope. With
// --yes it uploads once, with "scope":null.
TEST(BackupRestoreFile, PreviewUploadsTwiceAndYesOnce) {
    TempDir dir;
    // The archive lives in a subdirectory, but only its base name, "site.tar.gz", is sent as the
    // filename.
    const std::string path = dir.write("sub/site.tar.gz", kUploadArchive);
    const char restored[] =
        R"({"data":{"restoreBackupUpload":{"success":true,"entitiesRestored":9,"backupId":"b12"}}})";
    const std::string done =
        "✓ restored: types 0, entities 9, users 0, settings 0, site no, flows 0\n  archive registered as backup b12\n";

    FakePlatform api;
    api.on("InspectBackupUpload", kContentsReply);
    api.on("RestoreBackupUpload", restored);
    auto asked = runZarnik(withEndpoint(api, {"backup", "restore", "--file", path, "--flows", "contact"}),
                           withStdin("y\n"));
    EXPECT_EQ(asked.status, 0) << asked.err;
    EXPECT_EQ(asked.out, "\nSelective restore from file " + path +
                             " — ONLY {flows: contact} is replaced, everything else stays. Type y to continue: " + done);
    EXPECT_EQ(asked.err, kUploadSummary);
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].operationName, "InspectBackupUpload");
    expectArchiveUpload(reqs[0], "site.tar.gz", R"({"file":null})");
    EXPECT_EQ(reqs[1].operationName, "RestoreBackupUpload");
    expectArchiveUpload(reqs[1], "site.tar.gz", R"({"file":null,"scope":{"flows":["contact"]}})");

    FakePlatform once;
    once.on("RestoreBackupUpload", restored);
    auto yes = runZarnik(withEndpoint(once, {"backup", "restore", "--file", path, "--yes"}));
    EXPECT_EQ(yes.status, 0) << yes.err;
    EXPECT_EQ(yes.out, done);
    ASSERT_EQ(once.requests().size(), 1u);
    expectArchiveUpload(once.requests()[0], "site.tar.gz", R"({"file":null,"scope":null})");

    FakePlatform refused;
    refused.on("InspectBackupUpload", kContentsReply);
    // Answering "n" exits with status 1 after the inspect upload, so the restore mutation is never
    // sent.
    auto no = runZarnik(withEndpoint(refused, {"backup", "restore", "--file", path}), withStdin("n\n"));
    EXPECT_EQ(no.status, 1);
    EXPECT_EQ(no.out, "\nFULL restore of file " + path +
                          " — EVERYTHING the archive does not carry is wiped. Type y to continue: ");
    EXPECT_EQ(operations(refused), std::vector<std::string>{"InspectBackupUpload"});

    auto both = runZarnik(withEndpoint(refused, {"backup", "restore", "b7", "--file", path}));
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.err, "zarnik backup restore: pass an id OR --file, not both\n");

    // The "inspect before restore:" prefix shows that, without --yes, the file is first read by
    // the inspect step.
    auto missing = runZarnik(withEndpoint(refused, {"backup", "restore", "--file", dir.path() + "/x"}));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "✗ inspect before restore: read " + dir.path() + "/x: No such file or directory\n");
}

// Sparse files: the size is real, the disk blocks are not.
std::string sparseFile(const TempDir& dir, const std::string& name, off_t size) {
    // truncate grows the empty file to the requested size, so a 256 MiB archive costs no disk
    // blocks, and every byte read back is zero.
    const std::string path = dir.write(name, "");
    EXPECT_EQ(::truncate(path.c_str(), size), 0);
    return path;
}

// The tests assume kBackupUploadCap is 268435456. A file of exactly that size is accepted and read
// in full, while 268435457 bytes (cap + 1) is refused.
TEST(BackupArchiveCap, ExactlyTheCapIsReadOneByteMoreIsNot) {
    TempDir dir;
    const std::string exact = sparseFile(dir, "exact.tar.gz", kBackupUploadCap);
    auto bytes = readBackupArchive(exact);
    ASSERT_TRUE(bytes) << bytes.error().message;
    EXPECT_EQ(bytes->size(), static_cast<std::size_t>(kBackupUploadCap));

    const std::string over = sparseFile(dir, "over.tar.gz", kBackupUploadCap + 1);
    // Unreadable: a refusal instead of a read error shows that the size was judged first.
    ::chmod(over.c_str(), 0);
    const std::string refusal = over + " is 268435457 bytes — the server caps restore uploads at 268435456";
    auto refused = readBackupArchive(over);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, refusal);

    FakePlatform api;
    // Both commands refuse the oversized file locally with the same message, and the empty request
    // list confirms that nothing was uploaded.
    auto r = runZarnik(withEndpoint(api, {"backup", "restore", "--file", over, "--yes"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "✗ " + refusal + "\n");
    auto inspect = runZarnik(withEndpoint(api, {"backup", "inspect", "--file", over}));
    EXPECT_EQ(inspect.err, "✗ " + refusal + "\n");
    EXPECT_TRUE(api.requests().empty());
}

// A source that cannot be measured first (a pipe) is read up to the cap; one that goes on
// is still refused with its whole size, and nothing is sent.
TEST(BackupArchiveCap, APipePastTheCapIsRefusedWithItsWholeSize) {
    TempDir dir;
    const std::string fifo = dir.path() + "/archive.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Cap + 5 = 268435461, the size the refusal must report. This means the reader keeps counting
    // past the cap until end of file.
    const std::size_t total = static_cast<std::size_t>(kBackupUploadCap) + 5;
    // Opening a fifo for writing blocks until a reader opens it, so the writer runs on its own
    // thread while runZarnik reads the other end.
    std::thread feeder([&] {
        int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        const std::string chunk(1 << 20, 'a');
        for (std::size_t sent = 0; sent < total;) {
            // Writes go in 1 MiB chunks, and min() trims the last write so that exactly `total`
            // bytes enter the pipe.
            ssize_t n = ::write(fd, chunk.data(), std::min(chunk.size(), total - sent));
            // A failed or zero-length write ends the feed early instead of looping forever.
            if (n <= 0) break;
            sent += std::size_t(n);
        }
        ::close(fd);
    });
    FakePlatform api;
    auto r = runZarnik(withEndpoint(api, {"backup", "inspect", "--file", fifo}));
    // The thread is joined only after the command returns, once the command has read the pipe to
    // its end.
    feeder.join();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "✗ " + fifo + " is 268435461 bytes — the server caps restore uploads at 268435456\n");
    EXPECT_TRUE(api.requests().empty());
}

}  // namespace
}  // namespace zarnik::cli::tenant
