#include "base/json_value.h"
#include "cli/output.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/utf8.h"

#include "support/cases.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"
#include "support/json_text.h"

namespace zarnik::cli {
namespace {

using zarnik::testing::FakePlatform;
using zarnik::testing::Reply;
using zarnik::testing::runBinary;
using zarnik::testing::runZarnik;
using zarnik::testing::TempDir;
using zarnik::testing::withEndpoint;
using zarnik::testing::withEnv;

// What a TerminalBuf passes on when `pieces` are written through it in order (and the buffer
// is then dropped, which shows what it still held); `secret` is masked when not empty.
std::string throughFilter(const std::vector<std::string>& pieces, std::string_view secret = {}) {
    std::ostringstream dest;
    {
        TerminalBuf buf(dest.rdbuf());
        if (!secret.empty()) buf.maskSecret(secret);
        std::ostream out(&buf);
        for (const std::string& p : pieces) out << p;
    }
    return dest.str();
}

// Every single byte against the rule: C0 but tab and line feed, and DEL, are escaped; so are
// stray continuation bytes of the C1 range; a field escapes tab, line feed and carriage
// return as well, and every byte that is not UTF-8. No member of the class can go missing.
TEST(VisibleText, EveryByte) {
    const char hex[] = "0123456789abcdef";
    for (int b = 0; b < 256; ++b) {
        const std::string in(1, static_cast<char>(b));
        const std::string escaped = std::string("\\x") + hex[b >> 4] + hex[b & 0xF];
        const bool control = (b < 0x20 && b != '\t' && b != '\n') || b == 0x7F || (b >= 0x80 && b <= 0x9F);
        EXPECT_EQ(visibleText(in), control ? escaped : in) << b;
        // Alone, no byte from 0x80 up is UTF-8: a field shows each as its escape.
        std::string field = control || b >= 0x80 ? escaped : in;
        if (b == '\t') field = "\\t";
        if (b == '\n') field = "\\n";
        if (b == '\r') field = "\\r";
        EXPECT_EQ(visibleField(in), field) << b;
    }
}

TEST(VisibleText, CodePoints) {
    struct Case {
        std::string in, text, field;
    } cases[] = {
        {"N\x1b]0;x\x07", "N\\x1b]0;x\\x07", "N\\x1b]0;x\\x07"},
        {"a\tb\nc\r", "a\tb\nc\\x0d", "a\\tb\\nc\\r"},
        {"\xC2\x9B" "31m", "\\u009b31m", "\\u009b31m"},       // CSI as a code point
        {"\xC2\x80\xC2\x9F\xC2\xA0", "\\u0080\\u009f\xC2\xA0", "\\u0080\\u009f\xC2\xA0"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},  // continuation bytes in 0x80-0x9F stay
        {"\xC2", "\xC2", "\\xc2"},
        {"\x7f", "\\x7f", "\\x7f"},
        // Not UTF-8: the display passes what is not a control; a field shows every byte that
        // no valid sequence holds, and keeps the valid text around it.
        {"bad \xff\xfe bytes", "bad \xff\xfe bytes", "bad \\xff\\xfe bytes"},
        {"\xc0\xaf", "\xc0\xaf", "\\xc0\\xaf"},                      // overlong "/"
        {"\xe0\x82\x9b", "\xe0\x82\x9b", "\\xe0\\x82\\x9b"},     // overlong CSI
        {"\xed\xa0\x80", "\xed\xa0\x80", "\\xed\\xa0\\x80"},     // a surrogate
        {"\xf4\x90\x80\x80", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
        {"a\xbfz\xc1", "a\xbfz\xc1", "a\\xbfz\\xc1"},
        {"\xe2\x82 \xc3\xa9", "\xe2\x82 \xc3\xa9", "\\xe2\\x82 \xc3\xa9"},  // cut short, then valid
        // The marks that reorder a line: in a field only.
        {"a\xd8\x9c" "b", "a\xd8\x9c" "b", "a\\u061cb"},                // U+061C
        {"\xe2\x80\xae\xe2\x80\x8e\xe2\x81\xa6\xe2\x80\xa8", "\xe2\x80\xae\xe2\x80\x8e\xe2\x81\xa6\xe2\x80\xa8",
         "\\u202e\\u200e\\u2066\\u2028"},
        {"\xe2\x80\xad\xe2\x80\xaf", "\xe2\x80\xad\xe2\x80\xaf", "\\u202d\xe2\x80\xaf"},  // U+202F is a space
    };
    for (const Case& c : cases) {
        EXPECT_EQ(visibleText(c.in), c.text) << c.in;
        EXPECT_EQ(visibleField(c.in), c.field) << c.in;
    }
}

// Written through the stream buffer in pieces of every size, the text comes out as
// visibleText gives it whole: a sequence split between two writes is judged as one.
TEST(TerminalBuf, SplitWritesMatchTheWholeText) {
    const std::string text = "ok \xC2\x9B x\x1b y \xE2\x82\xAC \xC2\xA0 \x82 end\xC2";
    for (std::size_t piece = 1; piece <= text.size(); ++piece) {
        std::ostringstream dest;
        {
            TerminalBuf buf(dest.rdbuf());
            std::ostream out(&buf);
            for (std::size_t i = 0; i < text.size(); i += piece) out << text.substr(i, piece);
        }
        EXPECT_EQ(dest.str(), visibleText(text)) << piece;
    }
}

// Each class of byte the display changes, and the neighbours it leaves alone, as one write,
// split in two at every point, and byte by byte: the state kept between writes gives the
// same text as the whole.
TEST(TerminalBuf, EveryMemberWholeSplitAndByteByByte) {
    struct Case {
        std::string in, shown;
    };
    std::vector<Case> cases;
    const char hex[] = "0123456789abcdef";
    for (int b = 0; b < 0x20; ++b) {
        if (b == '\t' || b == '\n') continue;
        // Short, and inside a run long enough to be judged a word at a time.
        cases.push_back({std::string("a") + static_cast<char>(b) + "b",
                         std::string("a\\x") + hex[b >> 4] + hex[b & 0xF] + "b"});
        cases.push_back({std::string("0123456") + static_cast<char>(b) + "89abcdefgh",
                         std::string("0123456\\x") + hex[b >> 4] + hex[b & 0xF] + "89abcdefgh"});
    }
    const Case fixed[] = {
        {"a\tb\nc", "a\tb\nc"},                          // tab and line feed pass
        {"0123456\t89abcde\n0123456789", "0123456\t89abcde\n0123456789"},
        {"a\rb", "a\\x0db"},                             // carriage return, in text
        {"a\x7f" "b", "a\\x7fb"},                        // DEL
        {"~ \x7f", "~ \\x7f"},                           // the printable ends beside DEL
        {"0123456\x7f" "89abcdef~ \xC2\x9F", "0123456\\x7f89abcdef~ \\u009f"},
        {"\xC2\x80|\xC2\x8F|\xC2\x9F", "\\u0080|\\u008f|\\u009f"},  // C1: both ends, the middle
        {"\xC2\xA0\xC2\x7F", "\xC2\xA0\xC2\\x7f"},       // just past C1; a lead before DEL
        {"\x80 \x9f \xA0", "\\x80 \\x9f \xA0"},          // stray continuation bytes
        {"\xE2\x80\x9C\xC3\x80", "\xE2\x80\x9C\xC3\x80"},  // continuations inside a sequence
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {"\x1b]52;c;eA==\x07", "\\x1b]52;c;eA==\\x07"},
        {std::string(40, 'x') + "\x1b" + std::string(17, 'y'), std::string(40, 'x') + "\\x1b" + std::string(17, 'y')},
        {"\xC2", "\xC2"},  // a lead byte at the very end
    };
    cases.insert(cases.end(), std::begin(fixed), std::end(fixed));
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.in));
        EXPECT_EQ(throughFilter({c.in}), c.shown);
        for (std::size_t cut = 1; cut < c.in.size(); ++cut)
            EXPECT_EQ(throughFilter({c.in.substr(0, cut), c.in.substr(cut)}), c.shown) << cut;
        std::vector<std::string> bytes;
        for (char ch : c.in) bytes.emplace_back(1, ch);
        EXPECT_EQ(throughFilter(bytes), c.shown);
    }
}

