#pragma once
// Unicode character classes and case mapping (ICU underneath), with the platform's
// definitions: printable is letter, mark, number, punctuation, symbol or U+0020.
#include <string>
#include <string_view>

namespace zarnik::base::unicode {

bool isLetter(char32_t c);  // general category L*
bool isMark(char32_t c);    // M*
bool isNumber(char32_t c);  // N*
bool isDigit(char32_t c);   // Nd
bool isPunct(char32_t c);   // P*
bool isSymbol(char32_t c);  // S*
bool isSpace(char32_t c);   // White_Space, with the Latin-1 set \t \n \v \f \r U+0020 U+0085 U+00A0
bool isControl(char32_t c); // Cc
bool isPrint(char32_t c);   // L, M, N, P, S or U+0020
bool isGraphic(char32_t c); // isPrint or a space separator (Zs)
bool isUpper(char32_t c);
bool isLower(char32_t c);
// Unicode assigns the character to the Cyrillic script (Script property).
bool isCyrillic(char32_t c);

char32_t toUpper(char32_t c);
char32_t toLower(char32_t c);
char32_t toTitle(char32_t c);

// Per-character simple case mapping over UTF-8 (invalid bytes pass through).
std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);

// Case-insensitive equality by simple case folding, as the platform compares member names.
bool equalFold(std::string_view a, std::string_view b);

// Trims white space (isSpace) at both ends.
std::string_view trimSpace(std::string_view s);
// Whether s is empty or white space only, as trimSpace counts it.
inline bool isBlank(std::string_view s) { return trimSpace(s).empty(); }

}  // namespace zarnik::base::unicode
