/*
 * Table-driven tests for the field helpers that the entity commands use: identifier checks,
 * type-slug normalization, name:type field specs, select options, field config building and the
 * display forms of a type shape. Each test loops over a case array and compares the returned value
 * or the exact error text. Any change to the helpers' wording must be made here as well. Several
 * expected messages share one constant for the canonical type list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_writer.h"
#include "cli/entity/fields.h"
#include "cli/entity/support.h"

namespace zarnik::cli::entity::test {
namespace {

// The canonical type names, space-separated and in sorted order, the same list that names()
// returns in the names tests. Every "canonical:" error message ends with this list in parentheses,
// so adding a type changes all of those expectations.
const std::string kCanonNames = "array bcrypt bool boolean date datetime entity int integer json number select string text";

// Accepted identifiers use ASCII letters, digits and underscore and do not start with a digit. An
// empty string, a dot, a hyphen, a non-ASCII byte sequence and any space are refused.
TEST(EntityFields, IsSafeIdent) {
    for (const char* ok : {"title", "_x", "a1", "Blog_Post", "_"}) EXPECT_TRUE(isSafeIdent(ok)) << ok;
    for (const char* bad : {"", "1post", "post.x", "blog-post", "t\xc3\xa9", " a", "a b"}) EXPECT_FALSE(isSafeIdent(bad)) << bad;
}

// Normalization trims and lowercases the text. Brackets become isList, and an entity:<ref> suffix
// goes to embeddedRef, also lowercased. For example, "[entity:page]" gives type entity, list true,
// ref page. A blank ref after "entity:" leaves the ref empty instead of failing.
TEST(EntityFields, NormalizeTypeSlug) {
    struct Case {
        std::string text, type;
        bool list;
        std::string ref, error;
    } cases[] = {
        {" String ", "string", false, "", ""},
        {"[string]", "string", true, "", ""},
        {"Entity:Page", "entity", false, "page", ""},
        {"[entity:page]", "entity", true, "page", ""},
        {"entity: ", "entity", false, "", ""},
        {"", "", false, "", "is required (canonical: " + kCanonNames + ")"},
        {"[widget]", "widget", true, "", "\"widget\" is not a canonical type (canonical: " + kCanonNames + ")"},
    };
    for (const Case& c : cases) {
        NormalizedType r = normalizeTypeSlug(c.text);
        EXPECT_EQ(r.error, c.error) << c.text;
        // An error with no expected type means parsing stopped before any type existed, so only
        // the message is checked. "[widget]" still reports its parsed type and list flag beside
        // its error.
        if (!c.error.empty() && c.type.empty()) continue;
        EXPECT_EQ(r.type, c.type) << c.text;
        EXPECT_EQ(r.isList, c.list) << c.text;
        EXPECT_EQ(r.embeddedRef, c.ref) << c.text;
    }
}

// Unlike normalizeTypeSlug, everything after "entity:" is kept verbatim as the ref. "Media" keeps
// its case and "link:entity:a:b" keeps "a:b". is_array and entity_ref appear only when set.
// Results are dumped and reparsed before the comparison, so key order does not matter.
TEST(EntityFields, FieldSpecOfEveryKind) {
    struct Case {
        std::string spec;
        Json want;  // null: an error
        std::string error;
    } cases[] = {
        {"title:string", Json{{"name", "title"}, {"type", "string"}}, ""},
        {" views : INT ", Json{{"name", "views"}, {"type", "int"}}, ""},
        {"tags:[string]", Json{{"name", "tags"}, {"type", "string"}, {"is_array", true}}, ""},
        {"cover:entity:Media", Json{{"name", "cover"}, {"type", "entity"}, {"entity_ref", "Media"}}, ""},
        {"link:entity:a:b", Json{{"name", "link"}, {"type", "entity"}, {"entity_ref", "a:b"}}, ""},
        {"blocks:[entity]", Json{{"name", "blocks"}, {"type", "entity"}, {"is_array", true}}, ""},
        {"data:json", Json{{"name", "data"}, {"type", "json"}}, ""},
        {"at:datetime", Json{{"name", "at"}, {"type", "datetime"}}, ""},
        {"kind:select", Json{{"name", "kind"}, {"type", "select"}}, ""},
        {"pw:bcrypt", Json{{"name", "pw"}, {"type", "bcrypt"}}, ""},
        {"1x:string", nullptr, "field name must be a plain identifier (letters/digits/underscore, not starting with a digit)"},
        {"title", nullptr, "missing :type (canonical: " + kCanonNames + ")"},
        {"title: ", nullptr, "missing :type (canonical: " + kCanonNames + ")"},
        {"title:string:x", nullptr, "only the entity type takes a ref (name:entity:<slug>)"},
        {"refs:[entity]:page", nullptr, "only the entity type takes a ref (name:entity:<slug>)"},
        {"title:widget", nullptr, "unknown type \"widget\" (canonical: " + kCanonNames + ")"},
    };
    for (const Case& c : cases) {
        auto r = parseFieldSpec(c.spec);
        if (c.want.is_null()) {
            ASSERT_FALSE(r) << c.spec;
            EXPECT_EQ(r.error().message, c.error) << c.spec;
        } else {
            // The streamed error message is only evaluated when the assertion fails, so reading
            // error() on a success is never reached.
            ASSERT_TRUE(r) << c.spec << ": " << r.error().message;
            EXPECT_EQ(zarnik::testing::parseJson(r->dump()), c.want) << c.spec;
        }
    }
}

// An option is "label: value" with both sides trimmed. When the value side is empty, the whole
// text serves as both label and value ("Red:", ":"). An empty label with a value uses the value
// for both (":v"). Text that is blank after trimming is the only refusal.
TEST(EntityFields, Options) {
    struct Case {
        std::string text, label, value, error;
    } cases[] = {
        {"Red", "Red", "Red", ""},
        {"Dark red: dark_red", "Dark red", "dark_red", ""},
        {"Red:", "Red:", "Red:", ""},
        {":v", "v", "v", ""},
        {"  ", "", "", "option must not be empty"},
        {":", ":", ":", ""},
    };
    for (const Case& c : cases) {
        auto o = parseOption(c.text);
        if (!c.error.empty()) {
            ASSERT_FALSE(o) << c.text;
            EXPECT_EQ(o.error().message, c.error);
            continue;
        }
        ASSERT_TRUE(o) << c.text;
        EXPECT_EQ(o->label, c.label) << c.text;
        EXPECT_EQ(o->value, c.value) << c.text;
    }
    // optionListText writes every option as label:value joined by comma-space, even when label and
    // value are equal. fieldListText joins the specs unchanged.
    auto list = optionList({"Red", "Dark red:dark_red"});
    ASSERT_TRUE(list);
    EXPECT_EQ(optionListText(*list), "Red:Red, Dark red:dark_red");
    EXPECT_EQ(fieldListText({"a:string", "b:int"}), "a:string, b:int");
}

// buildFieldConfig merges the raw --config object with --label, --editor and --option and checks
// each flag against the field type. Empty input with no flags gives no config. "null" with a label
// still gives an object, and the label is appended after the existing keys.
TEST(EntityFields, BuildFieldConfig) {
    const std::vector<SelectOption> none;
    const std::vector<SelectOption> two = {{"Red", "red"}, {"Blue", "blue"}};
    struct Case {
        std::string raw, label, editor;
        const std::vector<SelectOption>* options;
        std::string type;
        std::string want;  // compact JSON, "" for none, "!" + error text
    } cases[] = {
        {"", "", "", &none, "string", ""},
        {"null", "Title", "", &none, "string", R"({"label":"Title"})"},
        {R"({"max":5})", "Title", "", &none, "string", R"({"max":5,"label":"Title"})"},
        {"", "", "plain", &none, "text", R"({"editor":"plain"})"},
        {"", "", "plain", &none, "string", "!--editor applies only to --type text (got \"string\")"},
        {"", "", "Plain", &none, "text", "!--editor must be \"markdown\", \"plain\" or \"html\", got \"Plain\""},
        {"", "", "", &two, "select",
         R"({"options":[{"label":"Red","value":"red"},{"label":"Blue","value":"blue"}]})"},
        {"", "", "", &two, "string", "!--option applies only to --type select (got \"string\")"},
        {R"({"options":[]})", "", "", &two, "select", "!--option conflicts with config.options inside --config \u2014 keep one"},
        {"{", "", "", &none, "string", "!--config must be a JSON object: "},
        {"[1]", "", "", &none, "string", "!--config must be a JSON object: "},
        {R"({"n":12345678901234567890})", "", "", &none, "json", R"({"n":12345678901234567890})"},
    };
    for (const Case& c : cases) {
        auto r = buildFieldConfig(c.raw, c.label, c.editor, *c.options, c.type);
        if (c.want.starts_with("!")) {
            ASSERT_FALSE(r) << c.raw;
            // Errors are matched by prefix because the JSON parse failures append the parser's own
            // text after the colon.
            EXPECT_TRUE(r.error().message.starts_with(c.want.substr(1))) << r.error().message;
        } else {
            ASSERT_TRUE(r) << c.raw << ": " << r.error().message;
            // The outer value is the result and the inner one is the optional config. An absent
            // config is compared as the empty string. The last case needs its 20-digit integer
            // back digit for digit, beyond what a double holds exactly.
            EXPECT_EQ(*r ? base::json::encode(**r) : "", c.want) << c.raw;
        }
    }
}

// propType shows the array marker first, then the ref after an arrow, then "(localized)" and a
// trailing "*" for required. storedTypeIdentity keeps only the array marker, type and
// localization, dropping the ref and the required flag.
TEST(EntityFields, DisplayForms) {
    TypeShape t{.type = "entity", .isArray = true, .localized = true, .required = true, .entityRef = "page"};
    EXPECT_EQ(propType(t), "[]entity \u2192page (localized) *");
    EXPECT_EQ(storedTypeIdentity(t), "[]entity (localized)");
    EXPECT_EQ(propType(TypeShape{.type = "string"}), "string");
}

}  // namespace
}  // namespace zarnik::cli::entity::test
