// One sweep over every declared leaf of the registry: each runs once against a sound reply
// and then against replies hostile in each kind (results null, absent, false, {"data":null};
// numbers no double holds; strings holding controls, bidi marks, bytes that are not UTF-8
// and the key) and with positionals holding a line feed and U+202E. Whatever a leaf does
// with them, it keeps the rules every leaf shares:
//   - a write whose result is null or false never ends with status 0, unless its row names
//     the reading that settles it;
//   - a line of the program's own stays one line and carries no raw control or bidi mark
//     (a --json document and a text printed whole carry the server's bytes instead);
//   - the key shows on neither stream;
//   - a number that a request passes on is sent digit for digit;
//   - the run ends (a wait's deadline runs on the sleeps the run asks for).
// A leaf without a row fails the sweep, so a new leaf brings its own.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_value.h"
#include "cli/command.h"
#include "cli/leaf.h"
#include "cli/registry/registry.h"
#include "cli/registry/sweep.h"
#include "support/cases.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"
#include "support/hostile.h"

namespace zarnik::cli {
namespace {

using zarnik::testing::documentOf;
using zarnik::testing::FakePlatform;
using zarnik::testing::jsonStringText;
using zarnik::testing::RecordedRequest;
using zarnik::testing::Reply;
using zarnik::testing::resultsReply;
using zarnik::testing::rewriteJSON;
using zarnik::testing::RunOptions;
using zarnik::testing::RunResult;
using zarnik::testing::runZarnik;
using zarnik::testing::TempDir;
using zarnik::testing::unescapeJSON;
using Json = zarnik::base::json::Value;

// The kinds of hostile reply and argument, and the table's types and rows: sweep.h.
using namespace sweep;

// The key of every run: long enough to be masked, and unlike anything else printed. Any 8
// bytes of it on a stream show a key printed whole or cut, wherever the cut fell.
constexpr std::string_view kKey = "vmr_Sw33pK3yQ7x0123456789";
constexpr std::size_t kKeyHead = 8;
// Each hostile character is followed by "FORGED": a stream that shows the two together was
// not escaped (a line that begins "FORGED" was split).
constexpr std::string_view kHugeText = "1e400";
constexpr std::string_view kLongText = "123456789012345678901234567890";
// What a double makes of kLongText.
constexpr std::string_view kLongThroughDouble = "1.2345678901234568e";

struct KindInfo {
    Kind kind;
    std::string_view name;
    std::string_view tail;  // the hostile text, for the text and argument kinds
    // The tail as a JSON document carries it: a JSON text is UTF-8, so each byte that is
    // not becomes U+FFFD.
    std::string_view jsonTail = tail;
};

const KindInfo kKinds[] = {
    {kNullResult, "null result", ""},
    {kAbsentResult, "absent result", ""},
    {kDataNull, "data null", ""},
    {kFalseResult, "false result", ""},
    {kRefusedResult, "result saying not done", ""},
    {kHugeNumber, "numbers 1e400", ""},
    {kLongNumber, "numbers of 30 digits", ""},
    {kTextLF, "strings with LF", "\nFORGED"},
    {kTextCR, "strings with CR", "\rFORGED"},
    {kTextTab, "strings with TAB", "\tFORGED"},
    {kTextEsc, "strings with ESC", "\x1b]0;FORGED"},
    {kTextRLO, "strings with U+202E", "\u202eFORGED"},
    {kTextBadUTF8, "strings with invalid UTF-8", "\xc0\xaf\xff\xfe" "FORGED",
     "\ufffd\ufffd\ufffd\ufffd" "FORGED"},
    {kTextKey, "strings with the key", ""},
    {kArgLF, "positionals with LF", "\nFORGED"},
    {kArgRLO, "positionals with U+202E", "\u202eFORGED"},
    {kHugeInput, "given number 1e400", ""},
    {kLongInput, "given number of 30 digits", ""},
    {kArgBadUTF8, "the user's files with invalid UTF-8", "\xff" "FORGED"},
    {kErrorKey, "HTTP 500 bodies ending in the key", ""},
};

constexpr unsigned kResultKinds = kAnyReply;
constexpr unsigned kNumberKinds = kHugeNumber | kLongNumber;
constexpr unsigned kTextKinds = kTextLF | kTextCR | kTextTab | kTextEsc | kTextRLO | kTextBadUTF8 | kTextKey;
constexpr unsigned kArgKinds = kArgLF | kArgRLO | kArgBadUTF8;
constexpr unsigned kInputKinds = kHugeInput | kLongInput;

// ---- the table: sweep.h and sweep_rows_<family>.cpp ----

const std::vector<Row>& rows() {
    static const std::vector<Row> table = [] {
        std::vector<Row> all;
        for (auto family : {siteRows, flowRows, entityRows, tenantRows}) {
            std::vector<Row> part = family();
            all.insert(all.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
        }
        return all;
    }();
    return table;
}

// ---- the registry's leaves ----

struct DeclaredLeaf {
    std::vector<std::string> words;
    const LeafInfo* info;
};

std::vector<DeclaredLeaf> declaredLeaves() {
    std::vector<DeclaredLeaf> out;
    for (const ReachedCommand& r : reachedCommands())
        if (r.command->leaf) out.push_back({r.words, r.command->leaf});
    return out;
}

std::string joined(const std::vector<std::string>& words) { return fmt::format("{}", fmt::join(words, " ")); }

// ---- one run ----

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string keyText() { return std::string(kKey); }

// Whether kKeyHead bytes or more of the key, in any capitals, stand together in the text.
bool showsAPieceOfTheKey(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string key = keyText();
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::size_t i = 0; i + kKeyHead <= key.size(); ++i)
        if (folded.find(key.substr(i, kKeyHead)) != std::string::npos) return true;
    return false;
}

// The tail a text kind appends to every string of a reply. The key comes after a run of dots, so that a value cut for a column of 80 or so is cut
// inside the key.
std::string textTail(const KindInfo& k) {
    return k.kind == kTextKey ? " " + std::string(57, '.') + keyText() + " " : std::string(k.tail);
}

// The reply body for a sound data member under a number or text kind.
std::string hostileBody(const std::string& data, const KindInfo& k) {
    auto parsed = zarnik::testing::parseJsonOrNothing(data);
    if (!parsed) {
        // JSON lines are made hostile line by line; any other text is passed as it is.
        if (data.find('\n') == std::string::npos) return data;
        std::string out;
        for (std::size_t at = 0; at < data.size();) {
            const std::size_t end = std::min(data.find('\n', at), data.size());
            out += hostileBody(data.substr(at, end - at), k) + (end < data.size() ? "\n" : "");
            at = end + 1;
        }
        return out;
    }
    zarnik::testing::JsonRewrite rewrite;
    if (k.kind == kHugeNumber) rewrite.number = [](const Json&) { return std::string(kHugeText); };
    if (k.kind == kLongNumber) rewrite.number = [](const Json&) { return std::string(kLongText); };
    if (k.kind & kTextKinds) {
        const std::string tail = textTail(k);
        rewrite.string = [tail](const std::string& s) { return jsonStringText(s + tail); };
    }
    return rewriteJSON(*parsed, rewrite);
}

// The names of the members by which a write's result says whether it happened.
bool isDoneMember(std::string_view name) { return name == "deleted" || name == "ok" || name == "success"; }

bool saysDone(const Json& v) {
    if (v.is_object())
        for (const auto& [name, m] : v.items())
            if ((isDoneMember(name) && m.is_boolean()) || saysDone(m)) return true;
    if (v.is_array())
        for (const Json& e : v)
            if (saysDone(e)) return true;
    return false;
}

Json withNotDone(Json v) {
    if (v.is_object()) {
        for (auto&& [name, m] : v.items()) m = isDoneMember(name) && m.is_boolean() ? Json(false) : withNotDone(m);
    } else if (v.is_array()) {
        for (Json& e : v) e = withNotDone(e);
    }
    return v;
}

// The first sound data member an operation answers with.
std::string soundData(const Row& row, const std::string& op) {
    for (const auto& [name, data] : row.replies)
        if (name == op) return data;
    return "null";
}

// A sound data member with each "deleted", "ok" and "success" member false.
std::string notDone(const std::string& data) { return withNotDone(zarnik::testing::parseJson(data)).dump(); }

// A server error whose body runs past the error text's cut, the key straddling it.
Reply errorWithKey() { return Reply{.status = 500, .body = std::string(1980, 'x') + keyText() + " tail"}; }

// Whether the text is valid UTF-8.
bool validUTF8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size() || (n == 2 && c < 0xC2) || (n == 4 && c > 0xF4)) return false;
        unsigned long cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k < n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d >> 6) != 0x2) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || (cp >= 0xD800 && cp < 0xE000)) return false;
        i += n;
    }
    return true;
}

