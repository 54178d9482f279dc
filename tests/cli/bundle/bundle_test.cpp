/*
 * Checks how flow input is read and told apart: a single export, a bundle of exports or a bare
 * flow document is recognised from the top-level members, and each becomes a list of entries
 * numbered from 1. The flow member of each entry is kept as the exact bytes of the input, while
 * the handle, templates, queries and routes around it are decoded, member names matching in any
 * case. Entries are then picked by slug with selectFlowEntry, whose messages list each entry by
 * its slug or by "#" and its index. Loading reads standard input or a file, refuses bytes that are
 * not UTF-8 before anything else, and prefixes each failure with the source name.
 */
#include "base/json_raw.h"
#include "cli/bundle.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cli/input.h"
#include "support/cli_harness.h"

namespace zarnik::cli {
namespace {

// The flow document of the exports below, with spacing and escapes that a decode and
// re-encode would lose.
const std::string kFlow = R"({ "version" : 2,
    "nodes": [ {"id":"e", "type":"entry", "data":{"config":{"t":"a\u003cb \"q\" \/"}}} ],
    "edges": [], "n": 1.50 })";

// Builds an export object with the export format and version 1. handle and flow are raw JSON text
// and are left out when empty, so passing "null" gives a member that is present but null. more is
// appended as is and must bring its own leading comma, e.g. exportWith("", "{}", R"(,"x":1)") ends
// in ,"version":1,"flow":{},"x":1}.
std::string exportWith(std::string_view handle, std::string_view flow, std::string_view more = "") {
    std::string out = R"({"format":"velmora-flow","version":1)";
    if (!handle.empty()) out += std::string(R"(,"handle":)") + std::string(handle);
    if (!flow.empty()) out += std::string(R"(,"flow":)") + std::string(flow);
    out += more;
    return out + "}";
}

// Wraps comma-joined export texts in a bundle object; an empty argument gives an empty flows
// array, which parsing refuses.
std::string bundleOf(std::string_view flows) { return R"({"format":"velmora-flows","flows":[)" + std::string(flows) + "]}"; }

TEST(ParseFlowInput, SingleExportKeepsTheFlowBytes) {
    // Besides handle and flow, the export carries one template, a queries array whose elements
    // differ in kind, and an unknown member that parsing must pass over.
    const std::string raw = exportWith(R"({"slug":"blog","name":"Blog"})", kFlow,
                                       R"(,"templates":[{"path":"t/a.liquid","content":"<p>{{ x }}</p>"}],)"
                                       R"("queries":[ {"name":"q", "query":"{ a }"} , "bare"],"unknown":[1,2])");
    auto in = parseFlowInput(raw, "blog.velflow.json");
    ASSERT_TRUE(in) << in.error().message;
    EXPECT_EQ(in->kind, FlowInputKind::Export);
    ASSERT_EQ(in->entries.size(), 1u);
    const FlowEntry& e = in->entries[0];
    // Entries are numbered from 1, which the "#1" labels below rely on.
    EXPECT_EQ(e.index, 1);
    EXPECT_EQ(e.slug, "blog");
    // With a slug, the label is the slug itself.
    EXPECT_EQ(label(e), "blog");
    EXPECT_EQ(e.file.format, "velmora-flow");
    EXPECT_EQ(e.file.version, 1);
    EXPECT_EQ(e.file.flow, kFlow);
    ASSERT_TRUE(e.file.handle);
    EXPECT_EQ(e.file.handle->name, "Blog");
    // A handle holding only slug and name carries no metadata: name does not count as metadata.
    EXPECT_FALSE(hasMetadata(*e.file.handle));
    ASSERT_EQ(e.file.templates.size(), 1u);
    EXPECT_EQ(e.file.templates[0].path, "t/a.liquid");
    EXPECT_EQ(e.file.templates[0].content, "<p>{{ x }}</p>");
    // Each query is the raw text of its element with its inner spacing, and a string element stays
    // quoted, so elements of any kind are accepted.
    EXPECT_EQ(e.file.queries, (std::vector<std::string>{R"({"name":"q", "query":"{ a }"})", R"("bare")"}));
    // With neither a route nor a routes member the list stays empty.
    EXPECT_TRUE(e.file.routes.empty());
}

