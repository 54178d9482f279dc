#pragma once
// multipart/form-data bodies (RFC 7578), built whole in memory.
//
// The layout, byte for byte: the first part opens with "--<boundary>\r\n", every later one
// with "\r\n--<boundary>\r\n"; each header is "Name: value\r\n" in the order given, then a
// blank line and the part's bytes; close() writes "\r\n--<boundary>--\r\n".
//
// Names and file names go inside double quotes in a Content-Disposition value; a backslash
// or a quote in them gets a backslash before it, and CR and LF are written as %0D and %0A
// so that a name can never end the header line and start a header or a part of its own.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/http.h"

namespace zarnik::base::multipart {

// The quoting of part-header values, in one left-to-right pass: \ -> \\, " -> \",
// CR -> %0D, LF -> %0A; nothing else changes.
std::string escapeValue(std::string_view text);

// "form-data; name=\"<name>\"", with "; filename=\"<fileName>\"" when fileName is given;
// both escaped with escapeValue.
std::string formDisposition(std::string_view name);
std::string formDisposition(std::string_view name, std::string_view fileName);

// 30 bytes from the cryptographic random source as 60 lower-case hex digits.
Result<std::string> randomBoundary();

// Why Writer::appendFrom stopped.
struct ReadFailure {
    enum Kind { kSystem, kTooLarge, kOutOfMemory };
    Kind kind = kSystem;
    int error = 0;  // the errno of a kSystem failure
};

class Writer {
public:
    // A writer with a fresh random boundary; fails only when the random source does.
    static Result<Writer> create();
    // A writer with the caller's boundary (tests); it must not occur in the parts' bytes.
    explicit Writer(std::string boundary);

    const std::string& boundary() const { return boundary_; }
    // "multipart/form-data; boundary=<boundary>"
    std::string contentType() const;

    // Starts a part with exactly these header lines, in this order. Header values are
    // written as given: build Content-Disposition values with formDisposition.
    Status createPart(const std::vector<http::Header>& headers);
    // A form field: Content-Disposition with its name only, then the value.
    Status writeField(std::string_view name, std::string_view value);
    // A file part: Content-Disposition with name and file name, then Content-Type
    // "application/octet-stream"; its bytes follow with write().
    Status createFormFile(std::string_view name, std::string_view fileName);
    // Appends bytes to the part begun last.
    Status write(std::string_view bytes);
    // Appends the bytes of `fd`, up to its end, to the part begun last, read straight into
    // the body: no buffer of their own, no zero-filling. Room for sizeHint bytes (and one
    // more, to see the end) is made at once, more as the file turns out longer. Past
    // `limit` bytes it stops with kTooLarge, having taken exactly limit + 1 bytes from `fd`
    // (so a caller may go on counting the rest). On failure the body is as it was before.
    // Returns the number of bytes appended.
    std::expected<std::size_t, ReadFailure> appendFrom(int fd, std::size_t sizeHint, std::size_t limit);
    // Writes the closing boundary; nothing may be added afterwards.
    Status close();

    // The body so far (whole after close()); take() moves it out.
    const std::string& body() const { return body_; }
    std::string take() { return std::move(body_); }

    // Room for this many more bytes, so that a large file is not copied while the body grows.
    void reserve(std::size_t extra);

private:
    std::string boundary_;
    std::string body_;
    bool started_ = false;
    bool closed_ = false;
};

}  // namespace zarnik::base::multipart
