#pragma once
// The definition document: the one JSON shape in which a whole content type definition is
// written (`entity schema --json`) and read back (create-type --from, restore-type), its
// conversion into the platform's create and update inputs, and the plain schema view.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/json_value.h"
#include "cli/entity/computed.h"
#include "cli/entity/schema.h"
#include "cli/env.h"

namespace zarnik::cli::entity {

class RawDocument;

// ---- the read form ----

struct TypeSpecPermission {
    std::string role, action, userId, effect;
};

struct TypeSpecCondition {
    std::string field, op;
    base::json::Value value;  // any kind; null when absent
};

struct TypeSpecValidation {
    std::string type;
    base::json::Value value;
    std::string message, expression;
};

struct TypeSpecProperty {
    std::string name, type, typeSlug;
    bool required = false, unique = false, isArray = false, localized = false;
    std::string entityRef, label, editor;
    std::vector<SelectOption> options;
    std::optional<base::json::Value> config;  // absent when the key is missing
    std::optional<ComputedSpec> computed;
    std::vector<TypeSpecCondition> conditions;
    std::vector<TypeSpecValidation> validation;
};

struct TypeSpec {
    std::string slug, name, description, extends, displayField;
    std::vector<std::string> implements;
    std::vector<TypeSpecPermission> permissions;
    std::vector<TypeSpecProperty> properties;
};

// The written document of an EntityDefinition reply whose own part is present. With a raw
// document, each config is its placeholder there (see RawDocument).
base::json::Value entityDefinitionPayload(const EntityDefinition& def, RawDocument* raw = nullptr);

// A document named by a command argument: "-" for stdin, inline JSON starting with { or [,
// else a file path. One object or an array of them.
Result<std::vector<TypeSpec>> loadTypeSpecs(Context& ctx, const std::string& arg);
// The decoding of one document text; label names it in messages.
Result<std::vector<TypeSpec>> parseTypeSpecs(std::string_view text, std::string_view label);

struct CreateInput {
    base::json::Value input;
    std::size_t propertyCount = 0;
};
Result<CreateInput> typeSpecInput(const TypeSpec& spec);
Result<base::json::Value> typeSpecUpdateInput(const TypeSpec& spec);
Result<base::json::Value> typeSpecPropertyInput(const TypeSpecProperty& p);
base::json::Value typeSpecPermissionsInput(const std::vector<TypeSpecPermission>& perms);
// A value of any kind as text: "" for null, true/false, a number in plain decimal digits
// (integers exactly as written), a string itself, arrays and objects as compact JSON.
std::string definitionScalar(const base::json::Value& v);

}  // namespace zarnik::cli::entity
