#pragma once
// The build settings (ZARNIK_VERSION and the others in CMakeLists.txt). Only build.cpp reads
// the generated header that holds them, so a changed setting recompiles it and not the files
// that show the values. Each is a literal of the program: the views never dangle.
#include <string_view>

namespace zarnik::base::build {

// The version string `zarnik version` prints.
std::string_view version();
// The host of the built-in GraphQL endpoint.
std::string_view defaultHost();
// The fixed prefix of platform API keys, shown in help texts.
std::string_view keyPrefix();
// The label mixed into the member-token key.
std::string_view memberTokenLabel();

}  // namespace zarnik::base::build
