/*
 * Answers character-class and case queries from ICU's general categories and script data, and
 * applies them to UTF-8 text through utf8::decode. mapChars rewrites each decoded character.
 * equalFold compares two texts under case folding, byte by byte while both stay ASCII. trimSpace
 * strips isSpace characters from both ends using forward and backward decoding.
 */
#include "base/unicode.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include "base/utf8.h"

namespace zarnik::base::unicode {
namespace {

UCharCategory category(char32_t c) {
    return static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)));
}

// A valid character is mapped and re-encoded; an invalid byte is copied unchanged. Either way the
// walk advances by d.len.
template <class Map>
std::string mapChars(std::string_view s, Map map) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        utf8::Decoded d = utf8::decode(s, i);
        if (d.valid)
            utf8::append(out, map(d.cp));
        else
            out += s[i];
        i += d.len;
    }
    return out;
}

}  // namespace

// U_GET_GC_MASK turns the category into one bit, so U_GC_L_MASK covers every letter category at
// once (Lu, Ll, Lt, Lm, Lo).
bool isLetter(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0; }
bool isMark(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0; }
bool isNumber(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0; }
bool isDigit(char32_t c) { return category(c) == U_DECIMAL_DIGIT_NUMBER; }
bool isPunct(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_P_MASK) != 0; }
bool isSymbol(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_S_MASK) != 0; }
bool isControl(char32_t c) { return category(c) == U_CONTROL_CHAR; }
bool isUpper(char32_t c) { return category(c) == U_UPPERCASE_LETTER; }
bool isLower(char32_t c) { return category(c) == U_LOWERCASE_LETTER; }

bool isCyrillic(char32_t c) {
    UErrorCode status = U_ZERO_ERROR;
    UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &status);
    return U_SUCCESS(status) && script == USCRIPT_CYRILLIC;
}

bool isSpace(char32_t c) {
    // Below U+0100 a fixed list answers, which counts U+0085 and U+00A0 and nothing else outside
    // the ASCII blanks.
    if (c < 0x100) {
        switch (c) {
            case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
            case 0x85: case 0xA0:
                return true;
            default:
                return false;
        }
    }
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool isPrint(char32_t c) {
    if (c == ' ') return true;
    return isLetter(c) || isMark(c) || isNumber(c) || isPunct(c) || isSymbol(c);
}

// Adds the space separators, so U+00A0 and U+3000 are graphic but not printable.
bool isGraphic(char32_t c) { return isPrint(c) || category(c) == U_SPACE_SEPARATOR; }

char32_t toUpper(char32_t c) { return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))); }
char32_t toLower(char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }
char32_t toTitle(char32_t c) { return static_cast<char32_t>(u_totitle(static_cast<UChar32>(c))); }

std::string toLower(std::string_view s) { return mapChars(s, [](char32_t c) { return toLower(c); }); }
std::string toUpper(std::string_view s) { return mapChars(s, [](char32_t c) { return toUpper(c); }); }

namespace {
// Only A..Z shift; every other byte, including those from 0x80 up, is returned as is.
char asciiLower(unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }
}  // namespace

bool equalFold(std::string_view a, std::string_view b) {
    // While both sides hold ASCII, simple folding is ASCII lower-casing. The first non-ASCII
    // byte on either side hands the rest to full folding: an ASCII letter can fold equal to a
    // non-ASCII one (k and KELVIN SIGN, s and LONG S).
    const std::size_t common = std::min(a.size(), b.size());
    std::size_t i = 0;
    for (; i < common; ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        // The fast path stops at the first non-ASCII byte on either side. Every earlier byte was
        // ASCII, so i is a character boundary in both texts.
        if ((x | y) >= 0x80) break;
        if (x != y && asciiLower(x) != asciiLower(y)) return false;
    }
    // Every common byte matched, so the texts are equal only if they have the same length: "ab"
    // and "abC" differ.
    if (i == common) return a.size() == b.size();
    std::size_t j = i;
    while (i < a.size() && j < b.size()) {
        utf8::Decoded da = utf8::decode(a, i), db = utf8::decode(b, j);
        // An invalid byte on one side and a character on the other never match.
        if (da.valid != db.valid) return false;
        if (!da.valid) {
            if (a[i] != b[j]) return false;
        } else if (da.cp != db.cp) {
            const bool ascii = da.cp < 0x80 && db.cp < 0x80;
            // Two ASCII characters compare by asciiLower; otherwise both are folded by ICU, so 'k'
            // and U+212A KELVIN SIGN both fold to 'k'.
            if (ascii ? asciiLower(static_cast<unsigned char>(da.cp)) != asciiLower(static_cast<unsigned char>(db.cp))
                      : u_foldCase(static_cast<UChar32>(da.cp), U_FOLD_CASE_DEFAULT) !=
                            u_foldCase(static_cast<UChar32>(db.cp), U_FOLD_CASE_DEFAULT))
                return false;
        }
        i += da.len;
        j += db.len;
    }
    // Text left over on either side means the texts differ.
    return i == a.size() && j == b.size();
}

std::string_view trimSpace(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e) {
        utf8::Decoded d = utf8::decode(s, b);
        if (!d.valid || !isSpace(d.cp)) break;
        b += d.len;
    }
    while (e > b) {
        // decodeLast reads the character that ends at e, so trimming works backward from whole
        // characters.
        utf8::Decoded d = utf8::decodeLast(s, e);
        if (!d.valid || !isSpace(d.cp)) break;
        e -= d.len;
    }
    return s.substr(b, e - b);
}

}  // namespace zarnik::base::unicode
