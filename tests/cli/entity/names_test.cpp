/*
 * Tests for the functions that turn an entity slug into GraphQL names, and for the canonical
 * property type set. A slug gives a type name through capitalizeFirst, a row field through
 * toGraphQLFieldName and a list field through pluralQueryField. Mutation, input and count names
 * are built from these. Cyrillic letters go through a fixed transliteration table, and
 * isGraphQLName decides which derived names are usable.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/entity/names.h"

namespace zarnik::cli::entity {
namespace {

struct NameCase {
    std::string slug, typeName, rowField, listField;
};

// capitalizeFirst joins hyphen- and underscore-separated parts in PascalCase and lowercases the
// rest, as "FAQ" gives "Faq". It keeps a space or dot, and a run of leading separators shrinks to
// one. The row field camel-cases, turns a dot into an underscore, drops leading separators and
// replaces a leading digit with an underscore. The list field is the plural of the row field, so
// an empty slug gives "s".
TEST(EntityNames, DerivedNamesOfSampleSlugs) {
    const NameCase cases[] = {
        {"blog-post", "BlogPost", "blogPost", "blogPosts"},
        {"news_item", "NewsItem", "newsItem", "newsItems"},
        {"category", "Category", "category", "categories"},
        {"FAQ", "Faq", "faq", "faqs"},
        {"company", "Company", "company", "companies"},
        {"day", "Day", "day", "days"},
        {"address", "Address", "address", "addresses"},
        {"data", "Data", "data", "datas"},
        {"y", "Y", "y", "yes"},
        {"_draft", "_Draft", "draft", "drafts"},
        {"-draft", "-Draft", "draft", "drafts"},
        {"2fa-codes", "2faCodes", "_faCodes", "_faCodeses"},
        {"my type", "My type", "myType", "myTypes"},
        {"blog.post", "Blog.post", "blog_post", "blog_posts"},
        {"\u0421\u0442\u0430\u0442\u044c\u044f", "Statyy", "statyy", "statyies"},
        {"\u0416\u0443\u0440\u043d\u0430\u043b-\u0449\u0443\u043a", "JurnalSuk", "jurnalSuk", "jurnalSuks"},
        {"caf\u00e9-menu", "Caf\u00e9Menu", "caf\u00e9Menu", "caf\u00e9Menus"},
        {"\u00e9T\u00c9", "\u00c9t\u00e9", "\u00e9t\u00e9", "\u00e9t\u00e9s"},
        {"---", "-", "", "s"},
        {"", "", "", "s"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(capitalizeFirst(c.slug), c.typeName) << c.slug;
        EXPECT_EQ(toGraphQLFieldName(c.slug), c.rowField) << c.slug;
        EXPECT_EQ(pluralQueryField(c.slug), c.listField) << c.slug;
    }
}

TEST(EntityNames, TypeLevelNames) {
    EXPECT_EQ(createMutation("blog-post"), "createBlogPost");
    EXPECT_EQ(updateMutation("blog-post"), "updateBlogPost");
    EXPECT_EQ(deleteMutation("blog-post"), "deleteBlogPost");
    EXPECT_EQ(createInputType("blog-post"), "BlogPostInput");
    EXPECT_EQ(updateInputType("blog-post"), "BlogPostUpdateInput");
    EXPECT_EQ(whereInputType("blog-post"), "BlogPostWhere");
    EXPECT_EQ(countField("blog-post"), "blogPostsCount");
}

// A consonant before a final y becomes ies, and endings s, x, z, ch and sh take es. Other endings
// take s, and a lone y takes es. The suffix stays lowercase after an uppercase word, as "DAY"
// gives "DAYs".
TEST(EntityNames, Pluralize) {
    const std::pair<std::string, std::string> cases[] = {
        {"Data", "Datas"},     {"Category", "Categories"}, {"menu", "menus"},   {"setting", "settings"},
        {"news", "newses"},    {"status", "statuses"},     {"box", "boxes"},    {"quiz", "quizes"},
        {"match", "matches"},  {"wish", "wishes"},         {"Y", "Yes"},        {"key", "keys"},
        {"statyy", "statyies"}, {"DAY", "DAYs"},           {"s", "ses"},        {"", "s"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(pluralize(in), want) << in;
}

// Exactly 66 code points of the block from U+0400 to U+04FF are mapped. Every other code point,
// inside or outside that block, comes back unchanged.
TEST(EntityNames, TransliterationCoversTheTableAndNothingElse) {
    EXPECT_EQ(transliterateCyrillic(0x0401), U'E');
    EXPECT_EQ(transliterateCyrillic(0x0451), U'e');
    EXPECT_EQ(transliterateCyrillic(0x0416), U'J');
    EXPECT_EQ(transliterateCyrillic(0x0449), U's');
    EXPECT_EQ(transliterateCyrillic(0x044A), U'y');
    EXPECT_EQ(transliterateCyrillic(0x042F), U'Y');
    int mapped = 0;
    for (char32_t c = 0x0400; c <= 0x04FF; ++c)
        if (transliterateCyrillic(c) != c) ++mapped;
    EXPECT_EQ(mapped, 66);
    EXPECT_EQ(transliterateCyrillic(0x0400), 0x0400);
    EXPECT_EQ(transliterateCyrillic(0x0452), 0x0452);
    EXPECT_EQ(transliterateCyrillic(U'a'), U'a');
    // A Cyrillic letter outside the table stays and is still cased.
    EXPECT_EQ(capitalizeFirst("\u0452x"), "\u0402x");
}

// A name starts with a letter or underscore and continues with letters, digits or underscores, and
// non-ASCII letters and digits count. A leading digit, a space, a dot, a brace or an invalid UTF-8
// byte fails. firstInvalidName returns the first failing name in list order, or nullopt when all
// pass.
TEST(EntityNames, GraphQLNameShape) {
    const std::pair<std::string, bool> cases[] = {
        {"blogPosts", true},  {"_faCodeses", true}, {"caf\u00e9", true}, {"a\u0663", true},
        {"2faCodesWhere", false}, {"My typeInput", false}, {"Blog.postWhere", false}, {"", false},
        {"a{b", false},       {"\u0663a", false},   {std::string("a\xff"), false},
    };
    for (const auto& [name, ok] : cases) EXPECT_EQ(isGraphQLName(name), ok) << name;
    EXPECT_EQ(firstInvalidName({"blogPosts", "2faWhere", "x y"}), std::optional<std::string>("2faWhere"));
    EXPECT_EQ(firstInvalidName({"blogPosts"}), std::nullopt);
}

TEST(PropertyTypes, CanonicalSetAndFolding) {
    EXPECT_EQ(canonical().size(), 14u);
    EXPECT_EQ(names(), (std::vector<std::string>{"array", "bcrypt", "bool", "boolean", "date", "datetime", "entity", "int",
                                                 "integer", "json", "number", "select", "string", "text"}));
    EXPECT_TRUE(isValid("Integer"));
    EXPECT_TRUE(isValid("BCRYPT"));
    EXPECT_FALSE(isValid(" int"));
    EXPECT_FALSE(isValid("float"));
    EXPECT_FALSE(isValid("\u0130nt"));
}

}  // namespace
}  // namespace zarnik::cli::entity