// What is wrong with a stream of the program's own lines, "" when nothing is.
std::string lineFault(std::string_view text, const KindInfo* k) {
    if (k && !k->tail.empty() && text.find(k->tail) != std::string_view::npos)
        return fmt::format("the hostile text shows raw: {:?}", std::string(k->tail));
    if (!validUTF8(text)) return "bytes that are not UTF-8";
    for (std::string_view mark : {"\u061c", "\u200e", "\u200f", "\u202a", "\u202b", "\u202c", "\u202d", "\u202e",
                                  "\u2066", "\u2067", "\u2068", "\u2069", "\u2028", "\u2029"})
        if (text.find(mark) != std::string_view::npos) return fmt::format("a raw bidi or separator mark {:?}", mark);
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7F) return fmt::format("a raw control byte 0x{:02x}", u);
    }
    return "";
}

std::string shown(const RunResult& r) {
    auto cut = [](const std::string& s) { return s.size() > 600 ? s.substr(0, 600) + "…" : s; };
    return fmt::format("status {}\n--- stdout ---\n{}\n--- stderr ---\n{}", r.status, cut(r.out), cut(r.err));
}

// Whether a GraphQL document's first operation is a mutation.
bool isMutation(std::string_view doc) {
    while (!doc.empty()) {
        if (doc.front() == ' ' || doc.front() == '\n' || doc.front() == '\t' || doc.front() == '\r' || doc.front() == ',') {
            doc.remove_prefix(1);
        } else if (doc.front() == '#') {
            const std::size_t eol = doc.find('\n');
            doc.remove_prefix(eol == std::string_view::npos ? doc.size() : eol);
        } else {
            break;
        }
    }
    return doc.starts_with("mutation") && (doc.size() == 8 || !std::isalnum(static_cast<unsigned char>(doc[8])));
}

