/*
 * Brings command input in under byte caps: descriptors, files, standard input and streams, each
 * failure turned into a "read <name>: ..." error instead of an exception. Payloads are then
 * checked as text, refusing a leading byte order mark and reporting the offset of the first
 * invalid UTF-8. It also reads the --where JSON (inline or from @file) and the --fields list, and
 * asks for a yes/no confirmation on ctx.in before destructive steps.
 */
#include "cli/input.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <istream>
#include <new>
#include <ostream>

#include <fmt/format.h>

#include "base/json_raw.h"
#include "base/memory.h"
#include "base/system.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "cli/failure.h"

namespace zarnik::cli {

// readFlowSource takes all four spellings as standard input, while readPayloadBytes takes only
// "-".
bool mediaStdinAlias(std::string_view path) {
    return path == "-" || path == "/dev/stdin" || path == "/dev/fd/0" || path == "/proc/self/fd/0";
}

namespace {

std::string tooLarge(std::string_view name, std::size_t limit) {
    return fmt::format("read {}: larger than {} bytes", name, limit);
}

}  // namespace

// Refills the get area with one readSome into buf_, where zero bytes means end of file. A failure
// throws, and istream turns that into its bad state; readStream then reads the saved cause back
// through error().
DescriptorBuf::int_type DescriptorBuf::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const auto n = base::system::readSome(fd_, buf_, sizeof buf_);
    if (!n) {
        error_ = n.error();
        // The stream turns this into its bad state; error() keeps the cause.
        throw std::ios_base::failure(base::system::causeText(error_));
    }
    if (*n == 0) return traits_type::eof();
    setg(buf_, buf_, buf_ + *n);
    return traits_type::to_int_type(*gptr());
}

// Reads to end of file whatever the size hint says. With hint 10 and limit 100, the buffer starts
// at 11 bytes; when those fill, it grows to min(max(22, 65536), 101) = 101. If all 101 fill, more
// than the limit has arrived, so the read fails.
Result<std::string> readDescriptor(int fd, std::string_view name, std::size_t limit, std::size_t sizeHint) {
    // Allocation is bounded by the limit, yet memory may still run out: that is a read
    // error too, never an exception out of the command.
    try {
        std::string data;
        // One byte more than the size, so that the end is seen without growing; a large
        // buffer gets huge pages before its first touch.
        data.reserve(std::min(sizeHint, limit) + 1);
        base::memory::adviseHugePages(data.data(), data.capacity());
        data.resize(std::min(sizeHint, limit) + 1);
        std::size_t used = 0;
        while (true) {
            if (used == data.size()) {
                // A full buffer larger than the limit means at least limit+1 bytes came in.
                if (data.size() > limit) return failure(tooLarge(name, limit));
                // Doubles, grows by at least 64 KiB, and never goes past limit+1, the one spare
                // byte that detects overflow.
                data.resize(std::min(std::max<std::size_t>(data.size() * 2, 65536), limit + 1));
            }
            const auto n = base::system::readSome(fd, data.data() + used, data.size() - used);
            if (!n) return failure(fmt::format("read {}: {}", name, base::system::causeText(n.error())));
            if (*n == 0) break;
            used += *n;
        }
        if (used > limit) return failure(tooLarge(name, limit));
        // Drops the unfilled tail, the spare byte included.
        data.resize(used);
        return data;
    } catch (const std::bad_alloc&) {
        return failure(fmt::format("read {}: out of memory", name));
    }
}

Result<std::string> readFile(const std::string& path, base::system::Accept accept) {
    namespace sys = base::system;
    auto file = sys::InputFile::open(path, accept);
    if (!file) return failure("open " + path + ": " + sys::causeText(file.error()));
    if (file->status().kind == sys::FileKind::directory) return failure("read " + path + ": is a directory");
    // The file's reported size only sizes the first buffer. A file reporting 0 bytes starts with
    // one byte and grows as it is read.
    return readDescriptor(file->handle(), path, kReadLimit, static_cast<std::size_t>(file->status().size));
}

// Reads 64 KiB chunks until the stream fails. The limit is checked before appending, so data never
// exceeds it. The final partial chunk, which sets failbit at end of file, still counts through
// gcount.
Result<std::string> readStream(std::istream& in, std::string_view name, std::size_t limit) {
    try {
        std::string data;
        char chunk[65536];
        while (in) {
            in.read(chunk, sizeof chunk);
            std::size_t got = static_cast<std::size_t>(in.gcount());
            if (data.size() + got > limit) return failure(tooLarge(name, limit));
            data.append(chunk, got);
        }
        // A DescriptorBuf keeps the real cause of its failure; any other buffer reports the
        // generic kIoError.
        if (in.bad()) {
            auto* fdBuf = dynamic_cast<DescriptorBuf*>(in.rdbuf());
            std::string cause =
                base::system::causeText(fdBuf && fdBuf->error() ? fdBuf->error() : base::system::kIoError);
            in.clear();
            return failure(fmt::format("read {}: {}", name, cause));
        }
        // Clears end of file and fail bits so the caller's stream is usable again, for example by
        // a later confirmation prompt.
        in.clear();
        return data;
    } catch (const std::bad_alloc&) {
        in.clear();
        return failure(fmt::format("read {}: out of memory", name));
    } catch (const std::ios_base::failure& e) {
        in.clear();
        return failure(fmt::format("read {}: {}", name, e.what()));
    }
}

