#pragma once
// Payload and argument readers shared by the commands. Users without a file system of
// their own pass "-" (and for some readers a few device paths) for standard input.
#include <cstddef>
#include <istream>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/system.h"
#include "base/utf8.h"

namespace zarnik::cli {

// "-", "/dev/stdin", "/dev/fd/0" or "/proc/self/fd/0", compared exactly.
bool mediaStdinAlias(std::string_view path);

// The most any reader takes in: well above any real document, and far below what would
// exhaust memory. A longer input is a read error.
inline constexpr std::size_t kReadLimit = std::size_t{1} << 30;

// A file read whole, in one allocation of its size when it has one. A directory is a read
// error, not an empty file; with Accept::regularOnly, so is anything else that is no regular
// file ("open <path>: not a regular file"), which is then never waited on. Errors: "open
// <path>: <cause>", "read <path>: <cause>"; no exception leaves the reader.
Result<std::string> readFile(const std::string& path, base::system::Accept accept = base::system::Accept::any);

// All bytes of an open descriptor until its end: "read <name>: <cause>" on a failed read or
// past `limit` bytes. sizeHint (the file's size, when known) sizes the buffer.
Result<std::string> readDescriptor(int fd, std::string_view name, std::size_t limit = kReadLimit,
                                   std::size_t sizeHint = 0);

// All bytes of a stream until its end: "read <name>: <cause>" when the stream fails (a
// stream over a DescriptorBuf gives the system's cause) or passes `limit` bytes.
Result<std::string> readStream(std::istream& in, std::string_view name, std::size_t limit = kReadLimit);

// A stream buffer over a file descriptor that keeps the cause of a failed read, so that
// a failure of standard input is told apart from its end.
class DescriptorBuf : public std::streambuf {
public:
    explicit DescriptorBuf(int fd) : fd_(fd) {}
    // The descriptor read; -1 for a standard input that was closed when the process began.
    int fd() const { return fd_; }
    // The errno of the failed read, 0 while none failed.
    int error() const { return error_; }

protected:
    int_type underflow() override;

private:
    int fd_;
    int error_ = 0;
    char buf_[65536];
};

// All of stdin for one of the four markers, else the file's bytes.
Result<std::string> readFlowSource(Context& ctx, const std::string& path);

// A payload of the user's JSON: all of stdin for "-" alone, else the file's bytes, refused
// when they are not UTF-8 (a request body must be), so that nothing is sent for them, or
// begin with a byte order mark (checkPayloadText). A failed read is returned unchanged; the
// refusal is "<source> is not valid UTF-8 (byte offset N)", naming stdin or the path and the
// offset of the first byte that is no UTF-8.
Result<std::string> readEntityPayload(Context& ctx, const std::string& path);
// The two halves of readEntityPayload, for a caller that words a failed read its own way.
Result<std::string> readPayloadBytes(Context& ctx, const std::string& path);
Status checkPayloadUTF8(std::string_view bytes, std::string_view source);
// What a payload file must be besides UTF-8: a text that does not begin with a byte order
// mark, which no reader of JSON takes and a query would be sent with ("<source>: the file
// begins with a byte order mark (U+FEFF); save it without one"). The check of every payload
// file and of standard input read as one; checkPayloadUTF8 alone is for the words of the
// command line and for values that are no document.
Status checkPayloadText(std::string_view bytes, std::string_view source);

// All of the context's standard input; a failed read is "read standard input: <cause>".
Result<std::string> readAllStdin(Context& ctx);

// A filter or variables argument: inline JSON or "@file"; nothing for blank input. The
// JSON text comes back as the user wrote it, less insignificant white space, to be sent
// as a RawVariable: no key is re-sorted and no number re-spelled.
Result<std::optional<std::string>> loadWhereArg(std::string_view raw);

// The comma list's ASCII identifiers, in order, duplicates kept.
std::vector<std::string> sanitizeFields(std::string_view raw);

// Writes the prompt to stdout, reads one line and returns true for "y" or "yes". With
// `json` (the command prints a --json document) the prompt goes to stderr instead, so that
// standard output holds the document alone.
bool confirmDestructive(Context& ctx, std::string_view prompt, bool json = false);

// The first n characters and "…" when s is longer.
using base::utf8::truncate;

}  // namespace zarnik::cli
