// The output filter (TerminalBuf) and the key mask (SecretMask) on arbitrary text written in
// arbitrary pieces. The first byte picks the key; then each piece is a length byte (its low
// 7 bits the piece's length, its high bit a flush after it) and that many bytes of text.
// Checked:
//   - no run of 8 bytes of the key, in any capitals, as given or JSON-escaped, shows in what
//     the filter passes on, whatever the pieces and flushes;
//   - without flushes, the pieces give what the whole text gives, and the mask alone gives
//     what the filter gives before its escapes (the text's own runs masked the same way).
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/output.h"

namespace cli = zarnik::cli;

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

// Keys without "*" or "\" in any form: a run of them in the output can only come from the
// text (the escapes and the mark are made of other bytes).
const char* const kKeys[] = {"vmr_AUDITKEY_0123456789abcdef", "vmr_aaaaaaaaaaaaa", "k3y_ab", "vmr_k3y", "ab<c>d&e\"f"};

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool showsARun(std::string_view text, const std::vector<std::string>& forms, std::size_t width) {
    const std::string folded = lower(text);
    for (const std::string& f : forms)
        for (std::size_t i = 0; i + width <= f.size(); ++i)
            if (folded.find(lower(f.substr(i, width))) != std::string::npos) return true;
    return false;
}

std::string filtered(std::string_view key, const std::vector<std::string>& pieces, const std::vector<bool>& flushes) {
    std::ostringstream dest;
    {
        cli::TerminalBuf buf(dest.rdbuf());
        buf.maskSecret(key);
        std::ostream out(&buf);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            out << pieces[i];
            if (flushes[i]) out.flush();
        }
    }
    return dest.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string key = kKeys[data[0] % std::size(kKeys)];
    std::vector<std::string> pieces;
    std::vector<bool> flushes;
    std::string whole;
    bool flushed = false;
    for (std::size_t at = 1; at < size;) {
        const std::size_t n = data[at] & 0x7F;
        const bool flush = (data[at] & 0x80) != 0;
        ++at;
        const std::size_t take = std::min(n, size - at);
        pieces.emplace_back(reinterpret_cast<const char*>(data + at), take);
        flushes.push_back(flush);
        flushed |= flush;
        whole += pieces.back();
        at += take;
    }
    std::vector<std::string> forms = {key};
    if (key == "ab<c>d&e\"f") forms.emplace_back("ab\\u003cc\\u003ed\\u0026e\\\"f");
    const std::size_t width = std::min<std::size_t>(8, key.size());

    const std::string shown = filtered(key, pieces, flushes);
    require(!showsARun(shown, forms, width));
    if (!flushed) {
        require(shown == filtered(key, {whole}, {false}));
        require(shown == cli::visibleText(cli::SecretMask(key).apply(whole)));
    }
    return 0;
}