// Both streams of a command pass the display: standard output (validate's report names the
// flow's slug as the document gives it) and standard error (the flag parser names the flag
// given).
TEST(TerminalBuf, BothStreamsOfACommandPassTheDisplay) {
    struct Case {
        std::string in, shown;
    } cases[] = {
        {"\x1b]0;t\x07", "\\x1b]0;t\\x07"},
        {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
        {"\xC2\x80\xC2\x90\xC2\x9F", "\\u0080\\u0090\\u009f"},
    };
    TempDir dir;
    zarnik::base::json::Value doc = zarnik::testing::parseJson(
        R"({"format":"velmora-flow","version":1,"handle":{"slug":"s"},"routes":[],"templates":[],"queries":[],)"
        R"("flow":{"version":2,"nodes":[{"id":"a","type":"entry"},{"id":"b","type":"terminal"}],)"
        R"("edges":[{"from":"a","to":"b"}]}})");
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.in));
        doc["handle"]["slug"] = "x" + c.in + "y";
        const std::string path = dir.write("flow.json", doc.dump());
        auto out = runZarnik({"validate", path});
        EXPECT_TRUE(out.out.starts_with("[x" + c.shown + "y] OK ")) << out.out;
        auto err = runZarnik({"flow", "list", "--x" + c.in});
        EXPECT_TRUE(err.err.starts_with("flag provided but not defined: -x" + c.shown + "\n")) << err.err;
    }
}

// The word-at-a-time path against the byte-at-a-time rule (visibleText), over random bytes
// weighted toward the classes that matter, written in random pieces.
TEST(TerminalBuf, RandomTextMatchesTheByteRule) {
    std::mt19937 rng(20261216);
    const std::string alphabet = std::string("ab \t\n~\x7f\x1b\r\x01") + "\xC2\xC3\xE2\xF0\x80\x85\x9F\xA0\xBF\xFF";
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const std::size_t length = rng() % 80;
        for (std::size_t i = 0; i < length; ++i) {
            text += rng() % 2 ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
            if (rng() % 8 == 0) text += std::string(rng() % 20, 'p');
        }
        std::vector<std::string> pieces;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t n = 1 + rng() % 24;
            pieces.push_back(text.substr(at, n));
            at += n;
        }
        ASSERT_EQ(throughFilter(pieces), visibleText(text)) << ::testing::PrintToString(text);
    }
}

// With a key to mask, random text holding it, its starts and its near misses, written in
// random pieces, shows what the byte rule shows once every occurrence is replaced.
TEST(TerminalBuf, RandomTextWithTheKeyMatchesTheByteRule) {
    const std::string key = "vmr_k3y";
    const std::string parts[] = {key, "vmr_", "v", "vmr_k3", "\x1b", "\xC2", "\x9b", "é", "plain text ", "\n", "vvmr_k3y"};
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        for (std::size_t n = rng() % 12; n > 0; --n) text += parts[rng() % std::size(parts)];
        std::string replaced = text;
        for (std::size_t at = 0; (at = replaced.find(key, at)) != std::string::npos; at += 3) replaced.replace(at, key.size(), "***");
        std::vector<std::string> pieces;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t n = 1 + rng() % 10;
            pieces.push_back(text.substr(at, n));
            at += n;
        }
        ASSERT_EQ(throughFilter(pieces, key), visibleText(replaced)) << ::testing::PrintToString(text);
    }
}

// A line of the program's own shows every text field as a field, whoever wrote it; numbers
// format as they are, and only what is marked verbatim passes as it is.
TEST(FieldLine, EveryTextFieldIsEscaped) {
    const std::string name = "evil\n\u2713 forged \u202e";
    EXPECT_EQ(fieldLine("\u2713 secret {} saved", name), "\u2713 secret evil\\n\u2713 forged \\u202e saved");
    EXPECT_EQ(fieldLine("{}: {} of {} ({:.1f}%)", std::string_view("a\tb"), 3, std::size_t{7}, 42.25),
              "a\\tb: 3 of 7 (42.2%)");
    EXPECT_EQ(fieldLine("{:>6}|{:<4}|", "ab\r", "x"), "  ab\\r|x   |");
    EXPECT_EQ(fieldLine("{} {}", verbatim("kept\\n"), "bad \xff"), "kept\\n bad \\xff");
    std::ostringstream os;
    printLine(os, "\u2713 deleted {}", "9\n");
    EXPECT_EQ(os.str(), "\u2713 deleted 9\\n\n");
}

