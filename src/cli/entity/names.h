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
std::string capitalizeFirst(std::string_view slug);
// The singular row field: blanks, "-" and "_" split words, camel case with a lower-case
// first character, any character no field name allows replaced by "_". blog-post gives blogPost.
std::string toGraphQLFieldName(std::string_view slug);
// pluralize(toGraphQLFieldName(slug)): the list field.
std::string pluralQueryField(std::string_view slug);
std::string pluralize(std::string_view name);
// One of 66 Cyrillic letters to its single Latin letter; every other character unchanged.
char32_t transliterateCyrillic(char32_t r);

std::string createMutation(std::string_view slug);   // "create" + T
std::string updateMutation(std::string_view slug);   // "update" + T
std::string deleteMutation(std::string_view slug);   // "delete" + T
std::string createInputType(std::string_view slug);  // T + "Input"
std::string updateInputType(std::string_view slug);  // T + "UpdateInput"
std::string whereInputType(std::string_view slug);   // T + "Where"
std::string countField(std::string_view slug);       // F + "Count"

// Whether a name can stand in a GraphQL document as a field or type name: a letter (any
// Unicode letter category) or "_" first, then letters, Unicode decimal digits or "_".
// The derived names are pasted into document text, so a name that fails this must never
// reach a document.
bool isGraphQLName(std::string_view name);

// The first of the names that is not a GraphQL name; nothing when all are.
std::optional<std::string> firstInvalidName(const std::vector<std::string>& names);

// ---- property types ----

// The 14 canonical property type names (synonyms are separate members).
const std::set<std::string>& canonical();
// Membership after folding A-Z to a-z; nothing else is folded, nothing trimmed.
bool isValid(std::string_view typeName);
// The canonical names in ascending byte order.
std::vector<std::string> names();

}  // namespace zarnik::cli::entity
