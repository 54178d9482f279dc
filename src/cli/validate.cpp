#include "cli/validate.h"

#include <exception>
#include <new>
#include <optional>
#include <vector>
#include <ostream>

#include <fmt/format.h>

#include "base/json_raw.h"
#include "base/json_value.h"
#include "base/memory.h"
#include "cli/bundle.h"
#include "cli/leaf.h"
#include "cli/input.h"
#include "cli/output.h"
#include "formactions/flow_doc.h"

namespace zarnik::cli {
namespace {

// About how many bytes of memory a decoded flow document holds for each byte of its text.
constexpr std::size_t kDecodedPerTextByte = 6;

using formactions::CheckIssue;
using formactions::ValidateReport;

// Node ids, key paths and secret names come from the user's document and messages may quote
// it: each is a field of its line.
void printLiquidIssue(Context& ctx, const CheckIssue& i) {
    if (i.line <= 0)
        printLine(ctx.out, "  - node {} config {}: {}", i.nodeId, i.key, i.err);
    else
        printLine(ctx.out, "  - node {} config {} (line {}): {}", i.nodeId, i.key, i.line, i.err);
}

// A compile error is laid out on lines of the compiler's own (the message, then the source
// line and a caret under the column, the source line cut at its line feed): each of them is
// shown as a field.
std::string compileErrorLines(std::string_view err) {
    std::string out;
    while (true) {
        const std::size_t lf = err.find('\n');
        out += visibleField(err.substr(0, lf));
        if (lf == std::string_view::npos) return out;
        out += '\n';
        err.remove_prefix(lf + 1);
    }
}

void printExprIssue(Context& ctx, const CheckIssue& i) {
    printLine(ctx.out, "  - node {} config {}: {}", i.nodeId, i.key, verbatim(compileErrorLines(i.err)));
}

}  // namespace

void printValidateReport(Context& ctx, const ValidateReport& r) {
    printLine(ctx.out, "flow: {} \u2014 {} nodes, {} edges", r.flowPath, r.nodes, r.edges);
    ctx.out << "✓ flow document parsed (platform FlowDoc shape)\n";
    ctx.out << "✓ flow validator: graph invariants OK\n";
    if (!r.liquidErrs.empty()) {
        ctx.out << kReportMark << " liquid syntax errors (" << r.liquidErrs.size() << "):\n";
        for (const auto& i : r.liquidErrs) printLiquidIssue(ctx, i);
    } else {
        ctx.out << "✓ liquid syntax: " << r.leavesChecked << " config string leaves parsed, no errors\n";
    }
    if (r.queryChecked > 0 && r.queryFailed == 0)
        ctx.out << "✓ graphql documents: " << r.queryChecked << " static query parsed, no errors\n";
    if (!r.exprErrs.empty()) {
        ctx.out << kReportMark << " " << kExprLanguageName << " errors (" << r.exprErrs.size() << "):\n";
        for (const auto& i : r.exprErrs) printExprIssue(ctx, i);
    } else if (r.exprChecked > 0) {
        ctx.out << "✓ " << kExprLanguageName << ": " << r.exprChecked << " sources compiled, no errors\n";
    }
    if (!r.secretRefs.empty()) {
        ctx.out << "secret references (" << r.secretRefs.size()
                << ") \u2014 the runtime resolves these before rendering; verify each secret exists:\n";
        for (const auto& s : r.secretRefs) printLine(ctx.out, "  - node {} config {}: secret://{}", s.nodeId, s.key, s.name);
    }
    ctx.out << (r.hasProblems() ? "FAILED" : "OK") << "\n";
}

void printEntryProblems(Context& ctx, std::string_view prefix, const ValidateReport& r) {
    printLine(ctx.out, "{} FAILED: {} problem(s)", prefix, r.liquidErrs.size() + r.exprErrs.size());
    for (const auto& i : r.liquidErrs) printLiquidIssue(ctx, i);
    for (const auto& i : r.exprErrs) printExprIssue(ctx, i);
}

namespace {

int printBareReport(Context& ctx, const Result<formactions::ValidateReport>& report) {
    if (!report) return printFailure(ctx, report.error());
    printValidateReport(ctx, *report);
    return report->hasProblems() ? 1 : 0;
}

// The common case in one pass over the text: the input read as a flow document, its
// top-level members listed on the way, which tell its shape. A bare document that decodes
// is checked from that decoding. Nothing is decided when the reading fails (or memory
// runs out): the input then takes the way of every other, which words each failure in
// its order (the shape's first, then the document's); `top` keeps the members of an
// export or a bundle read whole, so that its entries are decoded without another walk.
std::optional<int> validateInOnePass(Context& ctx, std::string_view raw, const std::string& path,
                                     std::optional<std::vector<base::json::RawMember>>& top) {
    std::vector<base::json::RawMember> members;
    Result<formactions::FlowDoc> doc = failure("");
    try {
        doc = formactions::parseFlowDoc(raw, &members);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (!doc) return std::nullopt;
    auto kind = recogniseFlowInput(members, path);
    if (!kind) {
        for (auto& node : doc->nodes) node.data.config = base::json::Value();
        return printFailure(ctx, kind.error());
    }
    if (*kind != FlowInputKind::Bare) {
        for (auto& node : doc->nodes) node.data.config = base::json::Value();
        top = std::move(members);
        return std::nullopt;
    }
    members.clear();
    return printBareReport(ctx, formactions::validateFlowDoc(*doc, path));
}

int validateInput(Context& ctx, const std::string& path) {
    auto raw = readFlowSource(ctx, path);
    if (!raw) return printFailure(ctx, wrap("read flow file", raw.error()));
    // What save, apply and dryrun refuse before they send the document is a problem of it
    // here too, worded as they word it.
    if (auto st = checkPayloadText(*raw, mediaStdinAlias(path) ? "stdin" : std::string_view(path)); !st)
        return printFailure(ctx, st.error());
    // A decoded document takes a few times its text: its nodes, strings and configs.
    base::memory::prepareHeap(raw->size() * kDecodedPerTextByte);
    std::optional<std::vector<base::json::RawMember>> top;
    if (auto done = validateInOnePass(ctx, *raw, path, top)) return *done;
    Result<FlowInput> input = failure("");
    try {
        input = top ? parseFlowInputMembers(*raw, *top, path) : parseFlowInput(*raw, path);
    } catch (const std::bad_alloc&) {
        input = failure(fmt::format("parse {}: out of memory", path));
    }
    top.reset();
    if (!input) return printFailure(ctx, input.error());
    if (input->kind == FlowInputKind::Bare) {
        // The document is checked from the bytes as read; the shape's copy of them goes
        // first, so that a large document is held once.
        input = FlowInput{};
        return printBareReport(ctx, formactions::validateFlowBytes(*raw, path));
    }
    // Each entry holds its own flow document; the bytes as read are no longer needed.
    raw->clear();
    raw->shrink_to_fit();
    std::size_t failed = 0;
    for (const auto& entry : input->entries) {
        const std::string prefix = "[" + label(entry) + "]";
        auto report = formactions::validateFlowBytes(entry.file.flow, label(entry));
        if (!report) {
            printLine(ctx.out, "{} FAILED: {}", prefix, report.error().message);
            ++failed;
        } else if (report->hasProblems()) {
            printEntryProblems(ctx, prefix, *report);
            ++failed;
        } else {
            printLine(ctx.out, "{} OK ({} nodes, {} edges)", prefix, report->nodes, report->edges);
        }
    }
    if (failed == 0) {
        ctx.out << "\nall " << input->entries.size() << " flow(s) OK\n";
        return 0;
    }
    ctx.out << "\n" << failed << " of " << input->entries.size() << " flow(s) FAILED\n";
    return 1;
}

}  // namespace

namespace {

// What asks any leaf for its usage: validate has no flags to list, so its usage line answers.
bool asksForHelp(std::string_view arg) {
    return arg == "-h" || arg == "--h" || arg == "-help" || arg == "--help";
}

}  // namespace

int runValidate(Context& ctx, std::span<const std::string> args) {
    if (args.size() != 1 || args[0].empty() || asksForHelp(args[0])) {
        ctx.err << "usage: zarnik validate <flow.json | export.velflow.json | bundle.json | ->  "
                   "('-' reads the JSON from stdin)\n";
        return 2;
    }
    // The steps report their own failures, memory running out included; what is left here
    // (memory running out while a report is printed) still ends as a failure, never as an
    // exception leaving the command.
    try {
        return validateInput(ctx, args[0]);
    } catch (const std::bad_alloc&) {
        return printFailure(ctx, "validate: out of memory");
    } catch (const std::exception& e) {
        return printFailure(ctx, std::string("validate: ") + e.what());
    }
}

}  // namespace zarnik::cli
