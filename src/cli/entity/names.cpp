/*
 * Derives GraphQL names from an entity slug, checks names, and checks field type names.
 * capitalizeFirst gives the type-style form used by the mutation and input-type names.
 * toGraphQLFieldName and pluralize together give the list query field, which countField extends.
 * Both forms map Cyrillic letters through the same table and read the slug as UTF-8, with bad
 * bytes replaced. isGraphQLName checks a name exactly as given, while isValid, canonical and names
 * work on one fixed set of field type names.
 */
#include "cli/entity/names.h"

#include "base/unicode.h"
#include "base/utf8.h"

namespace zarnik::cli::entity {
namespace unicode = base::unicode;
namespace utf8 = base::utf8;

namespace {

// Upper-case and lower-case Cyrillic letters to one Latin letter each, never a pair.
struct Translit {
    // A table row: the two code points of one letter, matched exactly by transliterateCyrillic.
    char32_t upper, lower;
    char latin;  // upper-case Latin letter
};
// Searched from the top, so the first row holding a code point decides its letter; several rows
// share one Latin letter.
constexpr Translit kCyrillic[] = {
    {0x0410, 0x0430, 'A'}, {0x0411, 0x0431, 'B'}, {0x0412, 0x0432, 'V'}, {0x0413, 0x0433, 'G'},
    {0x0414, 0x0434, 'D'}, {0x0415, 0x0435, 'E'}, {0x0401, 0x0451, 'E'}, {0x0416, 0x0436, 'J'},
    {0x0417, 0x0437, 'Z'}, {0x0418, 0x0438, 'I'}, {0x0419, 0x0439, 'I'}, {0x041A, 0x043A, 'K'},
    {0x041B, 0x043B, 'L'}, {0x041C, 0x043C, 'M'}, {0x041D, 0x043D, 'N'}, {0x041E, 0x043E, 'O'},
    {0x041F, 0x043F, 'P'}, {0x0420, 0x0440, 'R'}, {0x0421, 0x0441, 'S'}, {0x0422, 0x0442, 'T'},
    {0x0423, 0x0443, 'U'}, {0x0424, 0x0444, 'F'}, {0x0425, 0x0445, 'H'}, {0x0426, 0x0446, 'C'},
    {0x0427, 0x0447, 'C'}, {0x0428, 0x0448, 'S'}, {0x0429, 0x0449, 'S'}, {0x042A, 0x044A, 'Y'},
    {0x042B, 0x044B, 'Y'}, {0x042C, 0x044C, 'Y'}, {0x042D, 0x044D, 'E'}, {0x042E, 0x044E, 'U'},
    {0x042F, 0x044F, 'Y'},
};

// The first character may be '_' or a letter, later ones may also be digits; letters are judged by
// unicode::isLetter, not only ASCII.
bool validFieldNameChar(char32_t r, bool first) {
    if (r == '_' || unicode::isLetter(r)) return true;
    return !first && unicode::isDigit(r);
}

// Decoded characters, an invalid byte read as U+FFFD.
template <class F>
void eachChar(std::string_view s, F&& f) {
    // Offsets are dropped; callers see each character once, in order, with any undecodable byte
    // passed on as the replacement character.
    utf8::forEach(s, [&](char32_t cp, std::size_t, std::size_t, bool valid) { f(valid ? cp : utf8::kReplacement); });
}

// A sorted set, so names() lists these in alphabetical order; aliases such as int and integer are
// separate entries.
const std::set<std::string> kCanonical = {"string", "text", "select", "int",  "integer", "number", "boolean",
                                          "bool",   "date", "datetime", "json", "array", "entity", "bcrypt"};

}  // namespace

// The lower-case result comes from shifting the row's upper-case Latin letter into the lower-case
// range. Code points in no row come back unchanged.
char32_t transliterateCyrillic(char32_t r) {
    for (const Translit& t : kCyrillic) {
        if (r == t.upper) return static_cast<char32_t>(t.latin);
        if (r == t.lower) return static_cast<char32_t>(t.latin - 'A' + 'a');
    }
    return r;
}

// Each '-' or '_' is dropped and makes the next character upper-case, and every other character is
// lowered. Only a separator at the very start is kept. For example, "blog-post" gives "BlogPost",
// "myPost" gives "Mypost", and "_draft" gives "_Draft".
std::string capitalizeFirst(std::string_view slug) {
    std::string out;
    bool capitalize = true;
    bool first = true;
    eachChar(slug, [&](char32_t r) {
        const bool atStart = first;
        first = false;
        if (r == '-' || r == '_') {
            if (atStart) out += static_cast<char>(r);
            capitalize = true;
            return;
        }
        if (unicode::isCyrillic(r)) r = transliterateCyrillic(r);
        utf8::append(out, capitalize ? unicode::toUpper(r) : unicode::toLower(r));
        capitalize = false;
    });
    return out;
}

// Space, '-' and '_' are dropped and capitalize the next character. Characters that are not valid
// at their place become '_'. For example, "blog post" gives "blogPost", "a.b" gives "a_b", and
// "2fa" gives "_fa" because a leading digit is invalid.
std::string toGraphQLFieldName(std::string_view slug) {
    std::string out;
    bool capitalize = false;
    eachChar(slug, [&](char32_t r) {
        if (r == ' ' || r == '-' || r == '_') {
            capitalize = true;
            return;
        }
        if (unicode::isCyrillic(r)) r = transliterateCyrillic(r);
        // Validity depends on out being empty, so a character counts as "first" only while nothing
        // has been appended yet.
        if (!validFieldNameChar(r, out.empty())) r = '_';
        utf8::append(out, capitalize ? unicode::toUpper(r) : unicode::toLower(r));
        capitalize = false;
    });
    if (out.empty()) return out;
    // A leading separator never gives a capital: -draft gives draft.
    utf8::Decoded d = utf8::decode(out, 0);
    std::string head;
    utf8::append(head, unicode::toLower(d.cp));
    // d.len is the byte length of the first character, so a multi-byte first letter is lowered
    // whole before the rest is joined back on.
    return head + out.substr(d.len);
}

// Four names are answered directly. Otherwise suffixes are matched on a lower-cased copy but added
// to the name as given. For example, "key" gives "keys", "story" gives "stories", "box" gives
// "boxes", "y" alone gives "yes", and anything else just takes "s".
std::string pluralize(std::string_view name) {
    if (name == "data") return "datas";
    if (name == "menu") return "menus";
    if (name == "setting") return "settings";
    if (name == "category") return "categories";
    const std::string lower = unicode::toLower(name);
    const std::string base(name);
    auto endsWith = [&](std::string_view suffix) { return lower.ends_with(suffix); };
    if (endsWith("y")) {
        if (name.size() > 1) {
            const char before = lower.size() >= 2 ? lower[lower.size() - 2] : '\0';
            if (before == 'a' || before == 'e' || before == 'i' || before == 'o' || before == 'u') return base + "s";
            return base.substr(0, base.size() - 1) + "ies";
        }
        return base + "es";
    }
    if (endsWith("s") || endsWith("x") || endsWith("z") || endsWith("ch") || endsWith("sh")) return base + "es";
    return base + "s";
}

// For example, "blog-post" becomes "blogPost" and then "blogPosts".
std::string pluralQueryField(std::string_view slug) { return pluralize(toGraphQLFieldName(slug)); }

std::string createMutation(std::string_view slug) { return "create" + capitalizeFirst(slug); }
std::string updateMutation(std::string_view slug) { return "update" + capitalizeFirst(slug); }
std::string deleteMutation(std::string_view slug) { return "delete" + capitalizeFirst(slug); }
std::string createInputType(std::string_view slug) { return capitalizeFirst(slug) + "Input"; }
std::string updateInputType(std::string_view slug) { return capitalizeFirst(slug) + "UpdateInput"; }
std::string whereInputType(std::string_view slug) { return capitalizeFirst(slug) + "Where"; }
// For example, "blog-post" gives "blogPostsCount".
std::string countField(std::string_view slug) { return pluralQueryField(slug) + "Count"; }

// An empty name or any undecodable byte makes the name invalid; unlike toGraphQLFieldName, nothing
// is replaced or case-changed.
bool isGraphQLName(std::string_view name) {
    if (name.empty()) return false;
    bool first = true;
    bool ok = true;
    utf8::forEach(name, [&](char32_t cp, std::size_t, std::size_t, bool valid) {
        if (!valid || !validFieldNameChar(cp, first)) ok = false;
        first = false;
    });
    return ok;
}

// Returns the first failing name, in input order, so the caller can quote it; empty when all pass.
std::optional<std::string> firstInvalidName(const std::vector<std::string>& names) {
    for (const std::string& n : names)
        if (!isGraphQLName(n)) return n;
    return std::nullopt;
}

const std::set<std::string>& canonical() { return kCanonical; }

// Only ASCII A–Z are folded, so "Int" matches "int" but other non-lower-case characters stay as
// they are.
bool isValid(std::string_view typeName) {
    std::string folded(typeName);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return kCanonical.contains(folded);
}

// A copy in the set's sorted order.
std::vector<std::string> names() { return {kCanonical.begin(), kCanonical.end()}; }

}  // namespace zarnik::cli::entity
