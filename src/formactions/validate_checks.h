#pragma once
// The offline checks of one flow document, before it is stored: the graph rules, the
// Liquid syntax of every configuration string, the GraphQL syntax of static queries, the
// compilation of every flow expression, the literal mail-server fields, and the secret
// references that the platform resolves at run time. Pure: the caller reads the input and
// prints the report.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/json_value.h"

namespace zarnik::lang::liquid {
class Engine;
}

namespace zarnik::formactions {

// One finding of a check: a Liquid, GraphQL or mail-server error of a configuration string,
// or the compile error of an expression. `key` is the key path of the value (smtp.host,
// items[2].name, predicate_expr).
struct CheckIssue {
    std::string nodeId;
    std::string key;
    int line = 0;  // the line of a Liquid syntax error; 0 when there is none
    std::string err;
};

struct ExprSource {
    std::string nodeId;
    std::string key;
    std::string src;
};

struct SecretRef {
    std::string nodeId;
    std::string key;
    std::string name;
};

struct ValidateReport {
    std::string flowPath;
    int nodes = 0;
    int edges = 0;
    int leavesChecked = 0;  // strings handed to the Liquid parser or taken as secret references
    int queryChecked = 0;
    int queryFailed = 0;  // of queryChecked; their issues stand among liquidErrs
    std::vector<CheckIssue> liquidErrs;  // Liquid, GraphQL and mail-server errors, in the order found
    int exprChecked = 0;
    std::vector<CheckIssue> exprErrs;  // in the order compiled
    std::vector<ExprSource> exprSources;
    std::vector<SecretRef> secretRefs;

    // Secret references are not problems.
    bool hasProblems() const { return !liquidErrs.empty() || !exprErrs.empty(); }
};

// The keyed digest names that a condition clause value may start with
// (hmac-sha256|secret://name|anything).
inline constexpr std::array<std::string_view, 4> kHmacDigestNames = {"hmac-md5", "hmac-sha1", "hmac-sha256",
                                                                      "hmac-sha512"};

// The issue of a mail-server field that holds Liquid markup: the platform sends these
// fields to the mail server as they are. The text is in Russian because that is how the
// platform words this finding; it is kept word for word, since users and scripts match
// on the platform's wording.
inline constexpr std::string_view kSmtpLiteralMessage =
    "smtp-поле — литерал: Liquid здесь НЕ рендерится и уйдёт в сеть как есть (host ушёл бы в DNS). "
    "Укажи литерал или цельный secret://-референс.";

// The checks of one flow document: decoded ("invalid flow JSON: ..."), the graph rules
// ("flow validator: ..."), then the report. `label` becomes the report's flowPath.
Result<ValidateReport> validateFlowBytes(std::string_view raw, std::string_view label);

struct FlowDoc;
// The checks of a document already decoded: the graph rules ("flow validator: ..."), then
// the report. The configs of the document are released on the way out.
Result<ValidateReport> validateFlowDoc(FlowDoc& doc, std::string_view label);

// The walk over one action node's configuration object: its keys in byte order, nested
// objects and lists by key path. `path` is the key path so far ("" at the top).
void walkConfig(const lang::liquid::Engine& engine, const std::string& id, std::string_view actionType,
                const base::json::Value& config, const std::string& path, ValidateReport& report);

// The name of a whole-text secret reference (secret://name), or "".
std::string secretRefName(std::string_view text);

// The secret a condition clause value names (a whole reference, or the middle part of
// hmac-<digest>|secret://name|...), or "".
std::string conditionSecretName(std::string_view value);

// A syntax error of a static GraphQL query, or nothing.
Status graphqlQueryParse(std::string_view text);

}  // namespace zarnik::formactions