TEST(ParseFlowInput, HandleMetadataIsGivenOnlyWhenPresentAndNotNull) {
    // Explicit false and an empty array count as given; members set to null count as absent.
    // On_Get_Params is found despite its case, and its null element becomes an empty string.
    auto in = parseFlowInput(exportWith(R"({"slug":"s","enabled_cors":false,"allowed_origins":[],)"
                                        R"("accept_files":null,"file_mode":"multi","on_get_mode":null,)"
                                        R"("On_Get_Params":["a",null]})",
                                        "{}"),
                             "x");
    ASSERT_TRUE(in) << in.error().message;
    const VelflowHandle& h = *in->entries[0].file.handle;
    EXPECT_EQ(h.enabledCors, false);
    // allowedOrigins is optional so that an empty array can be told from a missing one.
    ASSERT_TRUE(h.allowedOrigins);
    EXPECT_TRUE(h.allowedOrigins->empty());
    EXPECT_FALSE(h.acceptFiles);
    EXPECT_EQ(h.fileMode, "multi");
    EXPECT_FALSE(h.onGetMode);
    EXPECT_EQ(h.onGetParams, (std::vector<std::string>{"a", ""}));
    // True because at least one metadata member is present and not null.
    EXPECT_TRUE(hasMetadata(h));

    // name and file_mode are null and only slug remains, so no metadata is reported.
    auto none = parseFlowInput(exportWith(R"({"slug":"s","name":null,"file_mode":null})", "{}"), "x");
    ASSERT_TRUE(none);
    EXPECT_FALSE(hasMetadata(*none->entries[0].file.handle));
    // A null handle leaves no handle, an empty slug, and a label built from the index.
    auto noHandle = parseFlowInput(exportWith("null", "{}"), "x");
    ASSERT_TRUE(noHandle);
    EXPECT_FALSE(noHandle->entries[0].file.handle);
    EXPECT_EQ(noHandle->entries[0].slug, "");
    EXPECT_EQ(label(noHandle->entries[0]), "#1");
}

// A single route member is folded into the routes list only when routes is absent, null or empty;
// a non-empty routes array wins whichever member comes first. A null route gives no route, while
// an empty object gives one route with no members. Each route is a list of member names paired
// with the raw text of their values, in document order and with names in their own case, so Path
// and path stay two members.
TEST(ParseFlowInput, RoutesFoldTheSingleRoute) {
    struct Case { const char* name; std::string more; std::vector<velflowRoute> want; };
    const Case cases[] = {
        {"route only", R"(,"route":{"path":"/a", "method" : "GET"})", {{{"path", R"("/a")"}, {"method", R"("GET")"}}}},
        {"routes win", R"(,"routes":[{"path":"/r"}],"route":{"path":"/a"})", {{{"path", R"("/r")"}}}},
        {"empty routes and a route", R"(,"routes":[],"route":{"path":"/a"})", {{{"path", R"("/a")"}}}},
        {"route before routes", R"(,"route":{"path":"/a"},"routes":null)", {{{"path", R"("/a")"}}}},
        {"null route", R"(,"route":null)", {}},
        {"empty route object", R"(,"route":{})", {{}}},
        {"raw members", R"(,"routes":[{"Path":"/x","opts":{ "a" : [1, 2] },"path":"/y"}])",
         {{{"Path", R"("/x")"}, {"opts", R"({ "a" : [1, 2] })"}, {"path", R"("/y")"}}}},
    };
    for (const auto& c : cases) {
        // Every case follows a handle with a slug and an empty flow object, so only the route
        // members differ.
        auto in = parseFlowInput(exportWith(R"({"slug":"s"})", "{}", c.more), "x");
        ASSERT_TRUE(in) << c.name << ": " << in.error().message;
        EXPECT_EQ(in->entries[0].file.routes, c.want) << c.name;
    }
}

