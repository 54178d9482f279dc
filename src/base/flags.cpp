/*
 * Registers typed flags and reads them from command-line arguments. Each of stringFlag, boolFlag,
 * intFlag and listFlag returns a reference to the flag's stored value, and parse later writes into
 * that value, so flags are registered before parse. The Flag objects live behind unique_ptr, so
 * these references survive later registrations. parse reads the leading flags, stops at the first
 * non-flag or "--", and keeps the rest as remaining_; on an error it prints the message and the
 * usage to err_ and returns false. reorderFlagsForParse moves flags ahead of positionals and uses
 * boolNames() to tell which flags take no separate value.
 */
#include "base/flags.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

#include "base/text_format.h"

namespace zarnik::base {
namespace {

// Only these exact spellings are read; "yes" or " true" gives nullopt, which parse reports as an
// invalid boolean value.
std::optional<bool> parseBool(std::string_view s) {
    static constexpr std::string_view truths[] = {"1", "t", "T", "TRUE", "true", "True"};
    static constexpr std::string_view falses[] = {"0", "f", "F", "FALSE", "false", "False"};
    for (auto t : truths)
        if (s == t) return true;
    for (auto f : falses)
        if (s == f) return false;
    return std::nullopt;
}

// Integers as the flag parser reads them: an optional sign, then decimal digits or a
// 0x, 0o or 0b prefix (a bare leading 0 means octal). A single "_" may stand between two
// digits, or between a prefix and a digit, in every base: 1_000, 0x_1F, 0_7.
std::optional<long long> parseInt(std::string_view s) {
    // The sign comes off first, so the prefix rules apply to what follows: "-0x10" gives -16, and
    // "+" alone leaves s empty and fails.
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    int base = 10;
    bool prefixed = false;
    // A lone "0" stays decimal zero. "017" drops only the 0 and reads "17" in base 8, giving 15.
    // "08" fails because 8 is not an octal digit. "0x" leaves no digits and fails at the empty
    // check below.
    if (s.size() > 1 && s[0] == '0') {
        // OR-ing in 0x20 folds ASCII capitals, so 0X, 0O and 0B work too.
        char p = s[1] | 0x20;
        if (p == 'x') base = 16, s.remove_prefix(2), prefixed = true;
        else if (p == 'o') base = 8, s.remove_prefix(2), prefixed = true;
        else if (p == 'b') base = 2, s.remove_prefix(2), prefixed = true;
        else base = 8, s.remove_prefix(1), prefixed = true;
    }
    std::string digits;
    // Starting true makes a leading "_" look like a doubled one. "_1" and "1__0" fail, "0x_1F"
    // passes, and a trailing "_" fails at the check below.
    bool lastUnderscore = !prefixed;  // no leading "_" unless right after a prefix
    for (char c : s) {
        if (c == '_') {
            if (lastUnderscore) return std::nullopt;
            lastUnderscore = true;
            continue;
        }
        digits += c;
        lastUnderscore = false;
    }
    if (digits.empty() || lastUnderscore) return std::nullopt;
    unsigned long long mag = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), mag, base);
    // The pointer check rejects leftovers that are not digits of the base, such as "12a". A
    // magnitude too large for unsigned long long fails through ec.
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    // This is the largest long long. One more is allowed only when negative:
    // "-9223372036854775808" returns min() directly, because negating that magnitude as a long
    // long would overflow.
    constexpr unsigned long long maxPos = 9223372036854775807ULL;
    if (neg) {
        if (mag > maxPos + 1) return std::nullopt;
        return mag == maxPos + 1 ? std::numeric_limits<long long>::min() : -static_cast<long long>(mag);
    }
    if (mag > maxPos) return std::nullopt;
    return static_cast<long long>(mag);
}

}  // namespace

FlagSet::FlagSet(std::string name, std::ostream& err) : name_(std::move(name)), err_(err) {}

// A repeated name is stored again, but find returns the first match, so parse only ever writes the
// earlier flag.
FlagSet::Flag& FlagSet::add(std::string name, std::string usage) {
    auto f = std::make_unique<Flag>();
    f->name = std::move(name);
    f->usage = std::move(usage);
    flags_.push_back(std::move(f));
    return *flags_.back();
}