// In a one-line field, the marks that reorder a line and the line separators print as
// escapes; the text filter and the code points beside them leave them be.
TEST(VisibleText, LineBreakingMarksInFields) {
    struct Case {
        std::string in, field;
    } cases[] = {
        {"a\u200Eb\u200Fc", "a\\u200eb\\u200fc"},
        {"\u202A\u202B\u202C\u202D\u202E", "\\u202a\\u202b\\u202c\\u202d\\u202e"},
        {"\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
        {"x\u2028y\u2029z", "x\\u2028y\\u2029z"},
        {"evil\u202Etxt.exe", "evil\\u202etxt.exe"},
        // neighbours: U+200D, U+2010, U+2027, U+202F, U+2065, U+206A; a cut sequence
        {"\u200D\u2010\u2027\u202F\u2065\u206A", "\u200D\u2010\u2027\u202F\u2065\u206A"},
        {"\xE2\x80", "\\xe2\\x80"},
        {"\u061C", "\\u061c"},
        // neighbours of U+061C: U+061B, U+061D
        {"\u061B\u061D", "\u061B\u061D"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(visibleField(c.in), c.field) << c.in;
        EXPECT_EQ(visibleText(c.in), c.in) << c.in;
    }
}

// The secret in every form it may be printed in becomes "***", wherever the writes split
// it; other text, and fewer than 8 bytes of it held back at the end of a write, pass unchanged.
TEST(SecretMask, EveryFormWhereverTheWritesSplit) {
    const std::string key = "vmr_9s<e>c\"ret";
    struct Case {
        std::string label, in, shown;
    } cases[] = {
        {"as given", "bad key vmr_9s<e>c\"ret!", "bad key ***!"},
        {"JSON-escaped", R"({"key":"vmr_9s\u003ce\u003ec\"ret"})", R"({"key":"***"})"},
        {"twice, back to back", key + key, "******"},
        // Any 8 bytes of it are masked: the key cut short, whichever cut made it.
        {"cut short at the end", "vmr_9s<e>c\"re", "***"},
        {"cut short inside", "vmr_9s<e>c\"rex vmr_9", "***x vmr_9"},
        {"7 bytes of it stay", "vmr_9s< and e>c\"ret", "vmr_9s< and e>c\"ret"},
        {"overlapping starts", "vmr_vmr_9s<e>c\"ret", "vmr_***"},
        {"beside controls", "\x1b" + key + "\x07", "\\x1b***\\x07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(throughFilter({c.in}, key), c.shown);
        for (std::size_t cut = 1; cut < c.in.size(); ++cut)
            EXPECT_EQ(throughFilter({c.in.substr(0, cut), c.in.substr(cut)}, key), c.shown) << cut;
    }
    // Shorter than 6 bytes: no real key, left alone.
    EXPECT_EQ(throughFilter({"bad key vmr_k"}, "vmr_k"), "bad key vmr_k");
    EXPECT_EQ(throughFilter({"bad key vmr_kk"}, "vmr_kk"), "bad key ***");
}

// The rule the filter keeps, written the slow way: every run of `width` bytes of a form of
// the key, compared without regard to ASCII case, is covered; covered runs that overlap are
// one "***", runs back to back one each.
std::string maskedTheSlowWay(std::string_view text, const std::vector<std::string>& forms, std::size_t width) {
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const std::string folded = lower(std::string(text));
    std::vector<std::string> grams;
    for (const std::string& f : forms)
        for (std::size_t i = 0; i + width <= f.size(); ++i) grams.push_back(lower(f.substr(i, width)));
    std::string out;
    std::size_t shown = 0, maskEnd = 0;
    for (std::size_t i = 0; i + width <= text.size(); ++i) {
        if (std::find(grams.begin(), grams.end(), folded.substr(i, width)) == grams.end()) continue;
        if (i < maskEnd) {
            shown = maskEnd = i + width;
            continue;
        }
        out.append(text.substr(shown, i - shown));
        out += "***";
        shown = maskEnd = i + width;
    }
    return out + std::string(text.substr(shown));
}

// Pieces of the key (its start, its end, a middle part, the whole in other capitals, the
// JSON-escaped form cut short) in random text, written in random pieces: every run of 8 of
// its bytes prints as "***", as the slow rule says, and no piece of 8 shows, whatever cut the
// writes or the text made.
TEST(SecretMask, NoRunOfEightBytesOfTheKeyShows) {
    const std::string key = "vmr_AUDITKEY_0123456789abcdef";
    const std::string quotedKey = "vmr_a<b>c\"d_0123456789";
    const std::string quotedForm = R"(vmr_a\u003cb\u003ec\"d_0123456789)";
    struct Key {
        std::string key;
        std::vector<std::string> forms;
        std::vector<std::string> parts;
    } keys[] = {
        {key,
         {key},
         {key, "vmr_AUDITKEY_0123456789abcd", "EY_0123456789abcdef", "AUDITKEY_0123", "ITKEY_01", "ITKEY_0",
          "VMR_AUDITKEY_0123456789ABCDEF", "vmr_auditkey", "123456789abcdefvmr_", "xyz", "\n", " ", "\x1b", "\xc3\xa9"}},
        {quotedKey,
         {quotedKey, quotedForm},
         {quotedKey, quotedForm, R"(\u003cb\u003e)", R"(c\"d_0123)", R"(C\"D_01)", "vmr_a<b>c", "<b>c\"d_0", "q", "\n"}},
    };
    std::mt19937 rng(48);
    for (const Key& k : keys) {
        SCOPED_TRACE(k.key);
        for (int round = 0; round < 3000; ++round) {
            std::string text;
            for (std::size_t n = rng() % 8; n > 0; --n) text += k.parts[rng() % k.parts.size()];
            const std::string want = visibleText(maskedTheSlowWay(text, k.forms, 8));
            EXPECT_EQ(SecretMask(k.key).apply(text), maskedTheSlowWay(text, k.forms, 8)) << ::testing::PrintToString(text);
            std::vector<std::string> pieces;
            for (std::size_t at = 0; at < text.size();) {
                const std::size_t n = 1 + rng() % 12;
                pieces.push_back(text.substr(at, n));
                at += n;
            }
            ASSERT_EQ(throughFilter(pieces, k.key), want) << ::testing::PrintToString(text);
        }
    }
    // A flush between writes passes on what was held: fewer than 8 bytes of the key show,
    // and the rest of the run is masked when the next write completes it.
    std::ostringstream dest;
    {
        TerminalBuf buf(dest.rdbuf());
        buf.maskSecret(key);
        std::ostream out(&buf);
        out << "key: vmr_AUD" << std::flush << "ITKEY_0123456789abcdef done\n";
    }
    EXPECT_EQ(dest.str(), "key: vmr_AUD*** done\n");
}

// What the raw face passes for a stored text: its bytes as they are, the key masked by the
// same search as the escaped face, so a run split between the two is found too.
TEST(TerminalBuf, TheRawFaceKeepsTheBytesAndMasksTheKey) {
    const std::string key = "vmr_AUDITKEY_0123456789abcdef";
    std::ostringstream dest;
    {
        TerminalBuf buf(dest.rdbuf());
        buf.maskSecret(key);
        std::ostream out(&buf);
        std::ostream raw(buf.raw());
        out << "a\x1b ";
        raw << "b\x1b vmr_AUDIT";
        out << "KEY_0123 \x1b\n";
        raw << "\xc2\x9b" << "c\n";
    }
    EXPECT_EQ(dest.str(), "a\\x1b b\x1b *** \\x1b\n\xc2\x9b" "c\n");
}

// A flush shows what was held back: a prompt that ends in the start of the key reaches the
// terminal before the answer is read.
TEST(SecretMask, AFlushShowsWhatWasHeld) {
    std::ostringstream dest;
    TerminalBuf buf(dest.rdbuf());
    buf.maskSecret("vmr_secret");
    std::ostream out(&buf);
    out << "type vmr_";
    EXPECT_EQ(dest.str(), "type ");
    out.flush();
    EXPECT_EQ(dest.str(), "type vmr_");
}

// Text written through one face or the other (raw: the stored-text face), in order, through
// a filter that masks `secret`.
struct FacePiece {
    bool raw;
    std::string text;
};
std::string throughFaces(const std::vector<FacePiece>& pieces, std::string_view secret) {
    std::ostringstream dest;
    {
        TerminalBuf buf(dest.rdbuf());
        buf.maskSecret(secret);
        std::ostream out(&buf);
        std::ostream raw(buf.raw());
        for (const FacePiece& p : pieces) (p.raw ? raw : out) << p.text;
    }
    return dest.str();
}

// The mask covers the key and nothing else: a run of NUL bytes is no run of the key (though
// it loads as 0, the mask tables' free slot), whatever the key's width and whether the
// filter of 4-byte pieces lets it through ("7h5w" falls where four NULs fall), in one write
// or cut anywhere, on either face.
TEST(SecretMask, ARunOfNulBytesIsNotTheKey) {
    auto nuls = [](std::size_t n) { return std::string(n, '\0'); };
    auto escaped = [](std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += "\\x00";
        return out;
    };
    struct Case {
        std::string key, in, stored, shown;  // stored: the mask alone and the raw face
    } cases[] = {
        {"k3y_ab", "A" + nuls(16) + "Z", "A" + nuls(16) + "Z", "A" + escaped(16) + "Z"},
        {"vmr_k3y", "A" + nuls(16) + "Z", "A" + nuls(16) + "Z", "A" + escaped(16) + "Z"},
        {"vmr_live_7h5w_0123", "A" + nuls(16) + "Z", "A" + nuls(16) + "Z", "A" + escaped(16) + "Z"},
        {"k3y_ab", "k3y_ab" + nuls(8) + "K3Y_AB", "***" + nuls(8) + "***", "***" + escaped(8) + "***"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + " " + ::testing::PrintToString(c.in));
        EXPECT_EQ(SecretMask(c.key).apply(c.in), c.stored);
        EXPECT_EQ(throughFilter({c.in}, c.key), c.shown);
        EXPECT_EQ(throughFaces({{true, c.in}}, c.key), c.stored);
        for (std::size_t cut = 1; cut < c.in.size(); ++cut)
            EXPECT_EQ(throughFilter({c.in.substr(0, cut), c.in.substr(cut)}, c.key), c.shown) << cut;
    }
}

// A key that is not ASCII: a run that starts inside a character takes its lead byte along,
// and one that ends inside a character its continuation bytes, so no piece of a character is
// left on the terminal; written in pieces, cut anywhere, the text gives what it gives whole.
TEST(SecretMask, PiecesOfAKeyThatIsNotAsciiGiveWhatTheWholeGives) {
    // "vmr_" and Cyrillic letters of two bytes each; "vmr_" and a four-byte emoji.
    const std::string cyrillic = "vmr_\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87_\xd1\x81\xd0\xb5\xd0\xba\xd1\x80\xd0\xb5\xd1\x82_42";
    const std::string emoji = "\xf0\x9f\x98\x80vmr_\xf0\x9f\x98\x80k3y\xf0\x9f\x98\x80";
    struct Case {
        std::string label, key, in, shown;
    } cases[] = {
        {"the key whole", cyrillic, "key " + cyrillic + " end", "key *** end"},
        // The run starts at the second byte of a letter whose first byte is no byte of the key.
        {"from inside a letter", cyrillic, "x\xc4\xba\xd0\xbb\xd1\x8e\xd1\x87_!", "x***!"},
        {"to inside a letter", cyrillic, "a_\xd1\x81\xd0\xb5\xd0\xba\xd1\x80!", "a***!"},
        {"from inside an emoji", emoji, "z\xf1\x9f\x98\x80k3y\xf0\x9f\x98\x80!", "z***!"},
        {"an emoji, not the key", emoji, "z\xf1\x9f\x98\x80k3!", "z\xf1\x9f\x98\x80k3!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(SecretMask(c.key).apply(c.in), c.shown);
        EXPECT_EQ(throughFilter({c.in}, c.key), c.shown);
        for (std::size_t cut = 1; cut < c.in.size(); ++cut) {
            EXPECT_EQ(throughFilter({c.in.substr(0, cut), c.in.substr(cut)}, c.key), c.shown) << cut;
            EXPECT_EQ(throughFaces({{true, c.in.substr(0, cut)}, {true, c.in.substr(cut)}}, c.key), c.shown) << cut;
        }
        std::vector<std::string> bytes;
        for (char b : c.in) bytes.emplace_back(1, b);
        EXPECT_EQ(throughFilter(bytes, c.key), c.shown);
    }
}

// Turning from one face to the other is no flush: the bytes held for a run that may follow
// stay held, so no piece of the key shows before its "***", even when the faces take turns
// a byte at a time on a key that repeats itself; bytes that prove not to be the key go on,
// each through the face it was written to.
TEST(TerminalBuf, TurningFacesShowsNoPieceOfTheKey) {
    const std::string periodic = "vmr_aaaaaaaaaaaaa";
    const std::string key = "vmr_AUDITKEY_0123456789abcdef";
    const std::string cyrillic = "vmr_\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87_\xd1\x81\xd0\xb5\xd0\xba\xd1\x80\xd0\xb5\xd1\x82_42";
    std::vector<FacePiece> turns;
    for (int i = 0; i < 20; ++i) turns.push_back({i % 2 == 0, "a"});
    turns.push_back({false, "\n"});
    struct Case {
        std::string label, key;
        std::vector<FacePiece> pieces;
        std::string shown;
    } cases[] = {
        {"a byte a face", periodic, turns, "***\n"},
        {"raw, then escaped", periodic, {{true, "vmr_aaa"}, {false, "aaaa\n"}}, "***\n"},
        {"escaped, then raw", periodic, {{false, "x vmr_a"}, {true, "aaaaaaa"}, {false, "a\n"}}, "x ***\n"},
        {"the stored text, then a line", key, {{true, "key: vmr_AUD"}, {false, "ITKEY_0123456789abcdef done\n"}},
         "key: *** done\n"},
        {"each side keeps its face", key, {{false, "\x1b vmr_AUD"}, {true, "ITKEY_0123 \x1b"}, {false, "\x1b\n"}},
         "\\x1b *** \x1b\\x1b\n"},
        // A held stray continuation byte: raw as it is, escaped as "\x8e".
        {"held bytes that are not the key, raw", cyrillic, {{true, "\x8e"}, {false, "\xd1\x87!"}}, "\x8e\xd1\x87!"},
        {"held bytes that are not the key, escaped", cyrillic, {{false, "\x8e"}, {true, "\xd1\x87!"}},
         "\\x8e\xd1\x87!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(throughFaces(c.pieces, c.key), c.shown);
    }
}

// A server text cut for display is masked first and then cut, and the cut falls before a
// "***" of the mask rather than inside it: no prefix of the key, and no piece of the mask, is
// shown, whichever form of the key the text holds.
TEST(DisplayCut, MasksFirstAndNeverCutsInsideTheMask) {
    const std::string key = "vmr_9s<e>c\"ret";
    const std::string quoted = R"(vmr_9s\u003ce\u003ec\"ret)";
    const std::string tabbed = "vmr_ab\tcd0";  // shown in a field as vmr_ab\tcd0
    const std::string y10(10, 'y');
    std::string e10;
    for (int i = 0; i < 10; ++i) e10 += "\u00e9";
    struct Case {
        std::string label, secret, text;
        std::size_t n;
        std::string want;
    } cases[] = {
        {"the key straddles the cut", key, y10 + key, 12, y10 + "\u2026"},
        {"the cut just before the key", key, y10 + key, 10, y10 + "\u2026"},
        {"the mask fits whole", key, y10 + key, 13, y10 + "***"},
        {"the cut after the mask", key, y10 + key + "zz", 13, y10 + "***\u2026"},
        {"JSON-escaped, straddling", key, y10 + quoted, 11, y10 + "\u2026"},
        {"as a field shows it, straddling", tabbed, y10 + "vmr_ab\\tcd0!", 12, y10 + "\u2026"},
        {"the second of two straddles", key, key + "-" + key, 6, "***-\u2026"},
        {"characters of two bytes before it", key, e10 + key, 12, e10 + "\u2026"},
        {"a \"***\" of the server's own is cut as text", key, "ab***cd", 3, "ab*\u2026"},
        {"no key in the text: as the plain cut", key, "h\u00e9llo w\u00f6rld", 5,
         base::utf8::truncate("h\u00e9llo w\u00f6rld", 5)},
        {"no cut: the text whole, masked", key, "bad " + key + " key", 40, "bad *** key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(displayCut(c.text, c.n, SecretMask(c.secret)), c.want);
    }

    // The cut in bytes backs off to the start of a character, then to the start of the mask.
    struct ByteCase {
        std::string label, text;
        std::size_t maxBytes;
        std::string want;
    } byteCases[] = {
        {"the key straddles the cut", std::string(8, 'y') + key, 10, std::string(8, 'y') + "\u2026"},
        {"a character, then the mask", "y\u00e9" + key, 4, "y\u00e9\u2026"},
        {"a character straddles the cut", "yy\u00e9" + key, 3, "yy\u2026"},
        {"the mask fits whole", "yyyyy" + key, 8, "yyyyy***"},
    };
    for (const ByteCase& c : byteCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(displayCutBytes(c.text, c.maxBytes, SecretMask(key)), c.want);
    }
}

// A server that echoes the key in any family's failure line shows "***" in its place, and
// the rest of the line exactly as it reads with "***" in the reply itself: only the key
// changes. A key under 6 bytes, and the stored text a command prints whole, are left alone.
TEST(SecretMask, EchoedKeysAcrossFamilies) {
    // "<" and ">" are escaped where the reply's details are written out as JSON.
    const std::string key = "vmr_live_7f3a<9>";
    struct Case {
        std::string label;
        std::vector<std::string> args;
        int status;
        std::string body;  // with K for the key
        bool fromEnvironment = false;
    } cases[] = {
        {"GraphQL error, route list", {"route", "list"}, 200, R"({"errors":[{"message":"bad key K"}]})"},
        {"GraphQL error, flow list", {"flow", "list"}, 200, R"({"errors":[{"message":"bad key K"}]})"},
        {"GraphQL error, entity types", {"entity", "types"}, 200, R"({"errors":[{"message":"bad key K"}]})"},
        {"HTTP 401, webhook list", {"webhook", "list"}, 401, R"({"error":"invalid api key K"})"},
        {"HTTP 401, backup list", {"backup", "list"}, 401, R"({"error":"invalid api key K"})"},
        {"JSON-escaped, query list", {"query", "list"}, 403, R"({"error":"E","details":{"key":"K"}})"},
        {"extension, files list", {"files", "list"}, 200,
         R"({"errors":[{"message":"m","extensions":{"code":"UNAUTHENTICATED","key":"K"}}]})"},
        {"from VELMORA_APIKEY, flow list", {"flow", "list"}, 200, R"({"errors":[{"message":"bad key K"}]})", true},
    };
    auto replaced = [](std::string body, std::string_view with) {
        for (std::size_t at; (at = body.find('K')) != std::string::npos;) body.replace(at, 1, with);
        return body;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto run = [&](std::string_view bodyKey) {
            FakePlatform api;
            api.onPath("POST", "/cms/graphql", Reply{.status = c.status, .body = replaced(c.body, bodyKey)});
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"--url", api.url()});
            if (c.fromEnvironment) return runZarnik(args, withEnv({{"VELMORA_APIKEY", key}}));
            args.insert(args.end(), {"--key", key});
            return runZarnik(args);
        };
        auto echoed = run(key);
        auto masked = run("***");
        EXPECT_EQ(echoed.status, 1);
        EXPECT_EQ(echoed.err, masked.err);
        EXPECT_EQ(echoed.out, masked.out);
        EXPECT_NE(echoed.err.find("***"), std::string::npos) << echoed.err;
        EXPECT_EQ(echoed.err.find("vmr_live"), std::string::npos) << echoed.err;
    }

    // Masked as it is printed, after the command read the text: the hint that looks for
    // "webhook" in a failure still finds it in the key.
    FakePlatform hinted;
    hinted.on("Webhooks", zarnik::testing::errorReply("Cannot query field for key vmr_webhook_77"));
    auto hint = runZarnik({"webhook", "list", "--url", hinted.url(), "--key", "vmr_webhook_77"});
    EXPECT_EQ(hint.status, 1);
    EXPECT_NE(hint.err.find("Cannot query field for key *** \u2014 webhooks exist only in multi-tenant"),
              std::string::npos)
        << hint.err;
    EXPECT_EQ(hint.err.find("vmr_webhook_77"), std::string::npos) << hint.err;

    // A stored text printed whole keeps its bytes, but for the key: it is on neither stream.
    FakePlatform stored;
    stored.on("SiteTemplateContent", zarnik::testing::dataReply({{"siteTemplate", "{% assign k = '" + key + "' %}\n"}}));
    auto file = runZarnik({"files", "get", "home.liquid", "--url", stored.url(), "--key", key});
    EXPECT_EQ(file.status, 0);
    EXPECT_EQ(file.out, "{% assign k = '***' %}\n");

    // Too short to be a key: printed as the server sent it.
    FakePlatform shortKey;
    shortKey.on("ZarnikFlows", zarnik::testing::errorReply("bad key vmr_k"));
    auto left = runZarnik(withEndpoint(shortKey, {"flow", "list"}));
    EXPECT_EQ(left.status, 1);
    EXPECT_NE(left.err.find("bad key vmr_k"), std::string::npos) << left.err;
}

// Whether 8 bytes or more of the key, in any capitals, stand together in the text.
bool showsAPieceOf(std::string_view text, std::string_view key) {
    std::string lower(text), k(key);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::size_t i = 0; i + 8 <= k.size(); ++i)
        if (lower.find(k.substr(i, 8)) != std::string::npos) return true;
    return false;
}

// Every cut a command makes of a text that holds the key, and every echo of it in other
// capitals, shows "***" where 8 bytes or more of it would stand: a window of a field, the
// 120 characters of a --where or of a batch line that is not JSON, a server's error.
TEST(SecretMask, NoCommandShowsAPieceOfTheKey) {
    const std::string key = "vmr_SECRETKEY_abcdef0123456789";
    TempDir dir;
    const std::string ndjson = dir.write("rows.ndjson", "{\"title\":\"a\"}\n" + key + " oops\n");
    struct Case {
        std::string label;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> replies;  // operation, data
        std::string errors;                                        // a GraphQL error message
    } cases[] = {
        {"a window of a field", {"entity", "get", "blog-post", "1", "--field", "s", "--offset", "100", "--length", "18"},
         {{"EntitySchema", R"({"entity":{"name":"P","slug":"blog-post","properties":[{"name":"s","type_slug":"text"}]}})"},
          {"Get", "{\"blogPost\":{\"id\":\"1\",\"s\":\"" + std::string(100, 'x') + key + "\"}}"}}},
        {"the window before it", {"entity", "get", "blog-post", "1", "--field", "s", "--length", "112"},
         {{"EntitySchema", R"({"entity":{"name":"P","slug":"blog-post","properties":[{"name":"s","type_slug":"text"}]}})"},
          {"Get", "{\"blogPost\":{\"id\":\"1\",\"s\":\"" + std::string(100, 'x') + key + "\"}}"}}},
        {"--where that is not JSON", {"entity", "items", "blog-post", "--where", std::string(100, 'w') + key}, {}},
        {"--where of entity count", {"entity", "count", "blog-post", "--where", std::string(110, 'w') + key}, {}},
        {"a batch line that is not JSON", {"entity", "create-batch", "blog-post", ndjson, "--ndjson"},
         {{"EntitySchema", R"({"entity":{"name":"P","slug":"blog-post","properties":[{"name":"title","type_slug":"string"}]}})"}}},
        {"the key in capitals", {"route", "list"}, {}, "bad key VMR_SECRETKEY_ABCDEF0123456789"},
        {"the key in lower case, cut", {"flow", "list"}, {}, "bad key vmr_secretkey_abcdef01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakePlatform api;
        for (const auto& [op, data] : c.replies) api.on(op, Reply{.body = "{\"data\":" + data + "}"});
        if (!c.errors.empty()) api.onPath("POST", "/cms/graphql", Reply{.body = zarnik::testing::errorReply(c.errors)});
        std::vector<std::string> args = withEndpoint(api, c.args);
        args.insert(args.end(), {"--key", key});
        auto r = runZarnik(args);
        EXPECT_FALSE(showsAPieceOf(r.out, key)) << r.out;
        EXPECT_FALSE(showsAPieceOf(r.err, key)) << r.err;
        EXPECT_NE((r.out + r.err).find("***"), std::string::npos) << r.out << r.err;
    }
}

// A stored field of NUL bytes, printed with a key of each width the mask knows (6, 7, 8 and
// more bytes): the bytes as stored, status 0.
TEST(SecretMask, AFieldOfNulBytesPrintsAsStored) {
    std::string nuls;  // as the reply's JSON writes them
    for (int i = 0; i < 16; ++i) nuls += "\\u0000";
    for (const std::string key : {"k3y_ab", "vmr_k3y", "vmr_live_7h5w_0123"}) {
        SCOPED_TRACE(key);
        FakePlatform api;
        api.on("EntitySchema", Reply{.body = R"({"data":{"entity":{"name":"P","slug":"blog-post","properties":[{"name":"body","type_slug":"text"}]}}})"});
        api.on("Get", Reply{.body = "{\"data\":{\"blogPost\":{\"id\":\"1\",\"body\":\"A" + nuls + "Z\"}}}"});
        std::vector<std::string> args = withEndpoint(api, {"entity", "get", "blog-post", "1", "--field", "body"});
        args.insert(args.end(), {"--key", key});
        auto r = runZarnik(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "A" + std::string(16, '\0') + "Z");
    }
}

TEST(DescriptorOutBuf, KeepsTheFirstFailure) {
    const int fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    {
        DescriptorOutBuf buf(fd, false);
        std::ostream out(&buf);
        out << std::string(200000, 'x');
        EXPECT_FALSE(out.good());
        EXPECT_EQ(buf.error(), ENOSPC);
    }
    ::close(fd);
}

// Standard output reaches its reader before the command waits and before anything goes to
// standard error: a batch's rows, a push's lines and a wait's progress lines are each
// written when the command goes on to its next request (what follows the last
// one, at the end), in the order they were printed beside the failures; a listing or a
// document printed after the last request is one write.
TEST(Stdout, LinesReachTheReaderBeforeEachWaitAndInOrder) {
    TempDir dir;
    const std::string schema =
        R"({"data":{"entity":{"name":"P","slug":"blog-post","properties":[{"name":"title","type_slug":"string"}]}}})";

    // update-batch: item 1 done, item 2 refused, item 3 done; as "2>&1" shows them.
    {
        FakePlatform api;
        api.on("EntitySchema", schema);
        auto served = std::make_shared<int>(0);
        api.on("Update", zarnik::testing::Responder([served](const zarnik::testing::RecordedRequest&) {
                   return ++*served == 2 ? Reply{.body = zarnik::testing::errorReply("item two refused")}
                                         : Reply{.body = R"({"data":{"updateBlogPost":{"id":"4)" +
                                                         std::to_string(*served) + R"("}}})"};
               }));
        const std::string items = dir.write("items.json", R"([{"id":"41","title":"a"},{"id":"42","title":"b"},{"id":"43","title":"c"}])");
        auto r = runZarnik(withEndpoint(api, {"entity", "update-batch", "blog-post", items, "--continue-on-error"}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.combined,
                  "0\t41\n✗ #1: GraphQL error: item two refused\n2\t43\n2/3 item(s) updated\n1 item(s) failed\n");
        // The last row and the count go together: nothing waits between them.
        EXPECT_EQ(r.outWrites, (std::vector<std::string>{"0\t41\n", "2\t43\n2/3 item(s) updated\n"}));
    }

    // files push: each file's line is written before the next upload is sent.
    {
        FakePlatform api;
        api.on("TemplateInventory", R"({"data":{"live":[],"draft":[]}})");
        api.on("StaticInventory", R"({"data":{"live":[],"draft":[]}})");
        api.on("UploadSiteStatic", R"({"data":{"uploadSiteStatic":{"status":"ok"}}})");
        const std::string a = dir.write("css/a.css", "a{}\n"), b = dir.write("css/b.css", "b{}\n");
        auto r = runZarnik(withEndpoint(api, {"files", "push", a, b}));
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.outWrites.size(), 2u) << r.out;
        EXPECT_TRUE(r.outWrites[0].starts_with("✓ " + a)) << r.outWrites[0];
        EXPECT_EQ(r.outWrites[0].find('\n'), r.outWrites[0].size() - 1) << r.outWrites[0];
        EXPECT_TRUE(r.outWrites[1].starts_with("✓ " + b)) << r.outWrites[1];
        EXPECT_TRUE(r.outWrites[1].ends_with("\n2 file(s) pushed\n")) << r.outWrites[1];
    }

    // A listing printed after its request: one write, however many rows.
    {
        FakePlatform api;
        std::string live;
        for (int i = 0; i < 500; ++i)
            live += std::string(i ? "," : "") + R"({"path":"/p)" + std::to_string(i) + R"(","methods":["GET"],"flows":[{"handle":"h"}]})";
        api.on("RouteList", R"({"data":{"live":[)" + live + R"(],"draft":[]}})");
        for (const std::vector<std::string>& args : {std::vector<std::string>{"route", "list"},
                                                     std::vector<std::string>{"route", "list", "--json"}}) {
            auto r = runZarnik(withEndpoint(api, args));
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.outWrites.size(), 1u) << args.back();
            EXPECT_NE(r.out.find("/p499"), std::string::npos);
        }
    }
}

