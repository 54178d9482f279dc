#include "seal/seal.h"

#include <gtest/gtest.h>

#include "seal/base64.h"
#include "seal/sealing.h"

namespace zarnik::seal {
namespace {

const std::string kKey(32, 'k');
const std::string kNonce = "nonce-12byte";

TEST(Decrypt, OpensWhatWasSealedWithTheSameKey) {
    for (std::string plain : {std::string("login.1700000000.member-7.abc"), std::string(),
                              std::string("x"), std::string(1000, 'z'), std::string("a\0b", 3)}) {
        auto r = decrypt(testing::sealToken(plain, kKey, kNonce), kKey);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(*r, plain);
    }
}

TEST(Decrypt, RefusesKeysThatAreNot32Bytes) {
    const std::string token = testing::sealToken("p", kKey, kNonce);
    for (std::size_t n : {0, 16, 31, 33, 64}) {
        auto r = decrypt(token, std::string(n, 'k'));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "seal: key must be 32 bytes, got " + std::to_string(n));
    }
}

TEST(Decrypt, ReportsEachWayATokenCanBeBroken) {
    const std::string good = testing::sealToken("purpose.1.sub.code", kKey, kNonce);
    std::string flipped = base64Decode(good, Base64::UrlRaw).value();
    flipped[kNonceSize + 2] ^= 0x01;
    std::string badTag = base64Decode(good, Base64::UrlRaw).value();
    badTag.back() ^= 0x80;

    const std::string auth = "seal: gcm.Open: cipher: message authentication failed";
    struct Case {
        const char* what;
        std::string token;
        std::string key;
        std::string error;
    };
    const Case cases[] = {
        {"padding is not part of the form", good + "=", kKey,
         "seal: base64url decode: illegal base64 data at input byte " + std::to_string(good.size())},
        {"standard alphabet", "ab+c", kKey, "seal: base64url decode: illegal base64 data at input byte 2"},
        {"empty token", "", kKey, "seal: ciphertext too short"},
        {"nonce only", base64Encode(kNonce, Base64::UrlRaw), kKey, "seal: ciphertext too short"},
        {"nonce and one byte", base64Encode(kNonce + "x", Base64::UrlRaw), kKey, auth},
        {"nonce and a tag's worth", base64Encode(kNonce + std::string(16, 't'), Base64::UrlRaw), kKey, auth},
        {"other key", good, std::string(32, 'K'), auth},
        {"changed ciphertext", base64Encode(flipped, Base64::UrlRaw), kKey, auth},
        {"changed tag", base64Encode(badTag, Base64::UrlRaw), kKey, auth},
    };
    for (const auto& c : cases) {
        auto r = decrypt(c.token, c.key);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().message, c.error) << c.what;
    }
}

}  // namespace
}  // namespace zarnik::seal
