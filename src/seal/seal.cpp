#include "seal/seal.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

#include "seal/base64.h"

namespace zarnik::seal {

namespace {

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

const unsigned char* bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Every way GCM opening can go wrong reads the same to the caller: the box was not
// sealed with this key, or it was tampered with.
Error openFailed() { return Error("seal: gcm.Open: cipher: message authentication failed"); }

}  // namespace

Result<std::string> decrypt(std::string_view token, std::string_view key) {
    if (key.size() != kKeySize) {
        return failure("seal: key must be 32 bytes, got " + std::to_string(key.size()));
    }
    auto blob = base64Decode(token, Base64::UrlRaw);
    if (!blob) return std::unexpected(wrap("seal: base64url decode", blob.error()));
    if (blob->size() < kNonceSize + 1) return failure("seal: ciphertext too short");

    const std::string_view all(*blob);
    const std::string_view nonce = all.substr(0, kNonceSize);
    const std::string_view sealed = all.substr(kNonceSize);
    if (sealed.size() < kTagSize || sealed.size() - kTagSize > static_cast<std::size_t>(INT_MAX)) {
        return std::unexpected(openFailed());
    }
    const std::string_view ciphertext = sealed.substr(0, sealed.size() - kTagSize);
    std::string tag(sealed.substr(ciphertext.size()));

    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::unexpected(openFailed());
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1) {
        return std::unexpected(openFailed());
    }
    // One spare block: GCM is a stream mode, but the output buffer contract of EVP allows
    // for a block of slack.
    std::string plain(ciphertext.size() + 16, '\0');
    int n = 0;
    if (!ciphertext.empty() &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &n,
                          bytes(ciphertext), static_cast<int>(ciphertext.size())) != 1) {
        return std::unexpected(openFailed());
    }
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) != 1) {
        return std::unexpected(openFailed());
    }
    int tail = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + n, &tail) != 1) {
        return std::unexpected(openFailed());
    }
    plain.resize(static_cast<std::size_t>(n + tail));
    return plain;
}

}  // namespace zarnik::seal
