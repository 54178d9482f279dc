#pragma once
// Reading part of a long text file by lines, for readers with a limited context: a grep
// with context lines that finds a spot, and a 1-based line range that reads it. A line is
// what lies between line feeds; a "\r" before a line feed stays part of its line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"

namespace zarnik::cli {

// The body cut at every "\n"; an empty last piece (the body ends with a line feed, or is
// empty) is no line, so "a\nb\n" has two lines and "" none. The views point into body.
std::vector<std::string_view> splitFileLines(std::string_view body);

// One printed line of a grep: a line of the body ("N: line" for a match, "N- line" for a
// context line), or the separator "--" between lines that do not follow each other.
struct GrepRow {
    std::size_t number = 0;  // 1-based; 0 for a separator
    bool match = false;
    std::string line;        // the line as clipped, its bytes as stored
};

struct GrepBlock {
    std::string text;        // the printed lines, each ending with a line feed
    std::vector<GrepRow> rows;  // the same lines, one each
    std::size_t matches = 0; // lines that contain the needle
    std::size_t total = 0;   // lines in the body
    bool truncated = false;  // the line cap stopped the output before its end
};

// The lines that contain needle (exact, case-sensitive), each with up to `context` lines
// before and after it, in file order, each line once. A printed line reads "N: line" for a
// match and "N- line" for a context line (N 1-based); a gap between printed lines is a line
// "--". At most maxLines lines are printed (separators do not count). A line longer than
// 800 characters is cut to 800 around the needle's first occurrence (its start when the
// needle is absent), with "…" where text was cut off. No match gives an empty text.
GrepBlock grepFileText(std::string_view body, std::string_view needle, std::size_t context, std::size_t maxLines);

struct LineRange {
    std::int64_t from = 0;  // 1-based, at least 1
    std::int64_t to = 0;    // at least from; unused when openEnded
    bool openEnded = false; // "270-": from `from` to the last line
};

// "270-340", "292" or "270-", blanks around the numbers allowed. Errors, which quote the
// whole value without its outer blanks: "is empty (want FROM-TO, e.g. 270-340)",
// "\"x\" is not a line number (1-based, e.g. 270-340)" and
// "\"5-4\" is not a range (want FROM-TO with TO >= FROM, e.g. 270-340)".
Result<LineRange> parseLineRange(std::string_view text);

}  // namespace zarnik::cli
