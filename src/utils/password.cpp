#include "utils/password.h"

#include <crypt.h>
#include <openssl/crypto.h>

#include <memory>

#include "utils/digest.h"

namespace zarnik::utils {

Result<std::string> pepperedInput(std::string_view candidate, std::string_view pepper) {
    if (pepper.empty()) return std::string(candidate);
    return hmac(DigestAlgo::SHA256, pepper, candidate);
}

bool checkPasswordHashPeppered(std::string_view candidate, std::string_view hash,
                               std::string_view pepper) {
    auto input = pepperedInput(candidate, pepper);
    if (!input) return false;
    if (input->find('\0') != std::string::npos) return false;
    const std::string setting(hash);
    if (setting.find('\0') != std::string::npos) return false;

    // crypt_data is tens of kilobytes: too big for the stack of a deep call chain. It
    // must start zeroed.
    auto data = std::make_unique<crypt_data>();
    const char* out = crypt_r(input->c_str(), setting.c_str(), data.get());
    // The failure token of crypt_r starts with '*' and never equals a well-formed hash;
    // the length test leaks only the length of the stored hash, which is public.
    const bool match = out != nullptr && std::string_view(out).size() == hash.size() &&
                       CRYPTO_memcmp(out, hash.data(), hash.size()) == 0;
    // The password and the hashing state stay in memory no longer than needed.
    OPENSSL_cleanse(input->data(), input->size());
    OPENSSL_cleanse(data.get(), sizeof(crypt_data));
    return match;
}

}  // namespace zarnik::utils
