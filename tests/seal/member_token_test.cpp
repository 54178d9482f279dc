#include "seal/member_token.h"

#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "seal/sealing.h"
#include "zarnik/build_settings.h"

namespace zarnik::seal {
namespace {

using std::chrono::seconds;
using std::chrono::milliseconds;
using Clock = std::chrono::system_clock;

constexpr std::int64_t kExpiry = 1'700'000'000;
const Clock::time_point kBeforeExpiry = Clock::time_point(seconds(kExpiry - 60));

std::string hexOf(const unsigned char* p, std::size_t n) {
    std::string s;
    char b[3];
    for (std::size_t i = 0; i < n; ++i) {
        snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

TEST(MemberTokenKey, IsSha256OfTheSecretAndTheLabel) {
    const std::string material = std::string("s3cret") + ZARNIK_MEMBER_TOKEN_LABEL;
    unsigned char want[32];
    EVP_Digest(material.data(), material.size(), want, nullptr, EVP_sha256(), nullptr);
    const std::string key = memberTokenKey("s3cret");
    ASSERT_EQ(key.size(), 32u);
    EXPECT_EQ(key, std::string(reinterpret_cast<const char*>(want), 32));
    EXPECT_NE(memberTokenKey("s3cret2"), key);
}

TEST(MemberTokenHMAC, CoversPurposeExpiryTenantSubjectAndHashInThatOrder) {
    const std::string key = memberTokenKey("s3cret");
    const std::string text = "login|1700000000|tenant-1|member-7|$2b$hash";
    unsigned char mac[32];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &len);
    EXPECT_EQ(memberTokenHMAC("s3cret", "tenant-1", "login", kExpiry, "member-7", "$2b$hash"),
              hexOf(mac, len));
    EXPECT_EQ(memberTokenHMAC("s3cret", "t", "p", -5, "s", "h").size(), 64u);
}

struct Token {
    std::string secret = "s3cret";
    std::string tenant = "tenant-1";
    std::string purpose = "login";
    std::string expiry = std::to_string(kExpiry);
    std::string subject = "member-7";
    std::string hash = "$2b$10$storedhash";
    std::string extra;       // appended to the plaintext
    bool upperCode = false;  // the code in upper-case hex
    std::string sealKey;     // empty: the key of secret
    std::optional<std::int64_t> codeExpiry;  // the expiry the code covers, when not the text's


    std::string sealed() const {
        std::string code = memberTokenHMAC(secret, tenant, purpose, codeExpiry ? *codeExpiry : std::stoll(expiry), subject, hash);
        if (upperCode) {
            for (auto& c : code) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        }
        std::string plain = purpose + "." + expiry + "." + subject + "." + code + extra;
        return testing::sealToken(plain, sealKey.empty() ? memberTokenKey(secret) : sealKey,
                                  "nonce-12byte");
    }
};

TEST(VerifyMemberToken, AcceptsATokenUpToTheEndOfItsExpirySecond) {
    const std::string t = Token{}.sealed();
    const auto atExpiry = Clock::time_point(seconds(kExpiry));
    EXPECT_TRUE(verifyMemberToken("s3cret", "tenant-1", t, "login", "$2b$10$storedhash", kBeforeExpiry));
    EXPECT_TRUE(verifyMemberToken("s3cret", "tenant-1", t, "login", "$2b$10$storedhash", atExpiry));
    EXPECT_TRUE(verifyMemberToken("s3cret", "tenant-1", t, "login", "$2b$10$storedhash",
                                  atExpiry + milliseconds(999)));
    EXPECT_FALSE(verifyMemberToken("s3cret", "tenant-1", t, "login", "$2b$10$storedhash",
                                   atExpiry + seconds(1)));
    // The largest 64-bit expiry is read as it is.
    Token last;
    last.expiry = "9223372036854775807";
    EXPECT_TRUE(verifyMemberToken("s3cret", "tenant-1", last.sealed(), "login", "$2b$10$storedhash", kBeforeExpiry));
}

TEST(VerifyMemberToken, AnEmptyTenantIsAllowed) {
    Token tok;
    tok.tenant = "";
    EXPECT_TRUE(verifyMemberToken("s3cret", "", tok.sealed(), "login", "$2b$10$storedhash", kBeforeExpiry));
}

TEST(VerifyMemberToken, RefusesEveryMismatch) {
    const std::string good = Token{}.sealed();
    struct Case {
        const char* what;
        std::string secret = "s3cret", tenant = "tenant-1", token, purpose = "login",
                    hash = "$2b$10$storedhash";
    };
    auto with = [&](auto change) {
        Case c;
        c.token = good;
        change(c);
        return c;
    };
    auto tokenOf = [](auto change) {
        Token t;
        change(t);
        return t.sealed();
    };
    const Case cases[] = {
        with([](Case& c) { c.what = "empty secret"; c.secret = ""; }),
        with([](Case& c) { c.what = "empty token"; c.token = ""; }),
        with([](Case& c) { c.what = "empty purpose"; c.purpose = ""; }),
        with([](Case& c) { c.what = "empty hash"; c.hash = ""; }),
        with([](Case& c) { c.what = "other secret"; c.secret = "other"; }),
        with([](Case& c) { c.what = "other tenant"; c.tenant = "tenant-2"; }),
        with([](Case& c) { c.what = "other purpose"; c.purpose = "reset"; }),
        with([](Case& c) { c.what = "password changed"; c.hash = "$2b$10$newhash"; }),
        with([](Case& c) { c.what = "not a token"; c.token = "bm90IGEgdG9rZW4"; }),
        with([&](Case& c) {
            c.what = "sealed with another key";
            c.token = tokenOf([](Token& t) { t.sealKey = std::string(32, 'x'); });
        }),
        with([&](Case& c) {
            c.what = "five parts";
            c.token = tokenOf([](Token& t) { t.extra = ".more"; });
        }),
        with([&](Case& c) {
            c.what = "expiry not a number";
            c.token = testing::sealToken("login.soon.member-7.abc", memberTokenKey("s3cret"), "nonce-12byte");
        }),
        with([&](Case& c) {
            // One past the 64-bit range, with a code that a reader clamping to the range would accept.
            c.what = "expiry past 64 bits";
            c.token = tokenOf([](Token& t) {
                t.expiry = "9223372036854775808";
                t.codeExpiry = std::numeric_limits<std::int64_t>::max();
            });
        }),
        with([&](Case& c) {
            c.what = "three parts";
            c.token = testing::sealToken("login.1700000000.member-7", memberTokenKey("s3cret"), "nonce-12byte");
        }),
        with([&](Case& c) {
            c.what = "expired";
            c.token = tokenOf([](Token& t) { t.expiry = std::to_string(kExpiry - 61); });
        }),
        with([&](Case& c) {
            c.what = "code in upper case";
            c.token = tokenOf([](Token& t) { t.upperCode = true; });
        }),
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(verifyMemberToken(c.secret, c.tenant, c.token, c.purpose, c.hash, kBeforeExpiry))
            << c.what;
    }
}

}  // namespace
}  // namespace zarnik::seal