// defText is set only for a non-empty default, so printDefaults shows "(default …)" only then. The
// check runs only on given values, never on the default.
std::string& FlagSet::stringFlag(std::string name, std::string def, std::string usage, ValueCheck check) {
    Flag& f = add(std::move(name), std::move(usage));
    f.check = std::move(check);
    if (!def.empty()) f.defText = quote(def);
    f.value = std::move(def);
    return std::get<std::string>(f.value);
}

// A false default prints no default text. The same goes for an int default of 0.
bool& FlagSet::boolFlag(std::string name, bool def, std::string usage) {
    Flag& f = add(std::move(name), std::move(usage));
    if (def) f.defText = "true";
    f.value = def;
    return std::get<bool>(f.value);
}

long long& FlagSet::intFlag(std::string name, long long def, std::string usage, ValueCheck check) {
    Flag& f = add(std::move(name), std::move(usage));
    f.check = std::move(check);
    if (def != 0) f.defText = std::to_string(def);
    f.value = def;
    return std::get<long long>(f.value);
}

// Each occurrence in parse appends one element; the list has no default text.
std::vector<std::string>& FlagSet::listFlag(std::string name, std::string usage, ValueCheck check) {
    Flag& f = add(std::move(name), std::move(usage));
    f.check = std::move(check);
    f.value = std::vector<std::string>{};
    return std::get<std::vector<std::string>>(f.value);
}

// These names let reorderFlagsForParse know which flags never consume the next argument.
std::vector<std::string> FlagSet::boolNames() const {
    std::vector<std::string> out;
    for (const auto& f : flags_)
        if (std::holds_alternative<bool>(f->value)) out.push_back(f->name);
    return out;
}

FlagSet::Flag* FlagSet::find(std::string_view name) {
    for (auto& f : flags_)
        if (f->name == name) return f.get();
    return nullptr;
}

const FlagSet::Flag* FlagSet::find(std::string_view name) const {
    for (const auto& f : flags_)
        if (f->name == name) return f.get();
    return nullptr;
}

bool FlagSet::isSet(std::string_view name) const {
    const Flag* f = find(name);
    return f && f->given;
}

std::vector<std::string> FlagSet::givenNames() const {
    std::vector<std::string> out;
    for (const auto& f : flags_)
        if (f->given) out.push_back(f->name);
    std::sort(out.begin(), out.end());
    return out;
}

// Gives one entry per string flag and one per list element; given bool and int flags add nothing.
// The stable sort keeps a list's elements in the order they were given.
std::vector<FlagSet::GivenText> FlagSet::givenTexts() const {
    std::vector<GivenText> out;
    for (const auto& f : flags_) {
        if (!f->given) continue;
        if (const auto* text = std::get_if<std::string>(&f->value)) out.push_back({f->name, *text});
        if (const auto* list = std::get_if<std::vector<std::string>>(&f->value))
            for (const std::string& v : *list) out.push_back({f->name, v});
    }
    std::stable_sort(out.begin(), out.end(), [](const GivenText& a, const GivenText& b) { return a.name < b.name; });
    return out;
}

void FlagSet::printDefaults() const {
    std::vector<const Flag*> sorted;
    for (const auto& f : flags_) sorted.push_back(f.get());
    std::sort(sorted.begin(), sorted.end(),
              [](const Flag* a, const Flag* b) { return a->name < b->name; });
    for (const Flag* f : sorted) {
        std::string line = "  -" + f->name;
        std::string kind;
        if (std::holds_alternative<std::string>(f->value)) kind = "string";
        else if (std::holds_alternative<long long>(f->value)) kind = "int";
        else if (std::holds_alternative<std::vector<std::string>>(f->value)) kind = "value";
        if (!kind.empty()) line += " " + kind;
        // "  -" plus the name is at most 4 characters only for a one-letter name with no type
        // word, such as a bool "-v". That case puts the usage after a tab on the same line; every
        // other flag starts the usage on an indented next line.
        line += line.size() <= 4 ? "\t" : "\n    \t";
        std::string usage = f->usage;
        // Each newline in the usage gets the same indent. Advancing by 6, the length of the
        // inserted text, keeps the search from finding the newline it just put in.
        for (std::size_t p = 0; (p = usage.find('\n', p)) != std::string::npos; p += 6)
            usage.replace(p, 1, "\n    \t");
        line += usage;
        if (!f->defText.empty()) line += " (default " + f->defText + ")";
        err_ << line << "\n";
    }
}

