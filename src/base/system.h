#pragma once
// What the program asks of the operating system, in one place: files opened for reading
// with their checks, files written whole or not at all, the names in a folder, a file's kind
// and size, reads and writes of an open handle, whether a handle is a terminal, whether a
// path is one open file, and the addresses of a host name. Every file above base reaches the system through this layer and
// nothing else (main.cpp, which owns the process, aside). A handle is the small number the
// system gives an open file: 0, 1 and 2 are the standard streams. A failure is the system's
// error number, worded by causeText.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/netaddr.h"

namespace zarnik::base::system {

// The system's words for an error number a call below handed back ("No such file or
// directory").
std::string causeText(int code);

// The error numbers the program names itself.
extern const int kIoError;        // an input or output error
extern const int kIsDirectory;    // a directory read as a file
extern const int kOutOfMemory;    // memory that ran out
extern const int kBrokenPipe;     // a reader that went away
extern const int kNotRegular;     // a file that is no regular file where only one is read

template <class T>
using Outcome = std::expected<T, int>;

// ---- files and folders ----

enum class FileKind { regular, directory, link, other };  // other: a pipe, a device, a socket

struct FileStatus {
    FileKind kind = FileKind::other;
    std::uint64_t size = 0;  // of a regular file; 0 for the others
};

// The file a path names, links followed; with followLinks false, a link is told as one.
Outcome<FileStatus> fileStatus(const std::string& path, bool followLinks = true);

// The names a folder holds ("." and ".." left out), sorted bytewise.
Outcome<std::vector<std::string>> folderNames(const std::string& path);

// ---- reading ----

// What a file opened for reading may be: anything the path names (a pipe given on the command
// line, a device), or only a regular file, as every entry of a folder walk is: a pipe or a
// device found there is refused with kNotRegular, and opening it never waits for a writer.
enum class Accept { any, regularOnly };

// A file open for reading; closed when it goes.
class InputFile {
public:
    static Outcome<InputFile> open(const std::string& path, Accept accept = Accept::any);
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&&) = delete;
    ~InputFile();

    // Its kind and size when it was opened.
    const FileStatus& status() const { return status_; }
    // Its handle, for readSome and base's readers.
    int handle() const { return handle_; }

private:
    InputFile(int handle, FileStatus status) : handle_(handle), status_(status) {}
    int handle_;
    FileStatus status_;
};

// The kind and size of an open handle.
Outcome<FileStatus> handleStatus(int handle);

// Up to n bytes from the handle into buf; 0 at its end. An interrupted read is tried again.
Outcome<std::size_t> readSome(int handle, char* buf, std::size_t n);

// Up to n bytes of buf to the handle; how many it took. An interrupted write is tried again.
Outcome<std::size_t> writeSome(int handle, const char* buf, std::size_t n);

// Whether the handle is a terminal.
bool isTerminal(int handle);

// Whether the path names the file open as the handle (the same device and file number): a
// path that is standard output itself (/dev/stdout, /proc/self/fd/1, the file 1> points at).
bool sameFile(const std::string& path, int handle);

// The addresses the system's resolver gives a host name, IPv4 and IPv6, each once, in its
// order (an IPv4 address mapped into IPv6 as the IPv4 one). A failure is the resolver's
// words in lower case ("no such host").
Result<std::vector<netaddr::Address>> lookupHost(const std::string& host);

// ---- writing ----

// A file written whole or not at all. The bytes go to a temporary file in the target's
// folder (".<name>.<random>.part"), which commit() flushes to the disk and renames over the
// target; until then the target keeps its bytes, and a writer that goes without commit()
// removes its temporary file. The file takes an existing target's permission bits (and its
// owner and group where the process may set them); a new one gets the mode a plain create
// gives (0666 less the process's file-creation mask). A link is followed to the file it
// names, which is the one replaced. A target that exists and is no regular file (a device, a
// pipe) cannot be replaced: it is written in place.
//
// Failures are worded for the caller to place after "create <target>: ", "write <target>: "
// or "close <target>: ": the system's cause, and "folder not writable (<cause>)" when the
// target's folder refuses the temporary file.
class OutputFile {
public:
    // Told the temporary file's path once it is chosen, before it exists, and "" once it is
    // gone or renamed (Context::removeOnInterrupt); may be empty.
    using TempNotice = std::function<void(std::string_view path)>;

    static Result<OutputFile> create(const std::string& target, TempNotice notice = {});
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    ~OutputFile();

    Status write(std::string_view bytes);
    // Flushes the temporary file to the disk, closes it and renames it over the target.
    struct CommitFailure {
        bool closing = false;  // the close failed (else the flush or the rename)
        std::string cause;
    };
    std::expected<void, CommitFailure> commit();

private:
    OutputFile() = default;
    void abandon() noexcept;

    int handle_ = -1;
    std::string target_;  // the file replaced (a link's target)
    std::string temp_;    // empty when the target is written in place
    TempNotice notice_;
};

// A whole file written through an OutputFile: "open <target>: <cause>", "write <target>:
// <cause>" or "close <target>: <cause>" on failure, the target as it was.
Status writeWholeFile(const std::string& target, std::string_view bytes, OutputFile::TempNotice notice = {});

// The seam of the writer's calls, for a test that makes the disk fail: given, each write of
// the writer's temporary file goes through it instead of the system (the bytes, the count
// the system would have taken; an error number to fail with). Unset in the program.
using WriteSeam = std::function<Outcome<std::size_t>(std::string_view bytes)>;
void setWriteSeamForTest(WriteSeam seam);

}  // namespace zarnik::base::system
