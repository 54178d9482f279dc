#pragma once
// The GraphQL names the platform derives from a content type's slug, with the platform's own
// rules (the client never asks the server for them), and the canonical property types.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zarnik::cli::entity {

// ---- names derived from a slug ----

// The type name: "-" and "_" split words (a leading one is kept), each word capitalised,
// the rest lower-cased; Cyrillic letters transliterated first. blog-post gives BlogPost.
std::string CapitalizeFirst(std::string_view slug);
// The singular row field: blanks, "-" and "_" split words, camel case with a lower-case
// first character, any character no field name allows replaced by "_". blog-post gives blogPost.
std::string ToGraphQLFieldName(std::string_view slug);
// Pluralize(ToGraphQLFieldName(slug)): the list field.
std::string PluralQueryField(std::string_view slug);
std::string Pluralize(std::string_view name);
// One of 66 Cyrillic letters to its single Latin letter; every other character unchanged.
char32_t TransliterateCyrillic(char32_t r);

std::string CreateMutation(std::string_view slug);   // "create" + T
std::string UpdateMutation(std::string_view slug);   // "update" + T
std::string DeleteMutation(std::string_view slug);   // "delete" + T
std::string CreateInputType(std::string_view slug);  // T + "Input"
std::string UpdateInputType(std::string_view slug);  // T + "UpdateInput"
std::string WhereInputType(std::string_view slug);   // T + "Where"
std::string CountField(std::string_view slug);       // F + "Count"

// Whether a name can stand in a GraphQL document as a field or type name: a letter (any
// Unicode letter category) or "_" first, then letters, Unicode decimal digits or "_".
// The derived names are pasted into document text, so a name that fails this must never
// reach a document.
bool isGraphQLName(std::string_view name);

// The first of the names that is not a GraphQL name; nothing when all are.
std::optional<std::string> firstInvalidName(const std::vector<std::string>& names);

// ---- property types ----

// The 14 canonical property type names (synonyms are separate members).
const std::set<std::string>& Canonical();
// Membership after folding A-Z to a-z; nothing else is folded, nothing trimmed.
bool IsValid(std::string_view typeName);
// The canonical names in ascending byte order.
std::vector<std::string> Names();

}  // namespace zarnik::cli::entity
