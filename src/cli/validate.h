#pragma once
// zarnik validate: the offline check of a flow document before it is stored. The checks
// themselves are formactions' (validate_checks.h); this reads the input, runs them per
// document and prints the reports.
#include <span>
#include <string>
#include <string_view>

#include "base/context.h"
#include "formactions/validate_checks.h"

namespace zarnik::cli {

// The name the report gives the flow expression language.
inline constexpr std::string_view kExprLanguageName = "flow expressions";

int runValidate(Context& ctx, std::span<const std::string> args);

void printValidateReport(Context& ctx, const formactions::ValidateReport& report);
void printEntryProblems(Context& ctx, std::string_view prefix, const formactions::ValidateReport& report);

}  // namespace zarnik::cli
