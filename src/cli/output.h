#pragma once
// What every command's output goes through: text made safe for a terminal, standard output
// whose failed writes are kept and reported, the raw channel of the commands that print a
// stored text whole, and the writer of --out files.
#include <array>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "base/context.h"
#include "base/errors.h"

namespace zarnik::cli {

// Text as a terminal may show it: every control character (C0 other than tab and line
// feed, DEL, and the C1 code points U+0080-U+009F) becomes a visible escape, "\x1b" for a
// byte and "\u009b" for a C1 code point; a stray UTF-8 continuation byte in the C1 range
// becomes "\x9b". Everything else passes unchanged.
std::string visibleText(std::string_view text);

// The same for a one-line field of a row (a name, a path, an id, a column, a failure
// line): tab, line feed and carriage return are escaped as well ("\t", "\n", "\r"), so a
// value cannot forge a row; so are the marks that reorder or break a line on a terminal
// (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) and the line and paragraph
// separators U+2028 and U+2029, as "\u202e", so a value cannot show the rest of its row
// reversed. A byte that is not part of valid UTF-8 (a stray continuation byte, an overlong
// form, a surrogate, a lead byte cut short, 0xC0, 0xC1, 0xF5-0xFF) is shown as "\xff", so
// the field shown is the field as sent.
std::string visibleField(std::string_view text);

// ---- lines of the program's own ----
// A line is a template and its fields: fieldLine(tmpl, a, b) formats like fmt::format, with
// every text argument shown as visibleField shows it, whoever wrote it (the server, the
// user's command line, a file of the user's); numbers and other values format as fmt
// formats them. So a field cannot break its line, forge the next one or reorder it, and a
// raw insertion stands out: verbatim(text) passes a text that is already safe (a field
// escaped earlier, a fixed text of the program's own) unchanged.
struct Verbatim {
    std::string_view text;
};
inline Verbatim verbatim(std::string_view text) { return {text}; }

namespace line_detail {

// What a field is formatted as: a text as the text visibleField shows (a string), a verbatim
// text as it is, anything else as it is. The fields reach fmt as its own kinds, so a line
// costs the one compiled fmt::vformat and no formatter of our own in every file that prints.
template <class T>
using Shown = std::conditional_t<std::is_same_v<T, Verbatim> || std::is_convertible_v<const T&, std::string_view>,
                                 std::string_view, T>;

template <class T>
decltype(auto) shown(const T& value) {
    if constexpr (std::is_same_v<T, Verbatim>) return value.text;
    else if constexpr (std::is_convertible_v<const T&, std::string_view>) return visibleField(std::string_view(value));
    else return (value);
}

template <class... S>
std::string format(fmt::string_view tmpl, const S&... fields) {
    return fmt::vformat(tmpl, fmt::make_format_args(fields...));
}

}  // namespace line_detail

template <class... A>
std::string fieldLine(fmt::format_string<line_detail::Shown<A>...> tmpl, const A&... args) {
    return line_detail::format(fmt::string_view(tmpl), line_detail::shown(args)...);
}

// fieldLine and a line feed, written to `os`.
template <class... A>
void printLine(std::ostream& os, fmt::format_string<line_detail::Shown<A>...> tmpl, const A&... args) {
    os << line_detail::format(fmt::string_view(tmpl), line_detail::shown(args)...) << '\n';
}

// Finds a secret (the run's API key) in text, whole or in part: any run of 8 or more
// consecutive bytes of the secret, compared without regard to ASCII case, in each form it may
// be printed in (as given, as a JSON string writes it, and as a one-line field shows it), so
// that no cut of the text (a window, a column, the end of a write) can show a piece of the
// key long enough to matter, and the pieces that cuts leave cannot be put back together. For a
// key of ASCII characters, which every key the platform issues is, a byte is a character; a
// run of any other key is taken to the whole characters it starts and ends inside. A
// secret of fewer than 6 bytes is no real key, and none is looked for; one of 6 or 7 bytes is
// looked for whole (any run of its length).
//
// Each run found prints as "***"; runs that overlap print as one "***", runs back to back
// as one each. The search is linear in the text: the text is read four bytes at a time
// against a filter of the secret's 4-byte pieces, and only a hit is compared further.
class SecretMask {
public:
    SecretMask() = default;
    explicit SecretMask(std::string_view secret) { set(secret); }

