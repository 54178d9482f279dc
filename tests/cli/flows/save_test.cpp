/*
 * Tests for the save command, which uploads flow documents as drafts. It accepts three inputs: a
 * bare flow document named by --slug, a single export holding a handle object, or a bundle of
 * exports. For each flow it looks up the handle, then either creates the handle or, when the
 * export carries metadata, lists handles and patches one by id. It then saves the flow text as a
 * draft. The flow is sent as a string holding the file's exact bytes. Each test scripts the fake
 * platform's replies per operation and checks stdout, stderr, status, and the order and variables
 * of the requests.
 */
#include <gtest/gtest.h>

#include <deque>

#include "base/json_writer.h"
#include "cli/flows/flows_support.h"

namespace zarnik::cli::flowstest {
namespace {

using zarnik::testing::Appended;
using zarnik::testing::CommandCase;
using zarnik::testing::runCommandCases;

// A flow document whose bytes a decode and re-encode would change: blanks, member order,
// escapes, characters the writer escapes, non-ASCII text and a trailing line feed.
const std::string kBareDoc =
    "{ \"version\":2,\n  \"nodes\" : [ {\"id\":\"a\",\"type\":\"action\",\"data\":{\"config\":{\"x\":\"<b>&amp;\\u00e9</b>\"}}} ],\n"
    "  \"edges\":[], \"z\":1.50, \"a\":\"caf\xc3\xa9 \\\"q\\\"\" }\n";

// The closing hint printed after a single flow saved under the slug blog. A bundle prints a
// summary line instead.
const std::string kOnePublishHint = "  publish when ready: zarnik publish blog --url \u2026 --key \u2026\n";

// Puts the subcommand first and the connection flags after the caller's arguments, so the tests
// also show that flags after a positional are parsed.
std::vector<std::string> saveArgs(const FakePlatform& api, std::vector<std::string> args) {
    args.insert(args.begin(), "save");
    args.insert(args.end(), {"--url", api.url(), "--key", "vmr_k"});
    return args;
}

// The raw text of an export's "flow" member, exactly as the file holds it.
std::string exportWith(const std::string& handle, const std::string& flow) {
    // An empty handle leaves out the "handle" member entirely, while "null" writes a null member.
    // The flow text goes in raw, which is what lets the tests demand byte-equal flow variables.
    return "{\"format\":\"velmora-flow\",\"version\":1," + (handle.empty() ? "" : "\"handle\":" + handle + ",") +
           "\"flow\":" + flow + "}";
}

// The irregular spacing and the tab would not survive a decode and re-encode, so this text shows
// that the export's flow member is cut out verbatim.
const std::string kExportFlow = "{\"version\": 2,  \"nodes\":[ ],\n \"edges\" :[]\t}";

TEST(Save, BareDocumentWithSlugCreatesTheHandleWithoutMetadata) {
    FakePlatform api;
    api.on("ZarnikFlowDoc", kNoHandle);
    api.on("ZarnikCreateFlow", kCreated);
    api.on("ZarnikSaveFlowDoc", kSaved);
    TempDir dir;
    const std::string path = dir.write("flow.json", kBareDoc);

    // Flags after the positional and before it are both taken.
    auto r = runZarnik({"save", "--slug", "blog", path, "--url", api.url(), "--key", "vmr_k"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "✓ handle created: blog\n✓ flow saved (DRAFT): blog\n" + kOnePublishHint);

    auto reqs = api.requests();
    // A missing handle is created before the draft save. No list or patch follows, since a bare
    // document has no metadata.
    ASSERT_EQ(operations(api), (std::vector<std::string>{"ZarnikFlowDoc", "ZarnikCreateFlow", "ZarnikSaveFlowDoc"}));
    EXPECT_EQ(documentOf(reqs[0]), kLookupDoc);
    expectVariables(reqs[0], R"({"slug":"blog"})");
    EXPECT_EQ(documentOf(reqs[1]), kCreateDoc);
    // With no handle object, the name falls back to the slug and no file_mode is added.
    expectVariables(reqs[1], R"({"slug":"blog","name":"blog"})");
    EXPECT_EQ(documentOf(reqs[2]), kSaveDoc);
    ASSERT_TRUE(reqs[2].variables["flow"].is_string());
    // The flow travels as one string equal to the file's bytes, trailing line feed included, not
    // as a parsed object.
    EXPECT_EQ(reqs[2].variables["flow"].get<std::string>(), kBareDoc);
    // The draft save carries only the slug and the flow.
    EXPECT_EQ(reqs[2].variables.size(), 2u);
    EXPECT_EQ(reqs[2].variables["slug"], "blog");
    // Every request carries the API key header, not only the first.
    for (const auto& req : reqs) EXPECT_EQ(req.header("X-API-Key"), "vmr_k");
}

TEST(Save, BareDocumentFromStdinOnAnExistingHandle) {
    FakePlatform api;
    api.on("ZarnikFlowDoc", handleFound("blog"));
    api.on("ZarnikSaveFlowDoc", kSaved);

    // "-" as the positional makes the command read the document from stdin.
    auto r = runZarnik(saveArgs(api, {"-", "--slug", "blog"}), withStdin(kBareDoc));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "✓ flow saved (DRAFT): blog\n" + kOnePublishHint);
    auto reqs = api.requests();
    ASSERT_EQ(operations(api), (std::vector<std::string>{"ZarnikFlowDoc", "ZarnikSaveFlowDoc"}));
    EXPECT_EQ(reqs[1].variables["flow"], kBareDoc);
}

TEST(Save, KeyFromTheEnvironment) {
    FakePlatform api;
    api.on("ZarnikFlowDoc", handleFound("blog"));
    api.on("ZarnikSaveFlowDoc", kSaved);
    TempDir dir;
    const std::string path = dir.write("flow.json", kBareDoc);
    // Neither --url nor --key is passed, so both come from the environment.
    auto r = runZarnik({"save", path, "--slug", "blog"},
                       withEnv({{"VELMORA_URL", api.url()}, {"VELMORA_APIKEY", "vmr_env"}}));
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(api.requests().size(), 2u);
    EXPECT_EQ(api.requests()[0].header("X-API-Key"), "vmr_env");
}

// An export on a tenant without the handle: what the create carries.
TEST(Save, ExportOnANewHandleCreatesItWithTheGivenMetadata) {
    struct Case {
        std::string name;
        std::string handle;     // the export's "handle" member, "" for none
        std::string slugFlag;   // --slug, "" for none
        std::string identity;   // the slug everything is sent under
        std::string createVars;
    };
    // Rules traced by the cases: the name falls back to the slug when empty, null or absent.
    // file_mode defaults to "auto" only when a handle object exists and gives no file_mode. Null
    // members count as not given. Member names match in any case. --slug replaces the slug but
    // keeps the rest of the metadata.
    const Case cases[] = {
        {"handle without metadata: file_mode auto", R"({"slug":"blog","name":"Blog"})", "", "blog",
         R"({"slug":"blog","name":"Blog","file_mode":"auto"})"},
        {"empty name falls back to the slug", R"({"slug":"blog","name":""})", "", "blog",
         R"({"slug":"blog","name":"blog","file_mode":"auto"})"},
        {"null members are not given", R"({"slug":"blog","name":null,"enabled_cors":null,"allowed_origins":null,)"
                                       R"("accept_files":null,"file_mode":null,"on_get_mode":null,"on_get_params":null})",
         "", "blog", R"({"slug":"blog","name":"blog","file_mode":"auto"})"},
        {"every member given",
         R"({"slug":"blog","name":"Blog","enabled_cors":false,"allowed_origins":["https://a.example","b"],)"
         R"("accept_files":true,"file_mode":"multipart","on_get_mode":"redirect","on_get_params":["to","code"]})",
         "", "blog",
         R"({"slug":"blog","name":"Blog","enabled_cors":false,"allowed_origins":["https://a.example","b"],)"
         R"("accept_files":true,"file_mode":"multipart","on_get_mode":"redirect","on_get_params":["to","code"]})"},
        {"only params, empty lists stay lists", R"({"slug":"blog","on_get_params":[],"allowed_origins":[]})", "",
         "blog", R"({"slug":"blog","name":"blog","on_get_params":[],"allowed_origins":[],"file_mode":"auto"})"},
        {"member names in any case", R"({"SLUG":"blog","Name":"Blog","Accept_Files":false,"FILE_MODE":"x"})", "",
         "blog", R"({"slug":"blog","name":"Blog","accept_files":false,"file_mode":"x"})"},
        {"--slug overrides the handle's slug; its metadata still applies",
         R"({"slug":"blog","name":"Blog","enabled_cors":true})", "news", "news",
         R"({"slug":"news","name":"Blog","enabled_cors":true,"file_mode":"auto"})"},
        {"no handle object: no metadata at all", "", "news", "news", R"({"slug":"news","name":"news"})"},
        {"null handle object: no metadata at all", "null", "news", "news", R"({"slug":"news","name":"news"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api;
        api.on("ZarnikFlowDoc", kNoHandle);
        api.on("ZarnikCreateFlow", kCreated);
        api.on("ZarnikSaveFlowDoc", kSaved);
        TempDir dir;
        const std::string path = dir.write("x.velflow.json", exportWith(c.handle, kExportFlow));
        std::vector<std::string> args{path};
        // Each case adds --slug only when it sets one.
        if (!c.slugFlag.empty()) args.insert(args.end(), {"--slug", c.slugFlag});

        auto r = runZarnik(saveArgs(api, args));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "✓ handle created: " + c.identity + "\n✓ flow saved (DRAFT): " + c.identity +
                             "\n  publish when ready: zarnik publish " + c.identity + " --url \u2026 --key \u2026\n");
        auto reqs = api.requests();
        ASSERT_EQ(operations(api),
                  (std::vector<std::string>{"ZarnikFlowDoc", "ZarnikCreateFlow", "ZarnikSaveFlowDoc"}));
        // The lookup, the create and the draft save all use the same identity, which is --slug
        // when it is given and the handle's slug otherwise.
        expectVariables(reqs[0], R"({"slug":")" + c.identity + R"("})");
        expectVariables(reqs[1], c.createVars);
        EXPECT_EQ(reqs[2].variables["slug"], c.identity);
        EXPECT_EQ(reqs[2].variables["flow"], kExportFlow);
    }
}

// An export on a tenant that has the handle: no metadata, no list and no patch.
TEST(Save, ExistingHandleWithoutMetadataIsOnlyDrafted) {
    // A different name is not metadata for a patch, and members that are all null count as none.
    // So both handles lead straight to the draft save.
    const std::string handles[] = {
        R"({"slug":"blog","name":"Another name"})",
        R"({"slug":"blog","enabled_cors":null,"allowed_origins":null,"accept_files":null,"file_mode":null,)"
        R"("on_get_mode":null,"on_get_params":null})",
    };
    for (const auto& h : handles) {
        SCOPED_TRACE(h);
        FakePlatform api;
        api.on("ZarnikFlowDoc", handleFound("blog"));
        api.on("ZarnikSaveFlowDoc", kSaved);
        TempDir dir;
        const std::string path = dir.write("x.velflow.json", exportWith(h, kExportFlow));
        auto r = runZarnik(saveArgs(api, {path}));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "✓ flow saved (DRAFT): blog\n" + kOnePublishHint);
        auto reqs = api.requests();
        ASSERT_EQ(operations(api), (std::vector<std::string>{"ZarnikFlowDoc", "ZarnikSaveFlowDoc"}));
        expectVariables(reqs[0], R"({"slug":"blog"})");
        EXPECT_EQ(reqs[1].variables["flow"], kExportFlow);
    }
}

TEST(Save, ExistingHandleWithMetadataIsPatchedByIdWithoutTheName) {
    FakePlatform api;
    api.on("ZarnikFlowDoc", handleFound("blog"));
    // Ids 7 and 9 share the slug blog, and 3 belongs to another slug. The patch must pick 7, the
    // first match in list order.
    api.on("ZarnikHandleMeta", R"({"data":{"flows":[)"
                               R"({"id":"3","slug":"news","on_get_mode":"x","on_get_params":["y"]},)"
                               R"({"id":"7","slug":"blog","on_get_mode":"render","on_get_params":["p"]},)"
                               R"({"id":"9","slug":"blog","on_get_mode":"other","on_get_params":[]}]}})");
    api.on("ZarnikUpdateHandle", kPatched);
    api.on("ZarnikSaveFlowDoc", kSaved);
    TempDir dir;
    const std::string path = dir.write(
        "x.velflow.json",
        exportWith(R"({"slug":"blog","name":"Renamed","enabled_cors":true,"allowed_origins":["https://a"],)"
                   R"("accept_files":false})",
                   kExportFlow));

    auto r = runZarnik(saveArgs(api, {path}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "✓ handle metadata updated: blog\n✓ flow saved (DRAFT): blog\n" + kOnePublishHint);
    auto reqs = api.requests();
    ASSERT_EQ(operations(api), (std::vector<std::string>{"ZarnikFlowDoc", "ZarnikHandleMeta", "ZarnikUpdateHandle",
                                                         "ZarnikSaveFlowDoc"}));
    EXPECT_EQ(documentOf(reqs[1]), kListDoc);
    // The list request sends a variables member, but its value is null.
    EXPECT_TRUE(reqs[1].json.contains("variables"));
    EXPECT_TRUE(reqs[1].variables.is_null());
    EXPECT_EQ(documentOf(reqs[2]), kPatchDoc);
    // The first listed handle of that slug; no name, no file_mode default, no GET pair.
    expectVariables(reqs[2], R"({"id":"7","enabled_cors":true,"allowed_origins":["https://a"],"accept_files":false})");
    // The draft save's flow is the JSON-encoded string of the raw export text.
    expectVariables(reqs[3], R"({"slug":"blog","flow":)" + base::json::encode(kExportFlow) + "}");
}

// on_get_mode and on_get_params travel as a pair on a patch.
TEST(Save, PatchSendsTheGetModeAndParamsAsAPair) {
    struct Case {
        std::string name;
        std::string handleMeta;  // the export's metadata members
        std::string listed;      // the handle as the list reports it
        std::string patchVars;
    };
    // When the export gives one of the pair, the other is copied from the listed handle. A missing
    // or null server value becomes [] for params or "" for mode. A null mode in the export counts
    // as not given, and when neither is given, neither is sent.
    const Case cases[] = {
        {"params only: the server's mode", R"("on_get_params":["a","b"])",
         R"("on_get_mode":"redirect","on_get_params":["old"])",
         R"({"id":"7","on_get_mode":"redirect","on_get_params":["a","b"]})"},
        {"mode only: the server's params", R"("on_get_mode":"render")", R"("on_get_mode":"redirect","on_get_params":["p"])",
         R"({"id":"7","on_get_mode":"render","on_get_params":["p"]})"},
        {"mode only, server params null: an empty list", R"("on_get_mode":"render")",
         R"("on_get_mode":"redirect","on_get_params":null)", R"({"id":"7","on_get_mode":"render","on_get_params":[]})"},
        {"mode only, server params absent: an empty list", R"("on_get_mode":"render")", R"("on_get_mode":"redirect")",
         R"({"id":"7","on_get_mode":"render","on_get_params":[]})"},
        {"params only, server mode null: an empty text", R"("on_get_params":["a"])",
         R"("on_get_mode":null,"on_get_params":null)", R"({"id":"7","on_get_mode":"","on_get_params":["a"]})"},
        {"an empty params list is given", R"("on_get_params":[])", R"("on_get_mode":"m","on_get_params":["p"])",
         R"({"id":"7","on_get_mode":"m","on_get_params":[]})"},
        {"both given: the export's", R"("on_get_mode":"","on_get_params":["z"])",
         R"("on_get_mode":"m","on_get_params":["p"])", R"({"id":"7","on_get_mode":"","on_get_params":["z"]})"},
        {"a null mode is not given", R"("on_get_mode":null,"on_get_params":["a"])", R"("on_get_mode":"m")",
         R"({"id":"7","on_get_mode":"m","on_get_params":["a"]})"},
        {"neither given: neither sent", R"("file_mode":"auto2","on_get_mode":null)",
         R"("on_get_mode":"m","on_get_params":["p"])", R"({"id":"7","file_mode":"auto2"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api;
        api.on("ZarnikFlowDoc", handleFound("blog"));
        // Each case's listed fields are spliced into a single blog entry with id 7.
        api.on("ZarnikHandleMeta", R"({"data":{"flows":[{"id":"7","slug":"blog",)" + c.listed + "}]}}");
        api.on("ZarnikUpdateHandle", kPatched);
        api.on("ZarnikSaveFlowDoc", kSaved);
        TempDir dir;
        const std::string path =
            dir.write("x.velflow.json", exportWith(R"({"slug":"blog",)" + c.handleMeta + "}", kExportFlow));
        auto r = runZarnik(saveArgs(api, {path}));
        EXPECT_EQ(r.status, 0) << r.err;
        auto reqs = api.requests();
        ASSERT_EQ(operations(api), (std::vector<std::string>{"ZarnikFlowDoc", "ZarnikHandleMeta",
                                                             "ZarnikUpdateHandle", "ZarnikSaveFlowDoc"}));
        expectVariables(reqs[2], c.patchVars);
    }
}

TEST(Save, HandleMissingFromTheListStopsBeforeTheDraft) {
    // Each list leaves no usable id for blog: another slug, an empty or null list, or an entry
    // with no id. In the fourth list the first blog entry has an empty id, and the run stops there
    // even though id 8 follows.
    const std::string lists[] = {
        R"({"data":{"flows":[{"id":"3","slug":"news"}]}})",
        R"({"data":{"flows":[]}})",
        R"({"data":{"flows":null}})",
        R"({"data":{"flows":[{"id":"","slug":"blog"},{"id":"8","slug":"blog"}]}})",
        R"({"data":{"flows":[{"slug":"blog"}]}})",
    };
    for (const auto& list : lists) {
        SCOPED_TRACE(list);
        FakePlatform api;
        api.on("ZarnikFlowDoc", handleFound("blog"));
        api.on("ZarnikHandleMeta", list);
        TempDir dir;
        const std::string path =
            dir.write("x.velflow.json", exportWith(R"({"slug":"blog","accept_files":true})", kExportFlow));
        auto r = runZarnik(saveArgs(api, {path}));
        // Status 1, with no patch and no draft sent after the failed match.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "✗ handle blog disappeared between the flow lookup and the metadata update\n");
        EXPECT_EQ(operations(api), (std::vector<std::string>{"ZarnikFlowDoc", "ZarnikHandleMeta"}));
    }
}

TEST(Save, BundleOfThreeFlowsSavesEachInFileOrder) {
    // a: a new handle; b: an existing handle, nothing to patch; c: an existing handle with metadata.
    const std::string flowA = "{\"nodes\":[],\"edges\":[],\"version\":2}";
    const std::string flowB = "{ \"version\" : 2 ,\"nodes\":[{\"id\":\"n\",\"type\":\"t\"}]}";
    const std::string flowC = "{\n\t\"version\": 2,\n\t\"nodes\": [],\n\t\"note\": \"\\u003c\\/x>\"\n}";
    const std::string bundle =
        "{\"format\":\"velmora-flows\",\"flows\":[" + exportWith(R"({"slug":"a","name":"Alpha"})", flowA) + ",\n" +
        exportWith(R"({"slug":"b","accept_files":null})", flowB) + ",\n" +
        exportWith(R"({"slug":"c","on_get_mode":"render"})", flowC) + "]}";
    FakePlatform api;
    // Only a is missing on the server. b and c are found and skip the create.
    api.on("ZarnikFlowDoc", [](const RecordedRequest& r) {
        return r.variables["slug"] == "a" ? Reply{.body = kNoHandle}
                                          : Reply{.body = handleFound(r.variables["slug"].get<std::string>())};
    });
    api.on("ZarnikCreateFlow", kCreated);
    // b's only metadata member is null, so b sends no list request and the entry for id 1 goes
    // unused. c's patch copies on_get_params ["q"] from this list.
    api.on("ZarnikHandleMeta", R"({"data":{"flows":[{"id":"1","slug":"b"},{"id":"2","slug":"c","on_get_params":["q"]}]}})");
    api.on("ZarnikUpdateHandle", kPatched);
    api.on("ZarnikSaveFlowDoc", kSaved);
    TempDir dir;
    const std::string path = dir.write("site.json", bundle);

    auto r = runZarnik(saveArgs(api, {path}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Each entry's lines come in file order, and a single summary with a <slug> placeholder
    // replaces the per-flow hint.
    EXPECT_EQ(r.out,
              "✓ handle created: a\n"
              "✓ flow saved (DRAFT): a\n"
              "✓ flow saved (DRAFT): b\n"
              "✓ handle metadata updated: c\n"
              "✓ flow saved (DRAFT): c\n"
              "\n"
              "3 flows saved (DRAFT) \u2014 publish each when ready: zarnik publish <slug> --url \u2026 --key \u2026\n");
    auto reqs = api.requests();
    ASSERT_EQ(operations(api),
              (std::vector<std::string>{"ZarnikFlowDoc", "ZarnikCreateFlow", "ZarnikSaveFlowDoc", "ZarnikFlowDoc",
                                        "ZarnikSaveFlowDoc", "ZarnikFlowDoc", "ZarnikHandleMeta",
                                        "ZarnikUpdateHandle", "ZarnikSaveFlowDoc"}));
    expectVariables(reqs[0], R"({"slug":"a"})");
    expectVariables(reqs[1], R"({"slug":"a","name":"Alpha","file_mode":"auto"})");
    expectVariables(reqs[2], R"({"slug":"a","flow":)" + base::json::encode(flowA) + "}");
    expectVariables(reqs[3], R"({"slug":"b"})");
    expectVariables(reqs[4], R"({"slug":"b","flow":)" + base::json::encode(flowB) + "}");
    expectVariables(reqs[5], R"({"slug":"c"})");
    // reqs[6] is c's list request, so c's patch is reqs[7].
    expectVariables(reqs[7], R"({"id":"2","on_get_mode":"render","on_get_params":["q"]})");
    expectVariables(reqs[8], R"({"slug":"c","flow":)" + base::json::encode(flowC) + "}");
    EXPECT_EQ(reqs[8].variables["flow"], flowC);
}

// Usage, identity and key errors: status 2 and nothing sent.
TEST(Save, RefusalsSendNoRequest) {
    const std::string anon = exportWith("", kExportFlow);
    // Entry 1 of this bundle is valid, yet entry 2's missing slug refuses the whole bundle before
    // any request.
    const std::string bundle2 = "{\"format\":\"velmora-flows\",\"flows\":[" + exportWith(R"({"slug":"a"})", "{}") +
                                "," + exportWith(R"({"name":"no slug"})", "{}") + "]}";
    // Its third entry has an empty slug, which counts the same as none.
    const std::string bundle3 = "{\"format\":\"velmora-flows\",\"flows\":[" + exportWith(R"({"slug":"a"})", "{}") +
                                "," + exportWith(R"({"slug":"b"})", "{}") + "," +
                                exportWith(R"({"slug":""})", "{}") + "]}";
    // A one-entry bundle with no slug gets the same message as a single export.
    const std::string bundle1 = "{\"format\":\"velmora-flows\",\"flows\":[" + exportWith("", "{}") + "]}";
    const std::string bundleTwo = "{\"format\":\"velmora-flows\",\"flows\":[" + exportWith(R"({"slug":"a"})", "{}") +
                                  "," + exportWith(R"({"slug":"b"})", "{}") + "]}";
    const std::string usage =
        "usage: zarnik save <flow.json | bundle.json | -> --url <graphql> --key <vmr_\u2026> [--slug <s>]  "
        "('-' reads the flow JSON from stdin)\n";
    const std::string noIdentity =
        "✗ no handle identity: a bare flow document needs --slug (or use a .velflow.json export)\n";
    // A case's file is written to f.json in a directory of its own; "F" in its command line
    // stands for that path.
    std::deque<TempDir> dirs;
    // file = "" means no file is written and "F" is replaced by "". Every case expects status 2.
    const auto refused = [&dirs](std::string label, const std::string& file, const std::vector<std::string>& args,
                                 std::string err, Appended appended = Appended::UrlAndKey) {
        // A deque never moves existing elements on emplace_back, so each TempDir and its file stay
        // in place until runCommandCases runs.
        const std::string path = file.empty() ? "" : dirs.emplace_back().write("f.json", file);
        std::vector<std::string> line{"save"};
        for (const auto& a : args) line.push_back(a == "F" ? path : a);
        return CommandCase{.label = std::move(label), .args = std::move(line), .status = 2, .err = std::move(err),
                           .appended = appended};
    };
    // Checks only the start of stderr. The case's own err is left empty.
    const auto usageStart = [](CommandCase c) {
        c.errStart = "usage: zarnik save ";
        return c;
    };
    const CommandCase cases[] = {
        refused("bare document without --slug", kBareDoc, {"F"}, noIdentity),
        refused("bare document with an empty --slug", kBareDoc, {"F", "--slug="}, noIdentity),
        refused("export without a handle", anon, {"F"}, noIdentity),
        refused("one-entry bundle without a slug", bundle1, {"F"}, noIdentity),
        refused("bundle entry #2 without a slug", bundle2, {"F"},
                "✗ flow #2 carries no handle.slug \u2014 every bundle entry needs its own identity\n"),
        refused("bundle entry #3 with an empty slug", bundle3, {"F"},
                "✗ flow #3 carries no handle.slug \u2014 every bundle entry needs its own identity\n"),
        refused("bundle with --slug", bundle3, {"F", "--slug", "x"},
                "✗ --slug is not valid for a multi-flow bundle: every entry carries its own handle.slug\n"),
        refused("two-entry bundle with --slug", bundleTwo, {"F", "--slug", "x"},
                "✗ --slug is not valid for a multi-flow bundle: every entry carries its own handle.slug\n"),
        refused("no positional", "", {}, usage),
        // The usage line's text is checked once above; FrameRules.EveryDeclaredLeaf checks it for every count.
        usageStart(refused("two positionals", kBareDoc, {"F", "F", "--slug", "x"}, "")),
        refused("no key", kBareDoc, {"F", "--slug", "x"}, "zarnik save: --key is required (or export VELMORA_APIKEY)\n",
                Appended::Url),
    };
    runCommandCases(cases);
}

TEST(Save, FlagErrorsAndUnreadableInputSendNoRequest) {
    FakePlatform api;
    TempDir dir;
    const std::string path = dir.write("f.json", kBareDoc);

    // An unknown flag, a bad flag value and --slug with no value all end in status 2 before any
    // file or server work.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"save", path, "--nope", "--url", api.url(), "--key", "k"},
             {"save", path, "--timeout", "soon", "--url", api.url(), "--key", "k"},
             {"save", path, "--slug"}}) {
        auto r = runZarnik(args);
        EXPECT_EQ(r.status, 2) << args[2];
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
    }

    // An unreadable file is status 1, not 2, and the message names the path.
    const std::string missing = dir.path() + "/missing.json";
    auto r = runZarnik(saveArgs(api, {missing, "--slug", "x"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("✗ ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;

    // Valid JSON that is none of the three forms is refused with status 1 and no request.
    const std::string neither = dir.write("n.json", R"({"a":1})");
    r = runZarnik(saveArgs(api, {neither, "--slug", "x"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "✗ " + neither +
                         ": neither a .velflow.json export (format \"velmora-flow\"), a site bundle "
                         "(\"velmora-flows\"), nor a bare flow document\n");
    EXPECT_TRUE(api.requests().empty());
}

// A failure at any step: one line on stderr, status 1, and no request after it.
TEST(Save, FailureOfEachStepEndsTheRun) {
    const std::string withMeta = exportWith(R"({"slug":"blog","enabled_cors":true})", kExportFlow);
    const std::string noMeta = exportWith(R"({"slug":"blog"})", kExportFlow);
    // The cause reported when a reply has null or missing data.
    const std::string emptyDataCause = std::string("the reply carried no data");
    struct Case {
        std::string name;
        std::string file;
        std::vector<std::pair<std::string, Reply>> replies;
        std::vector<std::string> ops;  // the requests sent, in order
        std::string out;
        std::string err;
    };
    const std::string created = "✓ handle created: blog\n";
    // Each case cuts the run at one step. out holds only lines printed before the failure, such as
    // the create line when the draft save fails. Messages name the step and the slug. An HTTP body
    // is trimmed, so "  oops \n" shows as oops, and a list decode error names flows.id without an
    // index.
    const Case cases[] = {
        {"lookup", noMeta, {{"ZarnikFlowDoc", Reply{.body = kBoom}}}, {"ZarnikFlowDoc"}, "",
         "✗ look up handle blog: GraphQL error: boom \u2014 code: E1\n"},
        {"lookup HTTP status", noMeta, {{"ZarnikFlowDoc", Reply{.status = 503, .body = R"({"error":"down"})"}}},
         {"ZarnikFlowDoc"}, "", "✗ look up handle blog: HTTP 503: down\n"},
        {"lookup reply without data", noMeta, {{"ZarnikFlowDoc", Reply{.body = R"({"data":null})"}}},
         {"ZarnikFlowDoc"}, "", "✗ decode handle lookup: " + emptyDataCause + "\n"},
        {"lookup reply of the wrong shape", noMeta,
         {{"ZarnikFlowDoc", Reply{.body = R"({"data":{"flowDoc":"blog"}})"}}}, {"ZarnikFlowDoc"}, "",
         "✗ decode handle lookup: flowDoc: cannot decode string as object\n"},
        {"create", noMeta, {{"ZarnikFlowDoc", Reply{.body = kNoHandle}}, {"ZarnikCreateFlow", Reply{.body = kBoom}}},
         {"ZarnikFlowDoc", "ZarnikCreateFlow"}, "", "✗ create handle blog: GraphQL error: boom \u2014 code: E1\n"},
        {"handle list", withMeta,
         {{"ZarnikFlowDoc", Reply{.body = handleFound("blog")}}, {"ZarnikHandleMeta", Reply{.body = kBoom}}},
         {"ZarnikFlowDoc", "ZarnikHandleMeta"}, "",
         "✗ look up handle id for blog: GraphQL error: boom \u2014 code: E1\n"},
        {"handle list of the wrong shape", withMeta,
         {{"ZarnikFlowDoc", Reply{.body = handleFound("blog")}},
          {"ZarnikHandleMeta", Reply{.body = R"({"data":{"flows":[{"id":7,"slug":"blog"}]}})"}}},
         {"ZarnikFlowDoc", "ZarnikHandleMeta"}, "",
         "✗ decode handle list: flows.id: cannot decode number 7 as string\n"},
        {"patch", withMeta,
         {{"ZarnikFlowDoc", Reply{.body = handleFound("blog")}},
          {"ZarnikHandleMeta", Reply{.body = R"({"data":{"flows":[{"id":"7","slug":"blog"}]}})"}},
          {"ZarnikUpdateHandle", Reply{.body = kBoom}}},
         {"ZarnikFlowDoc", "ZarnikHandleMeta", "ZarnikUpdateHandle"}, "",
         "✗ update handle metadata blog: GraphQL error: boom \u2014 code: E1\n"},
        {"draft save", noMeta,
         {{"ZarnikFlowDoc", Reply{.body = kNoHandle}}, {"ZarnikCreateFlow", Reply{.body = kCreated}},
          {"ZarnikSaveFlowDoc", Reply{.body = kBoom}}},
         {"ZarnikFlowDoc", "ZarnikCreateFlow", "ZarnikSaveFlowDoc"}, created,
         "✗ save flow blog: GraphQL error: boom \u2014 code: E1\n"},
        {"draft save HTTP status", noMeta,
         {{"ZarnikFlowDoc", Reply{.body = handleFound("blog")}},
          {"ZarnikSaveFlowDoc", Reply{.status = 500, .body = "  oops \n"}}},
         {"ZarnikFlowDoc", "ZarnikSaveFlowDoc"}, "", "✗ save flow blog: HTTP 500: oops\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api;
        for (const auto& [op, reply] : c.replies) api.on(op, reply);
        TempDir dir;
        // Every case reads the same file name, whose content decides whether the metadata path
        // runs.
        const std::string path = dir.write("x.velflow.json", c.file);
        auto r = runZarnik(saveArgs(api, {path}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        // No operation is sent after the failing one.
        EXPECT_EQ(operations(api), c.ops);
    }
}

// A create, patch or draft save is done only when its reply carries the result object:
// without data, with the member absent, null or of another kind, the write is not
// reported as done.
TEST(Save, AWriteWithoutItsResultObjectFails) {
    const std::string withMeta = exportWith(R"({"slug":"blog","enabled_cors":true})", kExportFlow);
    const std::string noMeta = exportWith(R"({"slug":"blog"})", kExportFlow);
    const std::string meta = R"({"data":{"flows":[{"id":"7","slug":"blog"}]}})";
    struct Step {
        std::string name, file, member, prefix, out;
        std::vector<std::pair<std::string, std::string>> before;  // replies up to the write
        std::string op;
    };
    // out is empty for every step, even create: when the create reply lacks its result, the
    // created line is never printed.
    const Step steps[] = {
        {"create", noMeta, "createFlow", "decode handle create result", "", {{"ZarnikFlowDoc", kNoHandle}},
         "ZarnikCreateFlow"},
        {"patch", withMeta, "updateFlow", "decode handle update result", "",
         {{"ZarnikFlowDoc", handleFound("blog")}, {"ZarnikHandleMeta", meta}}, "ZarnikUpdateHandle"},
        {"draft save", noMeta, "saveFlowDoc", "decode save result", "",
         {{"ZarnikFlowDoc", handleFound("blog")}}, "ZarnikSaveFlowDoc"},
    };
    for (const Step& step : steps) {
        const std::string m = step.member;
        // A null data member and a reply with no data member give the same cause. A missing or
        // null result member gives "no result", and a string or array in its place gives a decode
        // error naming the member.
        const std::pair<std::string, std::string> replies[] = {
            {R"({"data":null})", "the reply carried no data"},
            {R"({})", "the reply carried no data"},
            {R"({"data":{}})", m + ": the reply carried no result"},
            {R"({"data":{")" + m + R"(":null}})", m + ": the reply carried no result"},
            {R"({"data":{")" + m + R"(":"x"}})", m + ": cannot decode string as object"},
            {R"({"data":{")" + m + R"(":[]}})", m + ": cannot decode array as object"},
        };
        for (const auto& [body, cause] : replies) {
            SCOPED_TRACE(step.name + " " + body);
            FakePlatform api;
            std::vector<std::string> ops;
            for (const auto& [op, reply] : step.before) {
                api.on(op, reply);
                ops.push_back(op);
            }
            // Only the step's own write gets the bad body. The replies before it lead the command
            // up to that write.
            api.on(step.op, body);
            ops.push_back(step.op);
            TempDir dir;
            auto r = runZarnik(saveArgs(api, {dir.write("x.velflow.json", step.file)}));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, step.out);
            EXPECT_EQ(r.err, "✗ " + step.prefix + ": " + cause + "\n");
            EXPECT_EQ(operations(api), ops);
        }
    }
}

TEST(Save, BundleStopsAtTheFirstFailedEntry) {
    const std::string bundle = "{\"format\":\"velmora-flows\",\"flows\":[" + exportWith(R"({"slug":"a"})", "{}") +
                               "," + exportWith(R"({"slug":"b"})", "{}") + "," +
                               exportWith(R"({"slug":"c"})", "{}") + "]}";
    FakePlatform api;
    // Every slug is found, so each entry is only looked up and then saved.
    api.on("ZarnikFlowDoc", [](const RecordedRequest& r) {
        return Reply{.body = handleFound(r.variables["slug"].get<std::string>())};
    });
    api.on("ZarnikSaveFlowDoc", [](const RecordedRequest& r) {
        // The save for b fails, and a and c succeed if reached.
        return r.variables["slug"] == "b" ? Reply{.body = kBoom} : Reply{.body = kSaved};
    });
    TempDir dir;
    auto r = runZarnik(saveArgs(api, {dir.write("site.json", bundle)}));
    EXPECT_EQ(r.status, 1);
    // a's line stays on stdout. No summary appears, and c is never looked up.
    EXPECT_EQ(r.out, "✓ flow saved (DRAFT): a\n");
    EXPECT_EQ(r.err, "✗ save flow b: GraphQL error: boom \u2014 code: E1\n");
    auto reqs = api.requests();
    ASSERT_EQ(operations(api),
              (std::vector<std::string>{"ZarnikFlowDoc", "ZarnikSaveFlowDoc", "ZarnikFlowDoc", "ZarnikSaveFlowDoc"}));
    EXPECT_EQ(reqs[2].variables["slug"], "b");
}

}  // namespace
}  // namespace zarnik::cli::flowstest