// Through the built binary, standard output a file as a pipe would be: the line of the first
// file pushed is in the file when the second upload reaches the server.
TEST(Stdout, ThePushedLinesAreInTheFileWhileTheNextUploadWaits) {
    TempDir dir;
    const std::string outPath = dir.write("stdout", "");
    const std::string a = dir.write("css/a.css", "a{}\n"), b = dir.write("css/b.css", "b{}\n");
    FakePlatform api;
    api.on("TemplateInventory", R"({"data":{"live":[],"draft":[]}})");
    api.on("StaticInventory", R"({"data":{"live":[],"draft":[]}})");
    auto seen = std::make_shared<std::vector<std::string>>();
    api.on("UploadSiteStatic", zarnik::testing::Responder([seen, outPath](const zarnik::testing::RecordedRequest&) {
               std::ifstream in(outPath, std::ios::binary);
               seen->push_back(std::string(std::istreambuf_iterator<char>(in), {}));
               return Reply{.body = R"({"data":{"uploadSiteStatic":{"status":"ok"}}})"};
           }));
    auto r = runBinary(withEndpoint(api, {"files", "push", a, b}), "", outPath);
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(seen->size(), 2u);
    EXPECT_EQ((*seen)[0], "");
    EXPECT_TRUE((*seen)[1].starts_with("✓ " + a)) << (*seen)[1];
}