// Always returns false so that callers can write return failf(...).
bool FlagSet::failf(const std::string& message) {
    err_ << message << "\n";
    err_ << "Usage of " << name_ << ":\n";
    printDefaults();
    return false;
}

bool FlagSet::parse(std::span<const std::string> args) {
    // Clearing this first means a second parse does not keep the remainder of the first.
    remaining_.clear();
    std::size_t i = 0;
    while (i < args.size()) {
        const std::string& s = args[i];
        // A lone "-" or any argument without a leading dash ends the flags and stays in
        // remaining_.
        if (s.size() < 2 || s[0] != '-') break;
        std::size_t dashes = 1;
        if (s[1] == '-') {
            dashes = 2;
            if (s.size() == 2) {  // "--" ends the flags
                ++i;
                break;
            }
        }
        std::string name = s.substr(dashes);
        // Rejects forms like "---x", "-=x" and "--=".
        if (name.empty() || name[0] == '-' || name[0] == '=')
            return failf("bad flag syntax: " + s);
        ++i;
        std::optional<std::string> value;
        // The value is whatever follows the first '=', so "-name=" gives an empty value.
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        Flag* f = find(name);
        if (!f) {
            // help and h are recognised only when no flag of that name is registered. They print
            // usageLine_ first and return false, like an error.
            if (name == "help" || name == "h") {
                if (!usageLine_.empty()) err_ << usageLine_ << "\n";
                err_ << "Usage of " << name_ << ":\n";
                printDefaults();
                return false;
            }
            return failf("flag provided but not defined: -" + name);
        }
        // A bool flag never takes the next argument; only the "-b=false" form can set it false.
        if (auto* b = std::get_if<bool>(&f->value)) {
            if (value) {
                auto v = parseBool(*value);
                if (!v)
                    return failf("invalid boolean value " + quote(*value) + " for -" + name +
                                 ": parse error");
                *b = *v;
            } else {
                *b = true;
            }
            f->given = true;
            continue;
        }
        if (!value) {
            // A non-bool flag without '=' takes the next argument even when it starts with a dash.
            if (i >= args.size()) return failf("flag needs an argument: -" + name);
            value = args[i++];
        }
        std::optional<long long> number;
        // The int is parsed before the check runs, so a parse error is reported first and the
        // check sees the raw text.
        if (std::holds_alternative<long long>(f->value)) {
            number = parseInt(*value);
            if (!number)
                return failf("invalid value " + quote(*value) + " for flag -" + name +
                             ": parse error");
        }
        if (f->check) {
            if (auto st = f->check(*value); !st)
                return failf("invalid value " + quote(*value) + " for flag -" + name + ": " +
                             st.error().message);
        }
        // The value is stored only after every check passes, so a rejected value leaves the
        // earlier one in place.
        if (auto* str = std::get_if<std::string>(&f->value)) {
            *str = *value;
        } else if (auto* n = std::get_if<long long>(&f->value)) {
            *n = *number;
        } else if (auto* list = std::get_if<std::vector<std::string>>(&f->value)) {
            list->push_back(*value);
        }
        f->given = true;
    }
    remaining_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    return true;
}

// Example: ["a","-n","5","b"] with no bool flags gives flags ["-n","5"] and positionals ["a","b"].
SplitArgs reorderFlagsForParse(std::span<const std::string> args,
                               std::span<const std::string> boolFlags) {
    SplitArgs out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Everything after "--" becomes a positional exactly as given, and the "--" itself is
        // dropped.
        if (a == "--") {
            out.positionals.insert(out.positionals.end(),
                                   args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        if (a.size() >= 2 && a[0] == '-') {
            out.flags.push_back(a);
            if (a.find('=') != std::string::npos) continue;
            std::string_view name(a);
            name.remove_prefix(1);
            // One or two leading dashes are stripped before the name is compared with boolFlags.
            if (!name.empty() && name[0] == '-') name.remove_prefix(1);
            bool isBool = std::find(boolFlags.begin(), boolFlags.end(), name) != boolFlags.end();
            if (!isBool && i + 1 < args.size()) {
                const std::string& next = args[i + 1];
                // The next argument is taken as this flag's value if it is "-", empty, or does not
                // start with a dash.
                if (next == "-" || next.empty() || next[0] != '-') {
                    out.flags.push_back(next);
                    ++i;
                }
            }
            continue;
        }
        out.positionals.push_back(a);
    }
    return out;
}

}  // namespace zarnik::base