    // Looks for `secret` from now on (in place of any earlier one).
    void set(std::string_view secret);
    bool active() const { return width_ != 0; }

    // The whole text with each run written as "***"; when `marks` is given, where each "***"
    // so written starts in the result is appended to it.
    std::string apply(std::string_view text, std::vector<std::size_t>* marks = nullptr) const;

    // Where a stream masked in pieces stands between its writes (TerminalBuf): positions
    // count every byte written since the start.
    struct Stream {
        std::uint64_t pos = 0;       // bytes written
        std::uint64_t decided = 0;   // bytes before this one are passed on or masked
        std::uint64_t maskEnd = 0;   // where the last masked run ends
        std::uint64_t from = 0;      // a run may still start here or after (it would end later)
        int cont = 0;                // continuation bytes that still belong to the last run
        std::string tail;            // the last bytes written, for a run that straddles writes
    };
    // What a masked stream passes on: text as it is (`at`, where it starts in the stream),
    // or the mark of a run.
    struct Sink {
        virtual bool text(std::uint64_t at, std::string_view bytes) = 0;
        virtual bool mark() = 0;

    protected:
        ~Sink() = default;
    };
    // Masks the next bytes of a stream; what may still begin a run is held back in the
    // stream's tail until the next write shows whether it does. False when the sink refused.
    bool write(Stream& stream, std::string_view bytes, Sink& sink) const;
    // Passes on what is held: a flush shows everything written. A run that the next write
    // completes still masks what was not passed on yet.
    bool release(Stream& stream, Sink& sink) const;

private:
    bool gram(std::uint64_t folded) const;
    bool prefix(std::uint64_t folded, std::size_t length) const;

    std::size_t width_ = 0;              // the length of a run looked for: 8, or the secret's
    std::vector<std::uint64_t> grams_;   // the runs of that length, folded (open addressing)
    std::vector<std::uint64_t> starts_;  // their starts of 1 to width-1 bytes, tagged with the length
    std::vector<std::uint64_t> filter_;  // a bit for each 4-byte piece of a run, hashed
    std::array<bool, 256> alphabet_{};   // the bytes (folded) that occur in a form
    bool midChar_ = false;               // whether a run may start inside a character
};

// A server text cut for display: the run's secret masked first, then at most `n` characters
// kept and "…" appended when there were more, as base::utf8::truncate cuts. A cut that would
// fall inside a "***" of the mask falls before it, so no part of the key and no piece of the
// mask is shown. Every display cut of a server text goes through one of these (base::utf8::
// truncate alone is for the user's own text): the first takes the run's mask from the
// Context, the second is for code that holds the key (PlatformClient::apiKey).
std::string displayCut(const Context& ctx, std::string_view text, std::size_t n);
std::string displayCut(std::string_view text, std::size_t n, const SecretMask& mask);
// The same with a limit in bytes: at most `maxBytes` bytes kept, the cut backed off to the
// start of a UTF-8 character (and of a "***"), and "…" appended when anything was cut.
std::string displayCutBytes(std::string_view text, std::size_t maxBytes, const SecretMask& mask);

// A stream buffer that passes what is written to `dest` with the escapes of visibleText,
// and with the secret it is told masked (SecretMask: the key or any run of 8 of its bytes
// prints as "***"). A command's text output and its diagnostics go through one, so no byte a
// server sent can drive the terminal (set its title, write the clipboard, move the cursor),
// and a server that echoes the key, whole, in part or in other capitals, shows "***"
// instead. A write that `dest` refuses fails here too.
//
// raw() is the same stream without the escapes, for a stored text printed byte for byte
// (writeStored): its bytes pass as they are, but for the secret, masked by the same search
// as the rest, so a run split between the text and what is printed around it is found too.
//
// Bytes that may begin a run of the secret are held until the next write shows whether
// they do, whichever face the next write takes (each held byte goes on through the face it
// was written to); a flush passes them on (a prompt reaches the terminal before the answer
// is read).
// Given flushFirst, every write is preceded by a flush of that stream: standard error
// flushes standard output, so that the two keep the order in which they were written.
class TerminalBuf : public std::streambuf {
public:
    explicit TerminalBuf(std::streambuf* dest, std::streambuf* flushFirst = nullptr)
        : dest_(dest), flushFirst_(flushFirst), raw_(*this) {}
    ~TerminalBuf() override;