// A target that is standard output itself is standard output, as "-" is: the file that 1>
// names holds the document alone, never the line that reports it, which goes to standard
// error. Run as a child process, whose standard output is a file.
TEST(OutFile, APathThatIsStandardOutputIsStandardOutput) {
    TempDir dir;
    FakePlatform api;
    api.on("ZarnikGetDoc", R"({"data":{"flowDoc":{"slug":"home","flow":"[1]","has_draft":false}}})");
    const std::string captured = dir.path() + "/captured";
    for (const std::string& target : {std::string("/dev/stdout"), std::string("/proc/self/fd/1"), captured}) {
        SCOPED_TRACE(target);
        dir.write("captured", "");
        auto r = runBinary(withEndpoint(api, {"flow", "get-doc", "home", "--out", target}), "", captured);
        EXPECT_EQ(r.status, 0) << r.err;
        std::ifstream in(captured, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[\n  1\n]\n");
        EXPECT_EQ(r.err, "✓ flow doc written to " + target + " (8 bytes)\n");
    }
    // Another file is written as a file, and the line goes to standard output.
    const std::string other = dir.path() + "/doc.json";
    dir.write("captured", "");
    auto r = runBinary(withEndpoint(api, {"flow", "get-doc", "home", "--out", other}), "", captured);
    EXPECT_EQ(r.status, 0) << r.err;
    std::ifstream in(captured, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "✓ flow doc written to " + other + " (8 bytes)\n");
}

// Output that cannot be written fails the process, text and --json alike; nothing is
// reported as done.
TEST(Stdout, AFailedWriteIsAFailure) {
    struct Case {
        std::vector<std::string> args;
        std::string target, err;
    } cases[] = {
        {{"version"}, "/dev/full", "✗ write stdout: No space left on device\n"},
        {{"help"}, "/dev/full", "✗ write stdout: No space left on device\n"},
        {{"version"}, std::string(zarnik::testing::kClosedStdout), "✗ write stdout: Bad file descriptor\n"},
    };
    for (const Case& c : cases) {
        auto r = runBinary(c.args, "", c.target);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }
    auto ok = runBinary({"version"});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.err, "");
}