// The second element has no handle and the third no format member; bundle elements need neither.
TEST(ParseFlowInput, BundleEntriesInOrderWithLabels) {
    const std::string raw = bundleOf(exportWith(R"({"slug":"a"})", kFlow) + "," + exportWith("", R"({"nodes":[]})") +
                                     "," + R"({"handle":{"slug":"c"},"flow":[1]})");
    auto in = parseFlowInput(raw, "site.json");
    ASSERT_TRUE(in) << in.error().message;
    EXPECT_EQ(in->kind, FlowInputKind::Bundle);
    ASSERT_EQ(in->entries.size(), 3u);
    // Indexes count bundle elements from 1 in document order.
    EXPECT_EQ(in->entries[0].index, 1);
    EXPECT_EQ(in->entries[0].file.flow, kFlow);
    EXPECT_EQ(in->entries[1].index, 2);
    EXPECT_EQ(in->entries[1].file.flow, R"({"nodes":[]})");
    EXPECT_EQ(in->entries[2].file.format, "");  // an element's own format is not examined
    EXPECT_EQ(in->entries[2].file.flow, "[1]");
    // slugs gives each entry's label: its slug, or "#" and its index when it has none, as for the
    // second element.
    EXPECT_EQ(slugs(*in), (std::vector<std::string>{"a", "#2", "c"}));
}

// A top-level object with a nodes member that is not null, and a format that names neither an
// export nor a bundle, is bare.
TEST(ParseFlowInput, BareDocumentIsTheWholeInputUntrimmed) {
    const std::string raw = "\n  {\"format\": \"other\", \"nodes\": [ ], \"version\": 2}  \n";
    auto in = parseFlowInput(raw, "-");
    ASSERT_TRUE(in) << in.error().message;
    EXPECT_EQ(in->kind, FlowInputKind::Bare);
    ASSERT_EQ(in->entries.size(), 1u);
    EXPECT_EQ(in->entries[0].index, 1);
    EXPECT_EQ(in->entries[0].slug, "");
    // The whole input is the flow, its leading and trailing white space and line feeds kept.
    EXPECT_EQ(in->entries[0].file.flow, raw);
    EXPECT_FALSE(in->entries[0].file.handle);
    EXPECT_EQ(label(in->entries[0]), "#1");
}

// Member names match in any case at every level: FORMAT, Flows, HANDLE, Slug and FLOW are all
// recognised.
TEST(ParseFlowInput, MemberNamesMatchInAnyCase) {
    auto bundle = parseFlowInput(R"({"FORMAT":"velmora-flows","Flows":[{"HANDLE":{"Slug":"x"},"FLOW":{"nodes":[]}}]})", "b");
    ASSERT_TRUE(bundle) << bundle.error().message;
    EXPECT_EQ(bundle->entries[0].slug, "x");
    EXPECT_EQ(bundle->entries[0].file.flow, R"({"nodes":[]})");
    // NODES alone is enough to make the input bare.
    auto bare = parseFlowInput(R"({"NODES":[]})", "b");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->kind, FlowInputKind::Bare);
    // flow and Flow are the same member, and the later one wins.
    auto last = parseFlowInput(R"({"format":"velmora-flow","flow":{"a":1},"Flow":{"b":2}})", "b");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->entries[0].file.flow, R"({"b":2})");
}

