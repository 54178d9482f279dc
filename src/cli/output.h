#pragma once
// What every command's output goes through: text made safe for a terminal, standard output
// whose failed writes are kept and reported, the raw channel of the commands that print a
// stored text whole, and the writer of --out files.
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

// Finds a secret (the run's API key) in text, in each form it may be printed in: as given,
// as a JSON string writes it, and as a one-line field shows it. A secret of fewer than 6
// bytes is no real key, and none is looked for.
class SecretMask {
public:
    SecretMask() = default;
    explicit SecretMask(std::string_view secret) { set(secret); }

    // Looks for `secret` from now on (in place of any earlier one).
    void set(std::string_view secret);
    bool active() const { return !forms_.empty(); }

    // The first occurrence at or after `from`: where it starts and its length. A length of
    // 0 says that the text from `at` to its end may be the start of one, which the next
    // text written would complete (never with `final`). `at` is npos when there is none.
    struct Hit {
        std::size_t at = std::string_view::npos;
        std::size_t length = 0;
    };
    Hit find(std::string_view text, std::size_t from, bool final) const;

    // The whole text with each occurrence written as "***"; when `marks` is given, where each
    // "***" so written starts in the result is appended to it.
    std::string apply(std::string_view text, std::vector<std::size_t>* marks = nullptr) const;

private:
    std::vector<std::string> forms_;  // longest first
    std::string lead_;                // the distinct first bytes of the forms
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
// and with the secret it is told printed as "***". A command's text output and its
// diagnostics go through one, so no byte a server sent can drive the terminal (set its
// title, write the clipboard, move the cursor), and a server that echoes the key shows
// "***" instead. A write that `dest` refuses fails here too.
class TerminalBuf : public std::streambuf {
public:
    explicit TerminalBuf(std::streambuf* dest) : dest_(dest) {}
    ~TerminalBuf() override;

    // From now on, `secret` prints as "***" (see SecretMask). An occurrence split between
    // two writes is still masked: the bytes that may begin one (fewer than the secret's
    // length) are held until the next write shows whether they do, or until a flush.
    void maskSecret(std::string_view secret) { mask_.set(secret); }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    bool write(std::string_view bytes, bool final);
    bool masked(std::string_view text, bool final);
    bool put(std::string_view bytes);
    bool pass(const char* s, std::size_t n);
    bool finishPending();

    std::streambuf* dest_;
    SecretMask mask_;
    std::string held_;        // a possible start of the secret, kept from the last write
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

// Writes a whole --out file, created or truncated with mode 0644 (before the umask).
// Failures read "open <path>: <cause>", "write <path>: <cause>" or "close <path>: <cause>";
// commands print them as "✗ write <path>: <failure>".
Status writeOutFile(const std::string& path, std::string_view bytes);

}  // namespace zarnik::cli
