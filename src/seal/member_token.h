#pragma once
// Member tokens: sealed texts "purpose.expiry.subject.code" that the platform mails to
// members (sign-in links, password resets). The code binds the token to a tenant, a
// purpose, an expiry and the member's current password hash, so a token dies when the
// password changes.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace zarnik::seal {

// The 32-byte key that both seals and authenticates a tenant's member tokens: SHA-256 of
// the tenant's token secret followed by the build's fixed label. Empty only when the
// crypto library fails, and an empty key opens nothing.
std::string memberTokenKey(std::string_view secret);

// Lower-case hex of HMAC-SHA256, keyed with memberTokenKey(secret), over
// "purpose|expiry|tenantId|subject|hash". Empty only when the crypto library fails.
std::string memberTokenHMAC(std::string_view secret, std::string_view tenantId,
                            std::string_view purpose, std::int64_t expiry,
                            std::string_view subject, std::string_view hash);

// Whether token opens with the tenant's key, names purpose, has not expired at now (it is
// still valid during its expiry second) and carries the code for hash. Any of secret,
// token, purpose or hash empty answers false.
bool verifyMemberToken(std::string_view secret, std::string_view tenantId, std::string_view token,
                       std::string_view purpose, std::string_view hash,
                       std::chrono::system_clock::time_point now);

}  // namespace zarnik::seal
