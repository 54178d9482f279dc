#pragma once
// Sealed tokens: AES-256-GCM boxes that the platform hands out in URLs. A transport token
// is the URL-safe Base64 (no padding) of a 12-byte nonce followed by the ciphertext and
// its 16-byte tag; no additional data is authenticated.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/errors.h"

namespace zarnik::seal {

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;

// The plaintext of a transport token sealed with key. Errors:
//   "seal: key must be 32 bytes, got <size>"
//   "seal: base64url decode: illegal base64 data at input byte <offset>"
//   "seal: ciphertext too short"          (less than the nonce and one byte)
//   "seal: gcm.Open: cipher: message authentication failed"
Result<std::string> decrypt(std::string_view token, std::string_view key);

}  // namespace zarnik::seal
