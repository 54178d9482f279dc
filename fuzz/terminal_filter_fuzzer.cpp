// The output filter (TerminalBuf) and the key mask (SecretMask) on arbitrary text written in
// arbitrary pieces, through either face. The first byte picks the key; then each piece is a
// length byte (its low 6 bits the piece's length, bit 6 the raw face, its high bit a flush
// after it) and that many bytes of text.
// Checked:
//   - no run of 8 bytes of the key, in any capitals, as given or JSON-escaped, shows in what
//     the filter passes on, whatever the pieces, faces and flushes;
//   - the mask alone covers exactly the runs of the key, taken to whole characters (the
//     rule written the slow way below), and nothing else;
//   - without flushes, the pieces give what that rule gives for the whole text, each byte
//     that is not masked passed through the face it was written to.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_value.h"
#include "base/json_writer.h"
#include "cli/output.h"

namespace cli = zarnik::cli;

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

// Keys without "*" or "\" as given and without C1 characters: a run of them in the output
// can only come from the text (the mark and the escapes the filter makes are other bytes,
// the hex digits of an escape aside, which withoutEscapes leaves out). Some are periodic,
// some are not ASCII (a run may start inside a character).
const char* const kKeys[] = {
    "vmr_AUDITKEY_0123456789abcdef", "vmr_aaaaaaaaaaaaa", "k3y_ab", "vmr_k3y", "ab<c>d&e\"f",
    "vmr_\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87_\xd1\x81\xd0\xb5\xd0\xba\xd1\x80\xd0\xb5\xd1\x82_42",
    "vmr_\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac",
    "\xf0\x9f\x98\x80vmr_\xf0\x9f\x98\x80k3y\xf0\x9f\x98\x80",
};

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
    return out;
}

// The forms a key may be printed in: as given, as a JSON string holds it, as a field shows it.
std::vector<std::string> formsOf(const std::string& key) {
    std::vector<std::string> forms = {key};
    if (auto quoted = zarnik::base::json::encodeChecked(zarnik::base::json::Value(key)); quoted && quoted->size() >= 2)
        forms.push_back(quoted->substr(1, quoted->size() - 2));
    forms.push_back(cli::visibleField(key));
    return forms;
}

// The shown text with each escape of a control character the filter wrote replaced by a byte
// that is in no key, so that the hex digits of "\x18" before "9abcdef" are not read as a run.
std::string withoutEscapes(std::string_view s) {
    auto hexAt = [&](std::size_t at, std::size_t n) {
        if (at + n > s.size()) return false;
        for (std::size_t k = 0; k < n; ++k)
            if (!std::isxdigit(static_cast<unsigned char>(s[at + k]))) return false;
        return true;
    };
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            if (s[i + 1] == 'x' && hexAt(i + 2, 2)) {
                out += '\x01';
                i += 4;
                continue;
            }
            if (s.substr(i + 1, 3) == "u00" && hexAt(i + 4, 2) && (s[i + 4] == '8' || s[i + 4] == '9')) {
                out += '\x01';
                i += 6;
                continue;
            }
        }
        out += s[i++];
    }
    return out;
}

bool showsARun(std::string_view text, const std::vector<std::string>& forms, std::size_t width) {
    const std::string folded = lower(withoutEscapes(text));
    for (const std::string& f : forms)
        for (std::size_t i = 0; i + width <= f.size(); ++i)
            if (folded.find(lower(f.substr(i, width))) != std::string::npos) return true;
    return false;
}