// Decode failures read "parse <name>: " and the JSON path of the bad member; shape failures read
// "<name>: " and a sentence. A bundle element is named "flow #" with its 1-based index, adding its
// label in parentheses when its flow is missing.
TEST(ParseFlowInput, Failures) {
    const std::string neither =
        ": neither a .velflow.json export (format \"velmora-flow\"), a site bundle (\"velmora-flows\"), nor a bare "
        "flow document";
    struct Case { const char* name; std::string raw; std::string err; };
    // A format value in another case is not recognised; an export format with nodes but no flow
    // fails rather than falling back to bare; a null bundle element counts as one without a flow,
    // while a string element is a decode failure. In the depth case the object is level 1 and the
    // bracket at offset 9+k is level k+2, so the bracket at offset 1008 is the one that would
    // reach level 1001.
    const Case cases[] = {
        {"not JSON", "{nodes:[]}", "parse in.json: syntax error at offset 1: expected a string as object key, found character 'n'"},
        {"array", "[]", "parse in.json: cannot decode array as object"},
        {"string", R"("flow")", "parse in.json: cannot decode string as object"},
        {"format not a text", R"({"format":1})", "parse in.json: format: cannot decode number 1 as string"},
        {"flows not a list", R"({"format":"x","flows":{}})", "parse in.json: flows: cannot decode object as array"},
        {"null", "null", "in.json" + neither},
        {"empty object", "{}", "in.json" + neither},
        {"nodes null", R"({"nodes":null})", "in.json" + neither},
        {"wrong format name", R"({"format":"Velmora-Flow","flow":{}})", "in.json" + neither},
        {"export, flow null", exportWith(R"({"slug":"s"})", "null"), "in.json: the export carries no \"flow\" document"},
        {"export, flow missing", exportWith(R"({"slug":"s"})", ""), "in.json: the export carries no \"flow\" document"},
        {"export is never bare", exportWith("", "", R"(,"nodes":[])"), "in.json: the export carries no \"flow\" document"},
        {"export, bad version", exportWith("", "{}", R"(,"version":1.5)"), "parse in.json: version: cannot decode number 1.5 as integer"},
        {"export, bad slug", exportWith(R"({"slug":5})", "{}"), "parse in.json: handle.slug: cannot decode number 5 as string"},
        {"export, handle a list", exportWith("[]", "{}"), "parse in.json: handle: cannot decode array as handle"},
        {"export, bad origins", exportWith(R"({"allowed_origins":[1]})", "{}"),
         "parse in.json: handle.allowed_origins[0]: cannot decode number 1 as string"},
        {"export, bad cors", exportWith(R"({"enabled_cors":"yes"})", "{}"),
         "parse in.json: handle.enabled_cors: cannot decode string as boolean"},
        {"export, route a text", exportWith("", "{}", R"(,"routes":["/a"])"), "parse in.json: routes[0]: cannot decode string as object"},
        {"export, template path", exportWith("", "{}", R"(,"templates":[{"path":1}])"),
         "parse in.json: templates[0].path: cannot decode number 1 as string"},
        {"export, queries an object", exportWith("", "{}", R"(,"queries":{})"), "parse in.json: queries: cannot decode object as array"},
        {"bundle, flows missing", R"({"format":"velmora-flows"})", "in.json: a velmora-flows bundle needs a \"flows\" array"},
        {"bundle, flows null", R"({"format":"velmora-flows","flows":null})", "in.json: a velmora-flows bundle needs a \"flows\" array"},
        {"bundle, no flows", bundleOf(""), "in.json: the bundle carries no flows"},
        {"bundle, element not an object", bundleOf(exportWith("", "{}") + R"(,"x")"),
         "in.json: flow #2: cannot decode string as flow export"},
        {"bundle, element with a bad member", bundleOf(exportWith(R"({"slug":[]})", "{}")),
         "in.json: flow #1: handle.slug: cannot decode array as string"},
        {"bundle, second lacks flow, no slug", bundleOf(exportWith(R"({"slug":"a"})", "{}") + "," + exportWith("", "")),
         "in.json: flow #2 (#2) carries no \"flow\" document"},
        {"bundle, lacks flow, with slug", bundleOf(exportWith(R"({"slug":"b"})", "null")),
         "in.json: flow #1 (b) carries no \"flow\" document"},
        {"bundle, null element", bundleOf("null"), "in.json: flow #1 (#1) carries no \"flow\" document"},
        {"too deep", R"({"nodes":)" + std::string(5000, '['), "parse in.json: nested deeper than 1000 levels at offset 1008"},
    };
    // Parsing must fail, and the whole message, prefix included, must match.
    for (const auto& c : cases) {
        auto in = parseFlowInput(c.raw, "in.json");
        ASSERT_FALSE(in) << c.name;
        EXPECT_EQ(in.error().message, c.err) << c.name;
    }
}