std::size_t occurrences(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// How many numbers {N} an invocation gives: in its flags, in standard input when it reads
// it, and in the fixtures it names (a file, or every file under a folder).
std::size_t givenNumbers(const Row& row, const Invocation& call) {
    std::size_t n = 0;
    for (const std::string& f : call.flags) n += occurrences(f, "{N}");
    std::vector<std::string> words = call.args;
    words.insert(words.end(), call.flags.begin(), call.flags.end());
    bool readsStdin = false;
    for (const std::string& w : words) {
        readsStdin |= w == "-";
        if (!w.starts_with("%/")) continue;
        const std::string name = w.substr(2);
        for (const auto& [file, content] : row.files)
            if (file == name || file.starts_with(name + "/")) n += occurrences(content, "{N}");
    }
    if (readsStdin) n += occurrences(row.stdinText, "{N}");
    return n;
}

// One run of a row under one kind; `target` is the operation a result kind answers.
void runRow(const Row& row, const Invocation& call, const std::vector<std::string>& words, const KindInfo* k,
            const std::string& target) {
    const unsigned kind = k ? k->kind : kSound;
    std::vector<std::string> shownArgs = call.args;
    shownArgs.insert(shownArgs.end(), call.flags.begin(), call.flags.end());
    const std::string label = fmt::format("{} {} | {}{}", row.leaf, joined(shownArgs), k ? k->name : "sound reply",
                                          target.empty() ? "" : " of " + target);
    SCOPED_TRACE(label);

    // Fixtures, their names hostile under an argument kind.
    TempDir dir;
    const std::string number = kind == kHugeInput ? std::string(kHugeText)
                               : kind == kLongInput ? std::string(kLongText)
                                                    : std::string("7");
    const std::string userText = kind & kArgKinds ? std::string(k->tail) : std::string();
    auto withNumbers = [&](const std::string& s) { return replaced(replaced(s, "{N}", number), "{T}", userText); };
    std::map<std::string, std::string> renamed;
    for (const auto& [name, content] : row.files) {
        std::string as = name;
        if (kind & kArgKinds) {
            const std::size_t slash = as.rfind('/');
            as.insert(slash == std::string::npos ? 0 : slash + 1, k->tail);
        }
        renamed[name] = as;
        dir.write(as, withNumbers(content));
    }
    auto place = [&](const std::string& arg) {
        if (!arg.starts_with("%/")) return replaced(withNumbers(arg), "%/", dir.path() + "/");
        auto it = renamed.find(arg.substr(2));
        return dir.path() + "/" + (it != renamed.end() ? it->second : arg.substr(2));
    };
    std::vector<std::string> args = words;
    for (const std::string& a : call.args) {
        if ((kind & kArgKinds) && kind != kArgBadUTF8 && !a.starts_with("%/") && a != "-")
            args.push_back(place(a) + std::string(k->tail));
        else
            args.push_back(place(a));
    }
    for (const std::string& f : call.flags) args.push_back(place(f));
    args.insert(args.end(), {"--key", keyText()});

    // The platform: each operation's sound replies in turn, made hostile as the kind says.
    FakePlatform api;
    std::map<std::string, std::vector<std::string>> queues;
    for (const auto& [op, data] : row.replies) queues[op].push_back(data);
    for (const auto& [op, list] : queues) {
        auto served = std::make_shared<std::size_t>(0);
        api.on(op, zarnik::testing::Responder([=, list = list](const RecordedRequest& req) {
                   const std::string& data = list[std::min(*served, list.size() - 1)];
                   ++*served;
                   if (kind == kErrorKey) return errorWithKey();
                   if (op == target) {
                       const std::string doc = documentOf(req);
                       if (kind == kNullResult) return Reply{.body = resultsReply(doc, "null")};
                       if (kind == kFalseResult) return Reply{.body = resultsReply(doc, "false")};
                       if (kind == kAbsentResult) return Reply{.body = R"({"data":{}})"};
                       if (kind == kDataNull) return Reply{.body = R"({"data":null})"};
                       if (kind == kRefusedResult) return Reply{.body = "{\"data\":" + notDone(data) + "}"};
                   }
                   if (k && (kind & (kNumberKinds | kTextKinds)))
                       return Reply{.body = "{\"data\":" + hostileBody(data, *k) + "}"};
                   return Reply{.body = "{\"data\":" + data + "}"};
               }));
    }
    for (const PathReply& p : row.paths) {
        const std::string sound = replaced(p.body, "{base}", api.base());
        const bool json = p.contentType == "application/json" || p.contentType == "application/x-ndjson";
        std::string body = k && (kind & (kNumberKinds | kTextKinds)) && json ? hostileBody(sound, *k) : sound;
        api.onPath(p.method, p.path,
                   kind == kErrorKey ? errorWithKey() : Reply{.body = body, .headers = {{"Content-Type", p.contentType}}});
    }
    args.insert(args.end(), {"--url", api.url()});

    RunOptions opts;
    opts.stdinText = withNumbers(row.stdinText);
    for (const auto& [name, value] : row.env) opts.env[name] = replaced(value, "{port}", std::to_string(api.port()));
    opts.clockFollowsSleeps = true;
    RunResult r;
    try {
        r = runZarnik(args, opts);
    } catch (const std::exception& e) {
        ADD_FAILURE() << label << ": the run threw " << e.what();
        return;
    } catch (...) {
        ADD_FAILURE() << label << ": the run threw";
        return;
    }
    const auto requests = api.requests();

    if (!k) {
        EXPECT_EQ(r.status, row.status) << label << ": the sound run\n" << shown(r);
    }

    // A write answered with no result, or with one that says it did not happen.
    if (kind & kResultKinds) {
        bool wrote = false;
        for (const RecordedRequest& q : requests)
            if (q.operationName == target && isMutation(documentOf(q))) wrote = true;
        bool settled = false;
        for (const Settled& s : row.settled)
            if (s.operation == target && (s.kinds & kind)) settled = true;
        if (wrote && !settled) {
            EXPECT_NE(r.status, 0) << label << ": a write whose result is no result or false reports success\n"
                                   << shown(r);
        }
    }

    // The program's own lines.
    const KindInfo* rawTail = k && (kind & (kTextKinds | kArgKinds)) && kind != kTextKey ? k : nullptr;
    if (std::string fault = lineFault(r.err, rawTail); !fault.empty())
        ADD_FAILURE() << label << ": stderr: " << fault << "\n" << shown(r);
    if (call.out == Stdout::lines) {
        if (std::string fault = lineFault(r.out, rawTail); !fault.empty())
            ADD_FAILURE() << label << ": stdout: " << fault << "\n" << shown(r);
    } else if (call.out != Stdout::document && k && (kind & kTextKinds) && kind != kTextKey && r.status == 0) {
        // A document or a stored text carries what the server sent.
        const bool json = call.out == Stdout::json;
        const std::string carried = json ? unescapeJSON(r.out) : r.out;
        // The reply's reader takes each byte that is not UTF-8 as U+FFFD, and a JSON text can
        // hold nothing else.
        const std::string tail(k->tail), asRead(k->jsonTail);
        if (carried.find(asRead) == std::string::npos && (json || carried.find(tail) == std::string::npos))
            ADD_FAILURE() << label << ": stdout does not carry the server's bytes " << fmt::format("{:?}", tail) << "\n"
                          << shown(r);
    }

    // The key, whole or any piece of 8 bytes of it, in any capitals, wherever a cut left it.
    for (const auto& [stream, text] : {std::pair{"stdout", r.out}, std::pair{"stderr", r.err}}) {
        const bool json = call.out == Stdout::json || call.out == Stdout::document;
        const std::string seen = json && std::string_view(stream) == "stdout" ? unescapeJSON(text) : text;
        if (showsAPieceOfTheKey(seen))
            ADD_FAILURE() << label << ": a piece of the key shows on " << stream << "\n" << shown(r);
    }

    // The user's bytes, never changed silently: a text that is not UTF-8 is refused, not
    // sent with U+FFFD in its place (file parts of an upload carry bytes, not text).
    if (kind == kArgBadUTF8) {
        // A local file's name is no text to send: its bytes are the file system's.
        for (std::size_t i = 0; i < call.args.size() && !row.pathOrJSON; ++i)
            if (call.args[i].starts_with("%/") &&
                r.err.find(fmt::format("argument {} is not valid UTF-8", i + 1)) != std::string::npos)
                ADD_FAILURE() << label << ": the local path of argument " << i + 1 << " is refused as text\n" << shown(r);
        for (std::size_t i = 0; i + 1 < call.flags.size() && !row.pathOrJSON; ++i)
            if (call.flags[i + 1].starts_with("%/") &&
                r.err.find(call.flags[i] + " is not valid UTF-8") != std::string::npos)
                ADD_FAILURE() << label << ": the local path of " << call.flags[i] << " is refused as text\n" << shown(r);
        for (const RecordedRequest& q : requests) {
            if (q.document.empty()) continue;
            const zarnik::testing::FormPart* ops = q.part("operations");
            const std::string& text = ops ? ops->bytes : q.body;
            if (!validUTF8(text) || text.find("\ufffd") != std::string::npos || text.find("\\ufffd") != std::string::npos)
                ADD_FAILURE() << label << ": " << q.operationName << " sent the user's text changed or not UTF-8: "
                              << fmt::format("{:?}", text.substr(0, 300)) << "\n" << shown(r);
        }
    }

    // Numbers passed on.
    for (const RecordedRequest& q : requests) {
        if (q.body.find(kLongThroughDouble) != std::string::npos)
            ADD_FAILURE() << label << ": " << q.operationName << " sent a number through a double: " << q.body.substr(0, 400);
    }
    if (kind & kInputKinds) {
        std::size_t sent = 0;
        for (const RecordedRequest& q : requests)
            for (std::size_t at = q.body.find(number); at != std::string::npos; at = q.body.find(number, at + 1)) ++sent;
        const std::size_t given = givenNumbers(row, call);
        if (r.status != row.status)
            ADD_FAILURE() << label << ": the number " << number << " given fails the run\n" << shown(r);
        else if (row.numbers == Numbers::passed && sent < given)
            ADD_FAILURE() << label << ": the number " << number << " was given " << given << " time(s) and sent as written "
                          << sent << " time(s)\n" << shown(r);
    }
}

// The long names of the flags a leaf declares: the flag listing its "-h" prints.
std::set<std::string> declaredFlags(const std::vector<std::string>& words) {
    std::vector<std::string> args = words;
    args.emplace_back("-h");
    const RunResult r = runZarnik(args);
    std::set<std::string> out;
    for (std::size_t at = 0; at < r.err.size();) {
        const std::size_t end = std::min(r.err.find('\n', at), r.err.size());
        const std::string_view line = std::string_view(r.err).substr(at, end - at);
        if (line.starts_with("  -")) out.emplace(line.substr(3, line.find(' ', 3) - 3));
        at = end + 1;
    }
    return out;
}

// The flag an argument gives ("--json", "-o", "--vars=x"), without dashes; "" for a value.
std::string flagOf(std::string_view arg) {
    if (arg.size() < 2 || arg[0] != '-') return "";
    arg.remove_prefix(arg[1] == '-' ? 2 : 1);
    return std::string(arg.substr(0, arg.find('=')));
}

// The invocations of a row: its own, its further ones, and, for a leaf that declares --json
// and has no invocation giving it, the row's own with --json (a document whose text is not
// searched for the server's bytes). Every invocation gives --timeout where the leaf declares
// it, so that the time-out a user sets is part of every mode.
std::vector<Invocation> invocations(const Row& row, const std::set<std::string>& declared) {
    std::vector<Invocation> calls = {{.args = row.args, .flags = row.flags, .out = row.out}};
    calls.insert(calls.end(), row.also.begin(), row.also.end());
    const bool givesJSON = std::ranges::any_of(calls, [](const Invocation& c) {
        return std::ranges::any_of(c.flags, [](const std::string& f) { return flagOf(f) == "json"; });
    });
    const bool jsonLeftOut = std::ranges::any_of(row.unswept, [](const auto& u) { return u.first == "json"; });
    if (declared.contains("json") && !givesJSON && !jsonLeftOut) {
        Invocation json{.args = row.args, .flags = row.flags, .out = Stdout::document};
        json.flags.emplace_back("--json");
        calls.push_back(std::move(json));
    }
    if (declared.contains("timeout"))
        for (Invocation& c : calls) c.flags.insert(c.flags.end(), {"--timeout", "30"});
    return calls;
}

// ---- the tests ----

// Every flag a leaf declares is given by some invocation of its row, so that each mode meets
// the hostile replies; a flag left out is listed in the row with its reason.
TEST(Sweep, EveryFlagOfALeafIsGivenByAnInvocation) {
    std::map<std::string, std::vector<std::string>> words;
    for (const DeclaredLeaf& l : declaredLeaves()) words[joined(l.words)] = l.words;
    for (const Row& row : rows()) {
        auto w = words.find(row.leaf);
        if (w == words.end()) continue;
        std::set<std::string> given = {"url", "key"};
        const std::set<std::string> declared = declaredFlags(w->second);
        for (const Invocation& c : invocations(row, declared)) {
            for (const std::string& a : c.flags) given.insert(flagOf(a));
            for (const std::string& a : c.args) given.insert(flagOf(a));
        }
        EXPECT_FALSE(declared.empty()) << row.leaf << ": no flag listing";
        for (const std::string& flag : declared) {
            const bool listed = std::ranges::any_of(row.unswept, [&](const auto& u) { return u.first == flag; });
            if (given.contains(flag) && listed)
                ADD_FAILURE() << row.leaf << ": --" << flag << " is given by an invocation and listed as left out";
            else if (!given.contains(flag) && !listed)
                ADD_FAILURE() << row.leaf << ": no invocation gives --" << flag
                              << "; add a mode that does, or list it in the row's unswept with the reason";
        }
        for (const auto& [flag, why] : row.unswept)
            if (!declared.contains(std::string(flag)))
                ADD_FAILURE() << row.leaf << ": unswept lists --" << flag << ", which the leaf does not declare";
    }
}

TEST(Sweep, EveryDeclaredLeafHasOneRow) {
    std::map<std::string, int> count;
    for (const Row& row : rows()) ++count[row.leaf];
    std::set<std::string> declared;
    for (const DeclaredLeaf& l : declaredLeaves()) {
        const std::string path = joined(l.words);
        declared.insert(path);
        EXPECT_EQ(count[path], 1) << "the sweep needs one row for the leaf \"" << path << "\"";
    }
    for (const Row& row : rows())
        EXPECT_TRUE(declared.contains(row.leaf)) << "a row for \"" << row.leaf << "\", which the registry does not declare";
}

TEST(Sweep, EveryLeafAgainstHostileReplies) {
    std::map<std::string, std::vector<std::string>> words;
    for (const DeclaredLeaf& l : declaredLeaves()) words[joined(l.words)] = l.words;
    for (const Row& row : rows()) {
        auto w = words.find(row.leaf);
        if (w == words.end()) continue;  // reported by EveryDeclaredLeafHasOneRow
        std::set<std::string> operations;
        for (const auto& [op, data] : row.replies) operations.insert(op);
        std::vector<Invocation> calls = invocations(row, declaredFlags(w->second));
        for (const Invocation& call : calls) {
            runRow(row, call, w->second, nullptr, "");
            const bool givesNumber = givenNumbers(row, call) > 0;
            for (const KindInfo& k : kKinds) {
                if ((k.kind & kInputKinds) && (row.numbers == Numbers::unread || !givesNumber)) continue;
                if (k.kind & kResultKinds) {
                    for (const std::string& op : operations)
                        if (k.kind != kRefusedResult || saysDone(zarnik::testing::parseJson(soundData(row, op))))
                            runRow(row, call, w->second, &k, op);
                } else {
                    runRow(row, call, w->second, &k, "");
                }
            }
        }
    }
}

}  // namespace
}  // namespace zarnik::cli