Result<std::string> readAllStdin(Context& ctx) { return readStream(ctx.in, "standard input"); }

Result<std::string> readFlowSource(Context& ctx, const std::string& path) {
    if (mediaStdinAlias(path)) return readAllStdin(ctx);
    return readFile(path);
}

Result<std::string> readPayloadBytes(Context& ctx, const std::string& path) {
    if (path == "-") return readAllStdin(ctx);
    return readFile(path);
}

// Reports the offset of the byte where decoding of the first invalid sequence starts, counting
// from 0.
Status checkPayloadUTF8(std::string_view bytes, std::string_view source) {
    for (std::size_t i = 0; i < bytes.size();) {
        // A document is mostly ASCII: eight bytes at a time while none has its high bit set.
        std::uint64_t word;
        while (i + sizeof word <= bytes.size()) {
            // Copying into a word avoids unaligned loads; the mask tests the high bit of each of
            // the eight bytes.
            std::memcpy(&word, bytes.data() + i, sizeof word);
            if (word & 0x8080808080808080ULL) break;
            i += sizeof word;
        }
        if (i == bytes.size()) break;
        // Past the word loop, ASCII bytes are stepped one at a time up to the next multibyte
        // sequence, or through a tail shorter than eight bytes.
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const base::utf8::Decoded d = base::utf8::decode(bytes, i);
        if (!d.valid) return failure(fmt::format("{} is not valid UTF-8 (byte offset {})", source, i));
        i += d.len;
    }
    return {};
}

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string byteOrderMarkText(std::string_view source) {
    return fmt::format("{}: the file begins with a byte order mark (U+FEFF); save it without one", source);
}

}  // namespace

Status checkPayloadText(std::string_view bytes, std::string_view source) {
    // A byte order mark is valid UTF-8, so without this check it would pass unnoticed; it gets its
    // own save-without-one advice.
    if (bytes.starts_with(kByteOrderMark)) return failure(byteOrderMarkText(source));
    return checkPayloadUTF8(bytes, source);
}

Result<std::string> readEntityPayload(Context& ctx, const std::string& path) {
    auto bytes = readPayloadBytes(ctx, path);
    if (!bytes) return bytes;
    // Standard input is named "stdin" in the message; other sources are named by their path.
    if (auto st = checkPayloadText(*bytes, path == "-" ? "stdin" : path); !st) return std::unexpected(st.error());
    return bytes;
}

// Blank input means no filter: an empty optional, not an error. "@ q.json " reads q.json, trims it
// and compacts it like inline JSON.
Result<std::optional<std::string>> loadWhereArg(std::string_view raw) {
    std::string_view text = base::unicode::trimSpace(raw);
    if (text.empty()) return std::optional<std::string>{};
    std::string fromFile;
    if (text.front() == '@') {
        std::string path(base::unicode::trimSpace(text.substr(1)));
        if (path.empty()) return failure("--where @<file>: the file path is empty");
        auto data = readFile(path);
        if (!data) return std::unexpected(wrap("--where", data.error()));
        if (data->starts_with(kByteOrderMark)) return failure("--where: " + byteOrderMarkText(path));
        fromFile = std::string(base::unicode::trimSpace(*data));
        text = fromFile;
    }
    auto compacted = base::json::compact(text);
    // The error quotes the text shortened by truncate to 120.
    if (!compacted) return failure("--where is " + base::json::invalidReason(text) + ": " + truncate(text, 120));
    return std::optional<std::string>(std::move(*compacted));
}

// Keeps only items shaped [A-Za-z_][A-Za-z0-9_]* and silently drops the rest, duplicates kept: "
// id, 2x ,name," gives ["id", "name"].
std::vector<std::string> sanitizeFields(std::string_view raw) {
    auto isIdent = [](std::string_view s) {
        if (s.empty()) return false;
        auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
        if (!letter(s[0])) return false;
        for (char c : s.substr(1))
            if (!letter(c) && !(c >= '0' && c <= '9')) return false;
        return true;
    };
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = raw.find(',', start);
        std::string_view item = raw.substr(start, comma == std::string_view::npos ? raw.npos : comma - start);
        item = base::unicode::trimSpace(item);
        if (isIdent(item)) out.emplace_back(item);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

bool confirmDestructive(Context& ctx, std::string_view prompt, bool json) {
    // With --json the prompt goes to stderr, leaving stdout to the command's output.
    std::ostream& asked = json ? ctx.err : ctx.out;
    asked << prompt;
    asked.flush();
    std::string line;
    bool gotLine = static_cast<bool>(std::getline(ctx.in, line));
    bool atEnd = ctx.in.eof();
    std::string answer = base::unicode::toLower(base::unicode::trimSpace(line));
    // No line at all, or an empty unterminated last line, counts as no answer. An empty line ended
    // by a newline counts as a refusal, and only "y" or "yes" in any case, after trimming,
    // confirms.
    if (!gotLine || (atEnd && answer.empty())) {
        // The prompt's line was never ended by an answer: end it first.
        ctx.err << "\n";
        printFailure(ctx, "aborted: no confirmation (non-interactive stdin \u2014 pass --yes to skip)");
        return false;
    }
    if (answer == "y" || answer == "yes") return true;
    printFailure(ctx, "aborted \u2014 nothing changed");
    return false;
}

}  // namespace zarnik::cli
