#pragma once
// HTML character references: the named ones of the HTML standard's table and the numeric
// ones, decoded as a browser decodes them in text.
#include <string>
#include <string_view>

namespace zarnik::base {

// Replaces every character reference in s by what it stands for:
// - "&name;" from the whole table of named references; a legacy name (amp, lt, nbsp, ...)
//   also without its ";", and as the longest prefix of a longer name ("&notit;" is "¬it;");
// - "&#NNN;" and "&#xHH;" (the ";" optional): 0, surrogates and values past U+10FFFF give
//   U+FFFD, and 0x80 to 0x9F the windows-1252 characters pages mean by them.
// Anything else, an "&" that starts no known reference included, stays as written.
std::string decodeHtmlEntities(std::string_view s);

}  // namespace zarnik::base
