#include "seal/member_token.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "base/build.h"
#include "seal/seal.h"

namespace zarnik::seal {

namespace {

const unsigned char* bytesOf(std::string_view s) {
    static const unsigned char empty = 0;
    return s.empty() ? &empty : reinterpret_cast<const unsigned char*>(s.data());
}

std::string hex(const unsigned char* p, std::size_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 0x0f];
    }
    return out;
}

// A base-10 integer with an optional sign, all of the text, within 64 bits.
std::optional<std::int64_t> parseExpiry(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        int d = c - '0';
        // Accumulating on the negative side reaches the most negative value too.
        if (v < (INT64_MIN + d) / 10) return std::nullopt;
        v = v * 10 - d;
    }
    if (!negative) {
        if (v == INT64_MIN) return std::nullopt;
        v = -v;
    }
    return v;
}

std::vector<std::string_view> splitDots(std::string_view s) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto dot = s.find('.');
        parts.push_back(s.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        s.remove_prefix(dot + 1);
    }
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(bytesOf(a), bytesOf(b), a.size()) == 0;
}

}  // namespace

std::string memberTokenKey(std::string_view secret) {
    std::string material(secret);
    material += base::build::memberTokenLabel();
    unsigned char out[SHA256_DIGEST_LENGTH];
    const bool ok =
        EVP_Digest(bytesOf(material), material.size(), out, nullptr, EVP_sha256(), nullptr) == 1;
    OPENSSL_cleanse(material.data(), material.size());
    if (!ok) return {};
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

std::string memberTokenHMAC(std::string_view secret, std::string_view tenantId,
                            std::string_view purpose, std::int64_t expiry,
                            std::string_view subject, std::string_view hash) {
    std::string key = memberTokenKey(secret);
    if (key.empty()) return {};
    std::string text;
    text.reserve(purpose.size() + tenantId.size() + subject.size() + hash.size() + 24);
    text += purpose;
    text += '|';
    text += std::to_string(expiry);
    text += '|';
    text += tenantId;
    text += '|';
    text += subject;
    text += '|';
    text += hash;
    unsigned char out[EVP_MAX_MD_SIZE];
    std::size_t len = 0;
    const bool ok = EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(),
                              bytesOf(text), text.size(), out, sizeof out, &len) != nullptr;
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok) return {};
    return hex(out, len);
}

bool verifyMemberToken(std::string_view secret, std::string_view tenantId, std::string_view token,
                       std::string_view purpose, std::string_view hash,
                       std::chrono::system_clock::time_point now) {
    if (secret.empty() || token.empty() || purpose.empty() || hash.empty()) return false;
    std::string key = memberTokenKey(secret);
    auto plain = decrypt(token, key);
    OPENSSL_cleanse(key.data(), key.size());
    if (!plain) return false;

    auto parts = splitDots(*plain);
    if (parts.size() != 4) return false;
    if (parts[0] != purpose) return false;
    auto expiry = parseExpiry(parts[1]);
    if (!expiry) return false;
    const auto nowSeconds =
        std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
    if (*expiry < nowSeconds) return false;
    const std::string want = memberTokenHMAC(secret, tenantId, purpose, *expiry, parts[2], hash);
    return !want.empty() && constantTimeEqual(parts[3], want);
}

}  // namespace zarnik::seal