// A standard output closed before the start is a failed write, whichever way the command
// prints: no descriptor the process opens later (the HTTP client's) takes its place.
TEST(Stdout, AClosedStandardOutputIsAFailedWrite) {
    FakePlatform api;
    api.on("SiteTemplateContent", zarnik::testing::dataReply({{"siteTemplate", "<h1>home</h1>\n"}}));
    api.on("ZarnikFlows", zarnik::testing::dataReply({{"flows", zarnik::base::json::Value::array()}}));
    const std::vector<std::string> commands[] = {
        {"files", "get", "home.liquid"},  // a stored text printed whole
        {"flow", "list"},                 // text output
        {"version"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        auto r = runBinary(args[0] == "version" ? args : withEndpoint(api, args), "",
                           std::string(zarnik::testing::kClosedStdout));
        EXPECT_EQ(r.err, "✗ write stdout: Bad file descriptor\n");
        EXPECT_EQ(r.status, 1);
    }
    auto open = runBinary(withEndpoint(api, {"files", "get", "home.liquid"}));
    EXPECT_EQ(open.status, 0);
    EXPECT_EQ(open.out, "<h1>home</h1>\n");
}

// Memory that runs out is a failure line and status 1, never a crash: while a file or
// standard input is read, while a reply is decoded, and past every command (the last catch
// of the process). The address space is capped well above what the process needs at rest
// and well below what the input needs.
TEST(Memory, EachReaderSaysItRanOut) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves more address space than any cap leaves";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "a sanitizer reserves more address space than any cap leaves";
#endif
#endif
    TempDir dir;
    // 300 MB that take no disk: the file reader asks for its size at once, the stream
    // reader grows until it cannot.
    const std::string big = dir.write("big.json", "");
    ASSERT_EQ(::truncate(big.c_str(), 300L << 20), 0);
    // A reply within the 4 MiB cap whose two million values need far more once decoded.
    std::string many = R"({"data":{"flows":[1)";
    for (int i = 1; i < 2'000'000; ++i) many += ",1";
    many += "]}}";
    FakePlatform api;
    api.onPath("POST", "/cms/graphql", Reply{.body = many});
    // A million run records within the cap of runs' reply, each an object once decoded.
    std::string records = R"({"data":{"flowRunsForFlow":[{})";
    for (int i = 1; i < 1'000'000; ++i) records += ",{}";
    records += "]}}";
    FakePlatform runsApi;
    runsApi.onPath("POST", "/cms/graphql", Reply{.body = records});
    // A query entry of 12 MB whose ignored member holds four million objects once decoded.
    std::string entry = R"({"name":"q","query":"{ x }","x":[{})";
    for (int i = 1; i < 4'000'000; ++i) entry += ",{}";
    entry += "]}";
    const std::string entryFile = dir.write("entry.json", entry);
    struct Case {
        std::string label;
        std::vector<std::string> args;
        std::string stdinPath;
        std::size_t limit;
        std::string err;
    } cases[] = {
        {"a file", {"validate", big}, "", 120u << 20, "✗ read flow file: read " + big + ": out of memory\n"},
        {"standard input", {"validate", "-"}, big, 120u << 20,
         "✗ read flow file: read standard input: out of memory\n"},
        {"a reply", withEndpoint(api, {"flow", "list"}), "", 120u << 20, "✗ decode flows list: out of memory\n"},
        {"a reply of another family", withEndpoint(api, {"files", "list"}), "", 90u << 20, "✗ decode: out of memory\n"},
        // runs decodes its reply itself and leaves memory that ran out to the last catch.
        {"past the command", withEndpoint(runsApi, {"runs", "blog"}), "", 120u << 20, "✗ out of memory\n"},
        // So do the query entry readers.
        {"a query entry", withEndpoint(api, {"query", "save", entryFile}), "", 120u << 20, "✗ out of memory\n"},
        {"a batch of query entries", withEndpoint(api, {"query", "save-batch", entryFile}), "", 120u << 20,
         "✗ out of memory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto r = zarnik::testing::runBinaryWithMemoryLimit(c.args, c.limit, c.stdinPath);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
    }
}

// A reader that closed the pipe ends the command quietly, with a status that is not 0.
TEST(Stdout, AClosedPipeEndsQuietly) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    auto r = runBinary({"help"}, "", "/dev/fd/" + std::to_string(fds[1]));
    ::close(fds[1]);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace zarnik::cli
