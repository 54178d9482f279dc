#include "utils/password.h"

#include <crypt.h>
#include <gtest/gtest.h>

#include <memory>

#include "utils/digest.h"

namespace zarnik::utils {
namespace {

// A bcrypt hash of input at the cheapest cost, made with the system's bcrypt.
std::string bcryptOf(const std::string& input, const char* prefix = "$2b$") {
    const std::string setting = std::string(prefix) + "04$abcdefghijklmnopqrstuu";
    auto data = std::make_unique<crypt_data>();
    const char* out = crypt_r(input.c_str(), setting.c_str(), data.get());
    return out ? std::string(out) : std::string();
}

TEST(PepperedInput, IsTheCandidateOrItsHmacUnderThePepper) {
    EXPECT_EQ(pepperedInput("hunter2", ""), "hunter2");
    auto p = pepperedInput("hunter2", "pepper");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->size(), 32u);
    EXPECT_EQ(*p, hmac(DigestAlgo::SHA256, "pepper", "hunter2").value());
}

TEST(CheckPasswordHashPeppered, MatchesAPublishedHash) {
    EXPECT_TRUE(checkPasswordHashPeppered("U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW", ""));
    EXPECT_FALSE(checkPasswordHashPeppered("U*V", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW", ""));
}

TEST(CheckPasswordHashPeppered, ChecksTheCandidateUnderItsPepper) {
    for (const char* prefix : {"$2a$", "$2b$", "$2y$"}) {
        // A candidate whose peppered input holds no NUL byte (most do).
        const std::string pepper = "tenant-pepper";
        std::string candidate = "correct horse";
        while (pepperedInput(candidate, pepper)->find('\0') != std::string::npos) candidate += "!";
        const std::string hash = bcryptOf(*pepperedInput(candidate, pepper), prefix);
        ASSERT_EQ(hash.substr(0, 4), prefix);

        EXPECT_TRUE(checkPasswordHashPeppered(candidate, hash, pepper)) << prefix;
        EXPECT_FALSE(checkPasswordHashPeppered(candidate + "x", hash, pepper)) << prefix;
        EXPECT_FALSE(checkPasswordHashPeppered(candidate, hash, "other-pepper")) << prefix;
        EXPECT_FALSE(checkPasswordHashPeppered(candidate, hash, "")) << prefix;
    }
    const std::string plain = bcryptOf("no pepper");
    EXPECT_TRUE(checkPasswordHashPeppered("no pepper", plain, ""));
    EXPECT_FALSE(checkPasswordHashPeppered("no pepper", plain, "pepper"));
}

TEST(CheckPasswordHashPeppered, UnusableHashesNeverMatch) {
    const std::string good = bcryptOf("pw");
    const std::string cases[] = {
        "",
        "pw",
        "*0",
        good.substr(0, good.size() - 1),
        good + "x",
        "$2b$03$" + good.substr(7),  // cost below bcrypt's minimum
        "$1$abcdefgh$",              // another scheme entirely
        std::string("$2b$04$abc\0def", 14),
    };
    for (const auto& hash : cases) EXPECT_FALSE(checkPasswordHashPeppered("pw", hash, "")) << hash;
}

// bcrypt reads its input as a C string. Cutting a peppered input at a NUL byte would make a
// short, guessable password of it: an input starting with NUL would be the empty password.
TEST(CheckPasswordHashPeppered, RefusesInputsWithANulByte) {
    const std::string pepper = "pepper";
    std::string candidate;
    for (int i = 0;; ++i) {
        candidate = "c" + std::to_string(i);
        if ((*pepperedInput(candidate, pepper))[0] == '\0') break;
    }
    const std::string hashOfEmpty = bcryptOf("");
    ASSERT_FALSE(hashOfEmpty.empty());
    EXPECT_FALSE(checkPasswordHashPeppered(candidate, hashOfEmpty, pepper));
    EXPECT_FALSE(checkPasswordHashPeppered(std::string("pw\0x", 4), bcryptOf("pw"), ""));
}

}  // namespace
}  // namespace zarnik::utils
