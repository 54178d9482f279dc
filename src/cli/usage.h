#pragma once
#include <span>
#include <string>
#include <string_view>

namespace zarnik::cli {

struct Command;

// The usage text (`zarnik help`) of the top-level commands given: the banner and the offline
// check, then each declared leaf's entry (LeafHelp), family by family in familyOrder() and
// inside a group in its help order, then the version and the closing sections. The program's
// text is usageText() of cli/registry/registry.h, built once from the registry.
std::string buildUsageText(std::span<const Command* const> commands);

// The top-level words in the order the usage text gives their entries, blank-separated
// (validate, which opens the text, aside).
std::string_view familyOrder();

}  // namespace zarnik::cli
