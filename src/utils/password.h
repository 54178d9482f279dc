#pragma once
// Checking member passwords against their stored bcrypt hashes, with the tenant's pepper.
#include <string>
#include <string_view>

#include "base/errors.h"

namespace zarnik::utils {

// What bcrypt hashes for a candidate: its own bytes when the pepper is empty, else the 32
// raw bytes of HMAC-SHA256 keyed with the pepper over it.
Result<std::string> pepperedInput(std::string_view candidate, std::string_view pepper);

// Whether hash is the bcrypt hash of pepperedInput(candidate, pepper). Any failure (an
// unusable hash, a cost out of range) answers false.
//
// bcrypt here takes its input as a C string, so an input holding a NUL byte would be cut
// at it, and a cut input is a weaker password: a peppered input that starts with NUL
// would match every candidate whose HMAC does. Such inputs answer false instead.
bool checkPasswordHashPeppered(std::string_view candidate, std::string_view hash,
                               std::string_view pepper);

}  // namespace zarnik::utils