// A single entry, here in a bundle, is chosen by an empty selection or by its own slug; any other
// slug is reported as a mismatch with that entry's label, not as a missing flow.
TEST(SelectFlowEntry, OneFlowAndBundles) {
    auto one = *parseFlowInput(bundleOf(exportWith(R"({"slug":"blog"})", "{}")), "b");
    EXPECT_EQ(selectFlowEntry(one, "")->slug, "blog");
    EXPECT_EQ(selectFlowEntry(one, "blog")->slug, "blog");
    EXPECT_EQ(selectFlowEntry(one, "blog2").error().message, R"(--flow "blog2" does not match this document's flow "blog")");

    // A bare document's only entry has the label "#1", which the mismatch message shows.
    auto bare = *parseFlowInput(R"({"nodes":[]})", "b");
    EXPECT_TRUE(selectFlowEntry(bare, ""));
    EXPECT_EQ(selectFlowEntry(bare, "x").error().message, R"(--flow "x" does not match this document's flow "#1")");

    auto three = *parseFlowInput(bundleOf(exportWith(R"({"slug":"a"})", "{}") + "," + exportWith(R"({"slug":"b"})", "[2]") +
                                          "," + exportWith("", "{}")),
                                 "b");
    // With several entries an empty selection fails and lists every label, "#3" standing for the
    // entry without a slug.
    EXPECT_EQ(selectFlowEntry(three, "").error().message,
              "this bundle carries 3 flows \u2014 pick one with --flow <slug>\n  available: a, b, #3");
    EXPECT_EQ(selectFlowEntry(three, "zz").error().message, "no flow \"zz\" in this bundle\n  available: a, b, #3");
    // Labels are not selectors: "#3" matches no slug.
    EXPECT_EQ(selectFlowEntry(three, "#3").error().message, "no flow \"#3\" in this bundle\n  available: a, b, #3");
    // A slug of the user's file that holds a line feed stays on the line that lists it.
    auto forged = *parseFlowInput(bundleOf(exportWith(R"({"slug":"a\n\u2713 b"})", "{}") + "," +
                                           exportWith(R"({"slug":"c"})", "{}")),
                                  "b");
    // The slug's line feed appears as a backslash and n, while the check mark is printed as is.
    EXPECT_EQ(selectFlowEntry(forged, "").error().message,
              "this bundle carries 2 flows \u2014 pick one with --flow <slug>\n  available: a\\n\u2713 b, c");
    auto b = selectFlowEntry(three, "b");
    ASSERT_TRUE(b);
    // The selected entry keeps its bundle index and its raw flow text.
    EXPECT_EQ(b->index, 2);
    EXPECT_EQ(b->file.flow, "[2]");

    // Slugs are matched exactly: two that differ only in case are two flows.
    auto cased = *parseFlowInput(bundleOf(exportWith(R"({"slug":"Blog"})", "[1]") + "," +
                                          exportWith(R"({"slug":"blog"})", "[2]")),
                                 "b");
    EXPECT_EQ(selectFlowEntry(cased, "blog")->file.flow, "[2]");
    EXPECT_EQ(selectFlowEntry(cased, "Blog")->file.flow, "[1]");
    // BLOG matches neither slug, and the listing shows both labels in file order.
    EXPECT_EQ(selectFlowEntry(cased, "BLOG").error().message, "no flow \"BLOG\" in this bundle\n  available: Blog, blog");
}

TEST(LoadFlowInput, ReadsStandardInputOrAFile) {
    // The context's standard input holds the export, and a path of "-" reads it.
    testing::TestContext stdinCtx(exportWith(R"({"slug":"s"})", kFlow));
    auto fromStdin = loadFlowInput(stdinCtx.ctx(), "-");
    ASSERT_TRUE(fromStdin) << fromStdin.error().message;
    EXPECT_EQ(fromStdin->entries[0].file.flow, kFlow);

    testing::TempDir dir;
    // The file parses but its export flow is null, so the failure message starts with the file's
    // path.
    const std::string path = dir.write("x.velflow.json", exportWith(R"({"slug":"s"})", "null"));
    testing::TestContext ctx;
    auto fromFile = loadFlowInput(ctx.ctx(), path);
    ASSERT_FALSE(fromFile);
    EXPECT_EQ(fromFile.error().message, path + ": the export carries no \"flow\" document");

    // Standard input is named "-" in messages; the text null parses but has no recognised shape.
    testing::TestContext emptyStdin("null");
    EXPECT_EQ(loadFlowInput(emptyStdin.ctx(), "-").error().message,
              "-: neither a .velflow.json export (format \"velmora-flow\"), a site bundle (\"velmora-flows\"), nor a bare "
              "flow document");

    // What is loaded is sent: bytes that are not UTF-8 are refused before the shape is read.
    testing::TestContext badStdin("{\"nodes\":[\"\xc1\xbf\"]}");
    // /dev/fd/0 is read as standard input and named stdin. Offset 11 is the \xc1 byte that follows
    // {"nodes":[" (eleven bytes).
    EXPECT_EQ(loadFlowInput(badStdin.ctx(), "/dev/fd/0").error().message, "stdin is not valid UTF-8 (byte offset 11)");
    const std::string bad = dir.write("bad.json", "[\"\xed\xa0\x80\"]");
    // Offset 2 is the surrogate's first byte, after the bracket and the quote.
    EXPECT_EQ(loadFlowInput(ctx.ctx(), bad).error().message, bad + " is not valid UTF-8 (byte offset 2)");

    auto missing = loadFlowInput(ctx.ctx(), dir.path() + "/absent.json");
    ASSERT_FALSE(missing);
    // A missing file fails with the same message that readFlowSource gives for that path.
    EXPECT_EQ(missing.error().message, readFlowSource(ctx.ctx(), dir.path() + "/absent.json").error().message);
}

// The shape told from a list of the top-level members that a pass of its own made, as
// parseFlowInput tells it from the text; the entries decoded from the list alike.
TEST(ParseFlowInput, ShapeFromListedMembers) {
    struct Case {
        std::string name;
        std::string raw;
        std::optional<FlowInputKind> kind;  // or the failure below
        std::string err;
    } cases[] = {
        {"bare", R"({"format":"other","nodes":[]})", FlowInputKind::Bare, ""},
        {"export", exportWith(R"({"slug":"s"})", kFlow), FlowInputKind::Export, ""},
        {"bundle", bundleOf(exportWith(R"({"slug":"a"})", kFlow)), FlowInputKind::Bundle, ""},
        {"an empty bundle", R"({"format":"velmora-flows","flows":[]})", FlowInputKind::Bundle, ""},
        {"a format of another kind", R"({"format":5,"nodes":[]})", std::nullopt,
         "parse in.json: format: cannot decode number 5 as string"},
        {"flows of another kind", R"({"flows":{},"nodes":[]})", std::nullopt,
         "parse in.json: flows: cannot decode object as array"},
        {"nodes null", R"({"nodes":[1],"NODES":null})", std::nullopt,
         "in.json: neither a .velflow.json export (format \"velmora-flow\"), a site bundle (\"velmora-flows\"), "
         "nor a bare flow document"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // objectMembers lists the top-level members in a pass of its own, apart from parsing.
        auto members = base::json::objectMembers(c.raw);
        ASSERT_TRUE(members) << members.error().message;
        // recogniseFlowInput decides the kind from the listed members alone.
        auto kind = recogniseFlowInput(*members, "in.json");
        auto whole = parseFlowInput(c.raw, "in.json");
        auto listed = parseFlowInputMembers(c.raw, *members, "in.json");
        // An expected failure must come from all three calls, with one and the same message.
        if (!c.kind) {
            ASSERT_FALSE(kind);
            EXPECT_EQ(kind.error().message, c.err);
            ASSERT_FALSE(whole);
            EXPECT_EQ(whole.error().message, c.err);
            ASSERT_FALSE(listed);
            EXPECT_EQ(listed.error().message, c.err);
            continue;
        }
        ASSERT_TRUE(kind) << kind.error().message;
        EXPECT_EQ(*kind, *c.kind);
        // Recognising can succeed while parsing fails, as for the empty bundle, which carries no
        // flows; then both parses must fail alike.
        ASSERT_EQ(whole.has_value(), listed.has_value());
        if (!whole) {
            EXPECT_EQ(listed.error().message, whole.error().message);
            continue;
        }
        EXPECT_EQ(whole->kind, *c.kind);
        EXPECT_EQ(listed->kind, whole->kind);
        ASSERT_EQ(listed->entries.size(), whole->entries.size());
        // Entries must agree in slug and raw flow text, index by index.
        for (std::size_t i = 0; i < whole->entries.size(); ++i) {
            EXPECT_EQ(listed->entries[i].slug, whole->entries[i].slug);
            EXPECT_EQ(listed->entries[i].file.flow, whole->entries[i].file.flow);
        }
    }
}

}  // namespace
}  // namespace zarnik::cli
