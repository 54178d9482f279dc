#pragma once
#include <string_view>

namespace zarnik::cli {

// The usage text as written, one literal: a synopsis line that is only the path of a
// declared leaf ("  zarnik route delete") stands for "  zarnik " and that leaf's usage line;
// the other synopses, the descriptions and the closing sections are as printed. The printed
// text is usageText() (cli/registry/registry.h).
std::string_view usageTemplate();

}  // namespace zarnik::cli