// The runs of the mask over a whole text, written the slow way: every run of `width` bytes of
// a form, compared without regard to ASCII case, taken back to the lead byte of a character
// it starts inside and on over the continuation bytes of one it ends inside (up to 3 bytes
// each way, never back into the run before); runs that overlap are one. Each masked span is
// [first, second).
std::vector<std::pair<std::size_t, std::size_t>> runsOf(std::string_view text, const std::vector<std::string>& forms,
                                                        std::size_t width) {
    std::set<std::string, std::less<>> grams;
    for (const std::string& f : forms)
        for (std::size_t i = 0; i + width <= f.size(); ++i) grams.insert(lower(f.substr(i, width)));
    const std::string folded = lower(text);
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::size_t maskEnd = 0;
    for (std::size_t i = 0; i + width <= text.size(); ++i) {
        if (!grams.contains(std::string_view(folded).substr(i, width))) continue;
        std::size_t s = i, e = i + width;
        if (isContinuation(static_cast<unsigned char>(text[i]))) {
            for (std::size_t q = i; q > maskEnd && i - q < 3;) {
                const auto c = static_cast<unsigned char>(text[--q]);
                if (c >= 0xC0) {
                    s = q;
                    break;
                }
                if (!isContinuation(c)) break;
            }
        }
        if (static_cast<unsigned char>(text[e - 1]) >= 0x80)
            for (int k = 0; k < 3 && e < text.size() && isContinuation(static_cast<unsigned char>(text[e])); ++k) ++e;
        if (!spans.empty() && s < maskEnd) {
            spans.back().second = maskEnd = std::max(maskEnd, e);
        } else {
            spans.emplace_back(s, e);
            maskEnd = e;
        }
    }
    return spans;
}

struct Piece {
    std::string text;
    bool raw, flush;
};

std::string filtered(std::string_view key, const std::vector<Piece>& pieces) {
    std::ostringstream dest;
    {
        cli::TerminalBuf buf(dest.rdbuf());
        buf.maskSecret(key);
        std::ostream out(&buf);
        std::ostream raw(buf.raw());
        for (const Piece& p : pieces) {
            std::ostream& face = p.raw ? raw : out;
            face << p.text;
            if (p.flush) face.flush();
        }
    }
    return dest.str();
}

// What the filter must pass on without flushes: the bytes outside the runs through the face
// each was written to, each run as "***", through a filter with no key (the escapes alone).
std::string expected(const std::vector<Piece>& pieces, const std::vector<std::pair<std::size_t, std::size_t>>& spans) {
    std::ostringstream dest;
    {
        cli::TerminalBuf buf(dest.rdbuf());
        std::ostream out(&buf);
        std::ostream raw(buf.raw());
        std::size_t at = 0, run = 0;
        for (const Piece& p : pieces) {
            std::ostream& face = p.raw ? raw : out;
            for (std::size_t k = 0; k < p.text.size(); ++k, ++at) {
                while (run < spans.size() && spans[run].second <= at) ++run;
                if (run < spans.size() && spans[run].first <= at) {
                    if (spans[run].first == at) out << "***";
                    continue;
                }
                face << p.text[k];
            }
        }
    }
    return dest.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string key = kKeys[data[0] % std::size(kKeys)];
    std::vector<Piece> pieces;
    std::string whole;
    bool flushed = false, anyRaw = false;
    for (std::size_t at = 1; at < size;) {
        const std::size_t n = data[at] & 0x3F;
        const bool raw = (data[at] & 0x40) != 0, flush = (data[at] & 0x80) != 0;
        ++at;
        const std::size_t take = std::min(n, size - at);
        pieces.push_back({std::string(reinterpret_cast<const char*>(data + at), take), raw, flush});
        flushed |= flush;
        anyRaw |= raw;
        whole += pieces.back().text;
        at += take;
    }
    const std::vector<std::string> forms = formsOf(key);
    const std::size_t width = std::min<std::size_t>(8, key.size());
    const cli::SecretMask mask(key);

    const std::string shown = filtered(key, pieces);
    require(!showsARun(shown, forms, width));

    const auto spans = runsOf(whole, forms, width);
    std::string masked;
    std::size_t from = 0;
    for (const auto& [s, e] : spans) {
        masked.append(whole, from, s - from);
        masked += "***";
        from = e;
    }
    masked.append(whole, from);
    require(mask.apply(whole) == masked);

    if (!flushed) {
        require(shown == expected(pieces, spans));
        if (!anyRaw) require(shown == cli::visibleText(masked));
    }
    return 0;
}
