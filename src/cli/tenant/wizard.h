#pragma once
// `zarnik wizard`: lists the site wizards the platform offers and installs one under a flow
// handle slug. The declarations and the logic that applies them live on the server; the
// client talks to the wizard API (JSON over HTTP beside the GraphQL endpoint).
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/json_value.h"
#include "cli/command.h"

namespace zarnik::cli::tenant {

struct WizardStepInfo {
    std::string id;
    std::string type;
    std::string label;
    bool required = false;
    base::json::Value defaultValue;  // null when the step has none
    std::optional<std::vector<std::string>> options;
};

struct WizardInfo {
    std::string id;
    std::string title;
    bool multiFlow = false;
    std::optional<std::vector<WizardStepInfo>> steps;
};

// The answer of GET /wizards: {"wizards": [...]}.
Result<std::optional<std::vector<WizardInfo>>> parseWizardList(std::string_view body);

// Every member of the wizard and its steps; lists the server left out print as null.
base::json::Value wizardInfoJSON(const WizardInfo& w);

// The list as text: "<id>\t<title>" (and "\t[--flow <slug>]" for a multi-flow wizard),
// then a line per step: "  <* or blank> <id> (<type>)", " [<options joined by |>]" when
// there are options, " default=<value>" when there is a default.
void printWizardList(Context& ctx, const std::vector<WizardInfo>& wizards);

// The text form of a step default: a string as it is, any other value as compact JSON.
std::string defaultText(const base::json::Value& v);

// The answers of an install: the --answers file (null reads as no answers) with every
// --set K=V laid over it in order; exactly "true" and "false" become booleans.
// Failures are the text of the command's "✗ " line.
Result<base::json::Value> buildWizardAnswers(const std::string& answersFile, const std::vector<std::string>& sets);

// The help text of the wizard command.
void printWizardHelp(Context& ctx);


// The wizard group; it answers an unknown word with its help text.
extern const Command kWizardCommand;

}  // namespace zarnik::cli::tenant
