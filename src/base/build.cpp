/*
 * Returns each build setting as a view of its literal from the generated settings header.
 */
#include "base/build.h"

#include "zarnik/build_settings.h"

namespace zarnik::base::build {

std::string_view version() { return ZARNIK_VERSION; }
std::string_view defaultHost() { return ZARNIK_DEFAULT_HOST; }
std::string_view keyPrefix() { return ZARNIK_KEY_PREFIX; }
std::string_view memberTokenLabel() { return ZARNIK_MEMBER_TOKEN_LABEL; }

}  // namespace zarnik::base::build
