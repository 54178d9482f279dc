#pragma once
// The answer of a wizard install: a live stream of JSON lines (op events while the server
// works, closed by a summary event), or the older single JSON document. Decoding, the line
// reader and the printing of both forms.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/errors.h"

namespace zarnik::cli::tenant {

// The refusal code for an install that may exceed the tenant's quotas; --confirm-over-quota
// lets it through.
inline constexpr std::string_view kQuotaPossible = "WIZARD_QUOTA_POSSIBLE";

struct WizardOp {
    std::string title;
    std::string status;
    std::string detail;
};

struct WizardInstallSummary {
    std::int64_t done = 0;
    std::int64_t skipped = 0;
    std::int64_t warned = 0;
    std::int64_t conflict = 0;
    std::int64_t failed = 0;
    std::int64_t planned = 0;
};

struct WizardRollback {
    std::int64_t undone = 0;
    std::int64_t failed = 0;
};

// What a summary event carries. The quota is kept as its raw JSON text ("" when absent).
struct WizardInstallFinal {
    bool dryRun = false;
    WizardInstallSummary summary;
    bool summarized = false;  // the summary was there and not null
    std::string quota;
    std::optional<WizardRollback> rollback;
    std::string error;
};

// One line of the stream: its type, the op of an op event, the final members of a summary.
struct WizardInstallEvent {
    std::string type;
    std::optional<WizardOp> op;
    WizardInstallFinal final;
};

// Decodes one trimmed line. A line of null is an event without a type.
Result<WizardInstallEvent> parseWizardInstallEvent(std::string_view line);

// The longest stream line, its line feed excluded, is one byte short of this.
inline constexpr std::size_t kWizardLineLimit = 1024 * 1024;

// Reads the event stream as its bytes arrive: every complete line is decoded at once, so an
// op reaches onOp while the stream is still open. Lines are numbered from 1, blank ones
// included; a line is trimmed, a leading record separator (0x1E) dropped, and skipped when
// empty. Op events go to onOp, a summary replaces any earlier one, other types are ignored.
class WizardStreamReader {
public:
    using OnOp = std::function<void(const WizardOp&)>;
    explicit WizardStreamReader(OnOp onOp);

    // False once the reading has failed (a bad line, a line over the limit): the caller
    // stops the transfer and takes the error from finish().
    bool feed(std::string_view data);

    // The end of the body: the last line without a line feed is read too. The remembered
    // summary, or "install stream ended without a summary event".
    Result<WizardInstallFinal> finish();

    // The body could not be read to its end: "install stream: <cause>", unless a line had
    // already failed.
    Error readFailed(const Error& cause);

private:
    bool line(std::string_view text);

    OnOp onOp_;
    std::string pending_;
    std::size_t lineNo_ = 0;
    std::optional<WizardInstallFinal> summary_;
    std::optional<Error> error_;
};

// The whole stream from a body already read.
Result<WizardInstallFinal> consumeWizardNDJSON(std::string_view body, const WizardStreamReader::OnOp& onOp);

// The mark of an op status, and whether the single-document printer writes its line on
// stderr: done ✓, planned ∓, skipped · (stdout); warned !, conflict ≠, anything else ✗.
std::pair<std::string_view, bool> opMark(std::string_view status);

// "<mark> <title>", then " — <detail>" when there is a detail.
std::string opLine(const WizardOp& op);

// One op line of the stream on stdout, whatever its status, flushed so that it shows as
// the event arrives.
void printStreamOp(Context& ctx, const WizardOp& op);

// The closing lines of a streamed install, on stdout.
void printInstallSummary(Context& ctx, const WizardInstallFinal& final);

// An install whose answer carries neither its summary nor an error: nothing says what was
// done, so it is not reported as done.
inline constexpr std::string_view kInstallNotConfirmed = "the install was not confirmed (server answered no summary)";

// The summary, then the exit status: the quota hint and 1 for an unconfirmed quota refusal,
// "✗ <error>" and 1 for any other error, 1 when an op failed, else 0. Without a summary or an
// error, kInstallNotConfirmed and 1.
int finishWizardInstall(Context& ctx, bool confirmOverQuota, const WizardInstallFinal& final);

// The single-document result: every op on the stream of its mark, the summary line, and 1
// when an op's status is exactly "failed" (the summary's counters do not decide). A body
// that does not decode is "decode: <cause>"; one with neither an ops list nor a summary (a
// plain {}) is kInstallNotConfirmed.
Result<int> printLegacyInstallResult(Context& ctx, std::string_view body);

// The quota refusal on stderr, with the compact quota when there is one.
void printQuotaHint(Context& ctx, std::string_view rawQuota);

}  // namespace zarnik::cli::tenant
