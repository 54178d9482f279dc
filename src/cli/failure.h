#pragma once
// The program's failure and refusal lines, below everything else of the frame: the readers,
// the JSON output and the leaves print through them.
#include <string_view>

#include "base/context.h"
#include "base/errors.h"

namespace zarnik::cli {

// The mark "✗" as a report prints it on standard output, as part of the command's output
// rather than as a failure (validate's issue headers, a subdomain that is taken, a dry run
// that would be rejected, a node of the run map that erred, an operation of the wizard
// install that failed). Naming it is what marks such a report: anywhere else in the
// commands the mark is written by the printers below alone.
inline constexpr std::string_view kReportMark = "✗";

// The one failure line of a command: "✗ <message>" on stderr; returns `status`. Server text
// inside the message stays on its line: line feed, carriage return and tab print as \n, \r
// and \t.
int printFailure(Context& ctx, const Error& e, int status = 1);
int printFailure(Context& ctx, std::string_view message, int status = 1);
// A failure in the program's own words that spans lines (a selection error and the choices
// it lists): each line shown as a field, so a name in it cannot add a line of its own.
int printFailureLines(Context& ctx, const Error& e, int status = 1);

// A failure that names the command: "✗ zarnik <name>: <text>" on stderr, the text shown as
// printFailure shows its message; returns `status`.
int printNamedFailure(Context& ctx, std::string_view name, std::string_view text, int status = 1);
// "zarnik <name>: <text>" on stderr; returns 2. The text is one line of the program's own
// and is shown as visibleField shows a field, so a word of the user's quoted in it cannot
// break the line.
int printRefusal(Context& ctx, std::string_view name, std::string_view text);
// A refusal worded whole by the command, on stderr as given; returns 2.
int printRefusalLine(Context& ctx, std::string_view line);

}  // namespace zarnik::cli
