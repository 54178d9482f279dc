#pragma once
// Payload and argument readers shared by the commands. Users without a file system of
// their own pass "-" (and for some readers a few device paths) for standard input.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/json.h"
#include "base/utf8.h"

namespace zarnik::cli {

// "-", "/dev/stdin", "/dev/fd/0" or "/proc/self/fd/0", compared exactly.
bool mediaStdinAlias(std::string_view path);

// A file read whole. A directory is a read error, not an empty file.
Result<std::string> readFile(const std::string& path);

// All of stdin for one of the four markers, else the file's bytes.
Result<std::string> readFlowSource(Context& ctx, const std::string& path);

// All of stdin for "-" alone, else the file's bytes.
Result<std::string> readEntityPayload(Context& ctx, const std::string& path);

// All of the context's standard input.
std::string readAllStdin(Context& ctx);

// A filter or variables argument: inline JSON or "@file"; nothing for blank input.
Result<std::optional<base::json::Value>> loadWhereArg(std::string_view raw);

// The comma list's ASCII identifiers, in order, duplicates kept.
std::vector<std::string> sanitizeFields(std::string_view raw);

// Writes the prompt to stdout, reads one line and returns true for "y" or "yes".
bool confirmDestructive(Context& ctx, std::string_view prompt);

// The first n characters and "…" when s is longer.
using base::utf8::truncate;

}  // namespace zarnik::cli
