/*
 * Decodes and prints the answer of a wizard install. parseWizardInstallEvent turns one JSON line
 * into an event. WizardStreamReader splits arriving bytes into lines, keeping an unfinished line
 * in pending_; it hands each op event to the callback at once, keeps the latest summary, and stops
 * at its first error, which finish and readFailed then return. finishWizardInstall prints a
 * streamed summary and picks the exit status, while the single-document reply has its own parser
 * and printer. opMark and opLine give both forms the same line format.
 */
#include "cli/tenant/wizard_stream.h"

#include <ostream>

#include <fmt/format.h>

#include "base/json_raw.h"
#include "base/json_reader.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "base/unicode.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/tenant/wizard_api.h"

namespace zarnik::cli::tenant {

namespace json = base::json;

namespace {

// Reads title, status and detail in that order and stops at the first failure; it serves both an
// op event and each element of the single-document ops list.
Status readOp(const json::Value& obj, std::string_view parent, WizardOp& op) {
    if (auto s = json::readText(obj, "title", parent, op.title); !s) return s;
    if (auto s = json::readText(obj, "status", parent, op.status); !s) return s;
    return json::readText(obj, "detail", parent, op.detail);
}

// The raw text of a member, "" when absent.
Result<std::string> rawMember(std::string_view text, std::string_view name) {
    // The member is taken from the raw text rather than the parsed value, so the quota keeps its
    // exact JSON; an absent member gives "".
    auto span = json::memberSpan(text, name);
    if (!span) return std::unexpected(span.error());
    return *span ? std::string(**span) : std::string();
}

Result<json::Value> parseObjectOrNull(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return std::unexpected(v.error());
    // A null document passes, so each caller decides what null means; any other non-object is
    // refused at the top level.
    if (!v->is_object() && !v->is_null()) return json::refuse("", *v, "object");
    return v;
}

}  // namespace

Result<WizardInstallEvent> parseWizardInstallEvent(std::string_view line) {
    auto v = parseObjectOrNull(line);
    if (!v) return std::unexpected(v.error());
    WizardInstallEvent ev;
    // A null line yields an event with an empty type, which the reader ignores.
    if (v->is_null()) return ev;
    const json::Value& obj = *v;
    if (auto s = json::readText(obj, "type", "", ev.type); !s) return std::unexpected(s.error());
    auto op = json::readObject(obj, "op", "");
    if (!op) return std::unexpected(op.error());
    // An absent or null "op" leaves ev.op empty; the reader refuses that only for an event of type
    // "op".
    if (*op != nullptr) {
        if (!(*op)->is_object()) return json::refuse("op", **op, "object");
        ev.op.emplace();
        if (auto s = readOp(**op, "op", *ev.op); !s) return std::unexpected(s.error());
    }
    // The final members are decoded on every event, but the reader keeps them only from a
    // "summary" event.
    WizardInstallFinal& f = ev.final;
    if (auto s = json::readBool(obj, "dry_run", "", f.dryRun); !s) return std::unexpected(s.error());
    auto summary = json::readObject(obj, "summary", "");
    if (!summary) return std::unexpected(summary.error());
    if (*summary != nullptr) {
        const json::Value& s = **summary;
        if (!s.is_object()) return json::refuse("summary", s, "object");
        f.summarized = true;
        // All six counters go through the same reader, with "summary" as the parent named in any
        // error.
        for (auto [name, field] : {std::pair{"done", &f.summary.done}, std::pair{"skipped", &f.summary.skipped},
                                   std::pair{"warned", &f.summary.warned}, std::pair{"conflict", &f.summary.conflict},
                                   std::pair{"failed", &f.summary.failed}, std::pair{"planned", &f.summary.planned}}) {
            if (auto st = json::readInt(s, name, "summary", *field); !st) return std::unexpected(st.error());
        }
    }
    auto rollback = json::readObject(obj, "rollback", "");
    if (!rollback) return std::unexpected(rollback.error());
    if (*rollback != nullptr) {
        if (!(*rollback)->is_object()) return json::refuse("rollback", **rollback, "object");
        f.rollback.emplace();
        if (auto s = json::readInt(**rollback, "undone", "rollback", f.rollback->undone); !s)
            return std::unexpected(s.error());
        if (auto s = json::readInt(**rollback, "failed", "rollback", f.rollback->failed); !s)
            return std::unexpected(s.error());
    }
    if (auto s = json::readText(obj, "error", "", f.error); !s) return std::unexpected(s.error());
    // The quota is cut from `line`, the same trimmed text that was parsed.
    auto quota = rawMember(line, "quota");
    if (!quota) return std::unexpected(quota.error());
    f.quota = std::move(*quota);
    return ev;
}

// Reserving 64 KiB lets partial lines up to that size accumulate without reallocating.
WizardStreamReader::WizardStreamReader(OnOp onOp) : onOp_(std::move(onOp)) { pending_.reserve(64 * 1024); }

bool WizardStreamReader::line(std::string_view text) {
    // The count goes up before the blank-line check, so blank lines keep their numbers in later
    // error messages.
    ++lineNo_;
    std::string_view t = base::unicode::trimSpace(text);
    // A record separator is dropped and the rest trimmed again, so "\x1E {...}" is read as
    // "{...}".
    if (t.starts_with('\x1E')) t = base::unicode::trimSpace(t.substr(1));
    if (t.empty()) return true;
    auto ev = parseWizardInstallEvent(t);
    if (!ev) {
        error_ = wrap(fmt::format("install stream line {}", lineNo_), ev.error());
        return false;
    }
    if (ev->type == "op") {
        if (!ev->op) {
            error_ = Error(fmt::format("install stream line {}: op event without \"op\"", lineNo_));
            return false;
        }
        onOp_(*ev->op);
    } else if (ev->type == "summary") {
        // A later summary replaces an earlier one; only the last one reaches finish().
        summary_ = std::move(ev->final);
    }
    return true;
}

bool WizardStreamReader::feed(std::string_view data) {
    // Once a line has failed, every later chunk is refused without being read.
    if (error_) return false;
    while (!data.empty()) {
        std::size_t nl = data.find('\n');
        std::string_view piece = data.substr(0, nl);
        // The pending bytes count toward the limit, so a line split across chunks is measured
        // whole. With a limit of 1048576, 1048000 pending plus a 576-byte piece reaches the limit
        // and is refused; at most 1048575 bytes pass. lineNo_ + 1 is the number of the line being
        // assembled.
        if (pending_.size() + piece.size() >= kWizardLineLimit) {
            error_ = Error(fmt::format("install stream: line {} longer than {} bytes", lineNo_ + 1,
                                       kWizardLineLimit - 1));
            return false;
        }
        if (nl == std::string_view::npos) {
            pending_.append(piece);
            return true;
        }
        data.remove_prefix(nl + 1);
        bool ok;
        // A line that lies entirely within this chunk is parsed straight from the view; otherwise
        // the piece completes pending_.
        if (pending_.empty()) {
            ok = line(piece);
        } else {
            pending_.append(piece);
            ok = line(pending_);
            // pending_ is emptied even after a failed line; error_ then stops any further feeding.
            pending_.clear();
        }
        if (!ok) return false;
    }
    return true;
}

Result<WizardInstallFinal> WizardStreamReader::finish() {
    if (!error_ && !pending_.empty()) {
        // A moved-from string is valid but unspecified, so the clear makes pending_ certainly
        // empty.
        std::string last = std::move(pending_);
        pending_.clear();
        // The result is not needed: a failure is recorded in error_, which is checked next.
        line(last);
    }
    if (error_) return std::unexpected(*error_);
    if (!summary_) return failure("install stream ended without a summary event");
    return *summary_;
}

Error WizardStreamReader::readFailed(const Error& cause) {
    // A failed line takes precedence over the transport's cause, since it is why the transfer was
    // stopped.
    if (error_) return *error_;
    return wrap("install stream", cause);
}

Result<WizardInstallFinal> consumeWizardNDJSON(std::string_view body, const WizardStreamReader::OnOp& onOp) {
    WizardStreamReader reader(onOp);
    // The result of feed is dropped because finish() reports the same error.
    reader.feed(body);
    return reader.finish();
}

std::pair<std::string_view, bool> opMark(std::string_view status) {
    if (status == "done") return {"✓", false};
    if (status == "planned") return {"∓", false};
    if (status == "skipped") return {"·", false};
    if (status == "warned") return {"!", true};
    if (status == "conflict") return {"≠", true};
    // Every other status, "failed" and any unknown one included, gets the report mark and goes to
    // stderr.
    return {kReportMark, true};
}

// The title and detail are the server's, inside a line of ours: each stays on it.
std::string opLine(const WizardOp& op) {
    std::string line = fmt::format("{} {}", opMark(op.status).first, visibleField(op.title));
    if (!op.detail.empty()) line += " — " + visibleField(op.detail);
    return line;
}

void printStreamOp(Context& ctx, const WizardOp& op) { ctx.out << opLine(op) << "\n" << std::flush; }

void printInstallSummary(Context& ctx, const WizardInstallFinal& f) {
    const WizardInstallSummary& s = f.summary;
    ctx.out << fmt::format("{}: done={} skipped={} warned={} conflict={} failed={} planned={}\n",
                           f.dryRun ? "dry-run plan" : "installed", s.done, s.skipped, s.warned, s.conflict, s.failed,
                           s.planned);
    if (auto q = compactJSON(f.quota)) ctx.out << "quota: " << visibleField(*q) << "\n";
    if (f.rollback) ctx.out << fmt::format("rollback: undone={} failed={}\n", f.rollback->undone, f.rollback->failed);
}

int finishWizardInstall(Context& ctx, bool confirmOverQuota, const WizardInstallFinal& f) {
    // An error without a summary still goes on to print the summary line, with its counters at
    // zero.
    if (!f.summarized && f.error.empty()) return printFailure(ctx, kInstallNotConfirmed);
    printInstallSummary(ctx, f);
    // A quota refusal with confirmation given is not hinted; it falls through and is printed as
    // any other error.
    if (f.error == kQuotaPossible && !confirmOverQuota) {
        printQuotaHint(ctx, f.quota);
        return 1;
    }
    if (!f.error.empty()) return printFailure(ctx, f.error);
    // A run with summary.failed = 2 and no error exits 1; with failed = 0 it exits 0.
    return f.summary.failed > 0 ? 1 : 0;
}

namespace {

struct LegacyResult {
    bool dryRun = false;
    std::vector<WizardOp> ops;
    WizardInstallSummary summary;  // conflict is not part of this form
    bool answered = false;  // it carries ops or a summary
};

Result<LegacyResult> parseLegacyResult(std::string_view body) {
    auto v = parseObjectOrNull(body);
    if (!v) return std::unexpected(v.error());
    LegacyResult r;
    // A null document reports no install at all: nothing may be printed from zero counts.
    if (v->is_null()) return failure("the reply carried no result");
    const json::Value& obj = *v;
    if (auto s = json::readBool(obj, "dry_run", "", r.dryRun); !s) return std::unexpected(s.error());
    if (auto s = json::readObjectList(obj, "ops", "", r.ops, readOp); !s) return std::unexpected(s.error());
    // An ops member that is present counts as an answer even when its list is empty.
    if (json::given(obj, "ops")) r.answered = true;
    auto summary = json::readObject(obj, "summary", "");
    if (!summary) return std::unexpected(summary.error());
    if (*summary != nullptr) {
        const json::Value& s = **summary;
        if (!s.is_object()) return json::refuse("summary", s, "object");
        r.answered = true;
        // Five counters are read, so summary.conflict stays 0 in this form.
        for (auto [name, field] : {std::pair{"done", &r.summary.done}, std::pair{"skipped", &r.summary.skipped},
                                   std::pair{"warned", &r.summary.warned}, std::pair{"failed", &r.summary.failed},
                                   std::pair{"planned", &r.summary.planned}}) {
            if (auto st = json::readInt(s, name, "summary", *field); !st) return std::unexpected(st.error());
        }
    }
    return r;
}

}  // namespace

Result<int> printLegacyInstallResult(Context& ctx, std::string_view body) {
    auto r = parseLegacyResult(body);
    if (!r) return std::unexpected(wrap("decode", r.error()));
    bool anyFailed = false;
    for (const WizardOp& op : r->ops) {
        (opMark(op.status).second ? ctx.err : ctx.out) << opLine(op) << "\n";
        // Only the exact status "failed" sets the exit status; a conflict goes to stderr but
        // leaves the status 0.
        if (op.status == "failed") anyFailed = true;
    }
    // Its ops say what was done, its summary how much; a document of neither says nothing.
    if (!r->answered) return failure(std::string(kInstallNotConfirmed));
    const WizardInstallSummary& s = r->summary;
    ctx.out << fmt::format("{}: done={} skipped={} warned={} failed={} planned={}\n",
                           r->dryRun ? "dry-run plan" : "installed", s.done, s.skipped, s.warned, s.failed, s.planned);
    return anyFailed ? 1 : 0;
}

void printQuotaHint(Context& ctx, std::string_view rawQuota) {
    // The failure line, the compact quota and the re-run hint are written in that order.
    printFailure(ctx, fmt::format("{} — this install may exceed tenant quotas", kQuotaPossible));
    if (auto q = compactJSON(rawQuota)) ctx.err << "  quota: " << visibleField(*q) << "\n";
    ctx.err << "  re-run with --confirm-over-quota to install anyway\n";
}

}  // namespace zarnik::cli::tenant