    // From now on, `secret` prints as "***" (see SecretMask).
    void maskSecret(std::string_view secret);
    std::streambuf* raw() { return &raw_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    class Raw : public std::streambuf {
    public:
        explicit Raw(TerminalBuf& owner) : owner_(owner) {}

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;
        int sync() override { return owner_.sync(); }

    private:
        TerminalBuf& owner_;
    };
    struct Out;
    // Where the bytes of the stream that are not passed on yet begin to go through one face.
    struct Face {
        std::uint64_t from;
        bool raw;
    };

    bool write(std::string_view bytes, bool raw);
    bool put(std::string_view bytes);
    bool pass(const char* s, std::size_t n);
    bool passRaw(std::string_view bytes);
    bool finishPending();
    bool before();
    void dropPassedFaces();

    std::streambuf* dest_;
    std::streambuf* flushFirst_;
    Raw raw_;
    std::string secret_;
    SecretMask mask_;
    SecretMask::Stream stream_;
    std::vector<Face> faces_;  // the faces of the bytes from the stream's last decided one on
    int need_ = 0;            // continuation bytes still expected by the current sequence
    bool pendingC2_ = false;  // a 0xC2 lead byte held back until its next byte shows a C1 code point
};

// A buffered stream buffer over a file descriptor (standard output) that keeps the cause of
// the first failed write; after it every write fails at once. Line-buffered on a terminal.
class DescriptorOutBuf : public std::streambuf {
public:
    DescriptorOutBuf(int fd, bool lineBuffered);
    ~DescriptorOutBuf() override;
    // The errno of the first failed write, 0 while none failed.
    int error() const { return error_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    bool drain();
    bool writeAll(const char* s, std::size_t n);

    int fd_;
    bool lineBuffered_;
    int error_ = 0;
    char buf_[65536];
};

// Writes a stored text (a template, a query, a flow document, a field) byte for byte to
// standard output, past the terminal escapes: printing it whole is the command's job. The
// run's key is the one thing changed: it prints as "***".
void writeStored(Context& ctx, std::string_view bytes);

// Whether standard output still takes writes; a command that sends requests in a loop stops
// when it does not, instead of working on with nobody to read what it reports.
bool outputOk(const Context& ctx);

// ---- files written on request (--out, -o) ----
// Whether the target of --out or -o is standard output: "-", or a path that names it
// (Context::isStandardOutput). The file's bytes then go to standard output as stored
// (writeStored) and the line that reports them to standard error (outReport).
bool outIsStdout(const Context& ctx, std::string_view path);

// Writes a whole --out file through base's writer (base::system::OutputFile): the target is
// replaced only once every byte is on the disk, keeps its permission bits, and keeps its old
// bytes on any failure; an interrupt removes the temporary file (Context::removeOnInterrupt).
// To standard output when outIsStdout. Failures read "open <path>: <cause>", "write <path>:
// <cause>" or "close <path>: <cause>"; commands print them as "✗ write <path>: <failure>".
Status writeOutFile(Context& ctx, const std::string& path, std::string_view bytes);

// The stream of the line that reports a file written on request: standard error when the
// file went to standard output, so that the line never joins its bytes.
std::ostream& outReport(Context& ctx, std::string_view path);

}  // namespace zarnik::cli
