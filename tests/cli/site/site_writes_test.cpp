// A write of the site commands reports success only when its reply says the write
// happened: a null or absent result, a reply without data and a result that says "not
// done" each fail the command, and nothing after the failed write is sent.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/cases.h"
#include "support/cli_harness.h"

namespace zarnik::cli::site {
namespace {

using zarnik::testing::CommandCase;
using zarnik::testing::RunOptions;
using zarnik::testing::withStdin;

// A reply carrying `member`'s result.
std::string written(std::string_view member) { return R"({"data":{")" + std::string(member) + R"(":{"status":"ok"}}})"; }

// Availability reply saying the name is free. It is queued ahead of SetSubdomain so that the
// subdomain --set case gets past its check and reaches the claim.
const std::string kFreeName = R"({"data":{"siteSubdomainAvailable":{"available":true,"reason":""}}})";

// One write, and what the command prints around its failure.
struct Write {
    // Prefix of each generated case label; hostileReplies appends the reply kind, giving for
    // example "route publish, false".
    std::string label;
    // Command-line words of the command under test, copied unchanged into each of the five
    // generated cases.
    std::vector<std::string> args;
    // Carries the stdin text for the writes given "-" as their source, and stays default for
    // commands that read no input.
    RunOptions options;
    // The replies to the requests sent before the write, in order; the first one names the
    // operation whose variables are checked.
    std::vector<std::pair<std::string, std::string>> before;
    // Operation name the hostile reply is queued under. It follows every entry of before, so the
    // failing write is the last distinct request the command sends.
    std::string operation;  // the write
    // JSON member of data that the hostile replies fill with null, false or an empty list.
    std::string member;     // its result member
    // Compared against the variables of the first request only. For a write with before entries it
    // therefore checks the earlier request, for example the availability check's {"name":"acme"}
    // for subdomain --set.
    std::string variables;  // of the first request
    // Stdout expected in full even though the command fails: only the earlier steps' success
    // lines, such as "✓ drafted route /a\n", and empty when the write is the first request.
    std::string out;        // printed before the write failed
    // Text placed before and after the cause to form the whole stderr; the file writes end with a
    // blank line and a failed-count summary.
    std::string errBefore, errAfter;  // around the cause on the failure line
    // hostileReplies appends " (server answered false)" or " (server answered an empty list)" to
    // this text, so it carries no trailing punctuation.
    std::string notDone;    // the cause when the result says the write did not happen, before its answer
    // The cause of a reply without data: the typed call's text, or the upload judge's.
    std::string noData = "decode: the reply carried no data";
    // With the default of 1 the write is the only request. The --publish variants whose first
    // write fails stay at 1, which shows that their publish step is never sent.
    std::size_t requests = 1;  // sent in all (a publish tries twice)
};

// Each write answered with a null result, no data, an empty reply, false and an empty list
// (no row for the item sent).
std::vector<CommandCase> hostileReplies(const std::vector<Write>& writes) {
    // Five cases per write, in the order of the replies table, so N writes yield 5N cases.
    std::vector<CommandCase> cases;
    for (const Write& w : writes) {
        // Each hostile body is spliced with the write's member. "data null" and "empty reply" have
        // no data member at all, so they share the noData cause.
        const std::pair<std::string, std::string> replies[] = {
            {"null result", R"({"data":{")" + w.member + R"(":null}})"},
            {"data null", R"({"data":null})"},
            {"empty reply", R"({})"},
            {"false", R"({"data":{")" + w.member + R"(":false}})"},
            {"empty list", R"({"data":{")" + w.member + R"(":[]}})"},
        };
        for (const auto& [kind, reply] : replies) {
            // Cause chosen per kind. For member "saveSiteRoute", "null result" gives "decode:
            // saveSiteRoute: the reply carried no result". For route save object, "false" gives
            // "route /a was not drafted (server answered false)". The two remaining kinds fall
            // through to noData.
            const std::string cause = kind == "null result"  ? "decode: " + w.member + ": the reply carried no result"
                                      : kind == "false"      ? w.notDone + " (server answered false)"
                                      : kind == "empty list" ? w.notDone + " (server answered an empty list)"
                                                             : w.noData;
            // Every hostile reply must fail the command with status 1, the stdout the earlier
            // steps printed and the full stderr line. The requests count is pinned, so any request
            // sent after the failed write would break the count.
            CommandCase c{.label = w.label + ", " + kind,
                          .args = w.args,
                          .status = 1,
                          .out = w.out,
                          .err = w.errBefore + cause + w.errAfter,
                          .variables = w.variables,
                          .options = w.options,
                          .requests = w.requests};
            // The before replies are copied and the hostile write is appended, keeping the order
            // in which the command sends its requests.
            std::vector<std::pair<std::string, std::string>> queue = w.before;
            queue.emplace_back(w.operation, reply);
            // The first queued pair becomes the case's primary operation and reply, and the rest
            // go to replies. For subdomain --set, SubdomainAvailable is primary and SetSubdomain
            // with the hostile body is the single extra reply; a write with no before entries
            // leaves replies empty.
            c.operation = queue.front().first;
            c.reply = queue.front().second;
            c.replies.assign(queue.begin() + 1, queue.end());
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

// Eighteen writes, each met by the five hostile replies, give 90 cases in all.
TEST(SiteWrites, NoSuccessWithoutAResultThatSaysDone) {
    // Query entry fed on stdin; the expected variables show it sent with memberOnly false added.
    const std::string hero = R"({"name":"hero","query":"{ a }"})";
    // Writes with before entries succeed at earlier steps and fail at a later one, so their out
    // keeps the earlier success line. Their request counts are the earlier steps plus, for a route
    // publish, its one retry: 3 for route save --publish is save, publish, publish.
    const std::vector<Write> writes = {
        {.label = "route save object",
         .args = {"route", "save", "-"},
         .options = withStdin(R"({"path":"/a"})"),
         .operation = "SaveSiteRoute",
         .member = "saveSiteRoute",
         .variables = R"({"draft":true,"originalPath":"/a","route":{"path":"/a"}})",
         .errBefore = "✗ ",
         .errAfter = "\n",
         .notDone = "route /a was not drafted"},
        {.label = "route save array",
         .args = {"route", "save", "-", "--publish"},
         .options = withStdin(R"([{"path":"/a"},{"path":"/b"}])"),
         .operation = "SaveSiteRoutes",
         .member = "saveSiteRoutes",
         .variables = R"({"draft":true,"routes":[{"path":"/a"},{"path":"/b"}]})",
         .errBefore = "✗ ",
         .errAfter = "\n",
         .notDone = "the route array was not drafted"},
        // A publish that does not say it happened is a failed attempt: the one retry follows.
        {.label = "route publish",
         .args = {"route", "publish", "/a"},
         .operation = "PublishSiteRoute",
         .member = "publishSiteRoute",
         .variables = R"({"path":"/a"})",
         .errBefore = "✗ ",
         .errAfter = "\n",
         .notDone = "route /a was not published",
         .requests = 2},
        {.label = "route save --publish",
         .args = {"route", "save", "-", "--publish"},
         .options = withStdin(R"({"path":"/a"})"),
         .before = {{"SaveSiteRoute", written("saveSiteRoute")}},
         .operation = "PublishSiteRoute",
         .member = "publishSiteRoute",
         .variables = R"({"draft":true,"originalPath":"/a","route":{"path":"/a"}})",
         .out = "✓ drafted route /a\n",
         .errBefore = "✗ publish /a: ",
         .errAfter = "\n",
         .notDone = "route /a was not published",
         .requests = 3},
        {.label = "route delete",
         .args = {"route", "delete", "/a", "--publish"},
         .operation = "DeleteSiteRoute",
         .member = "deleteSiteRoute",
         .variables = R"({"draft":true,"path":"/a"})",
         .errBefore = "✗ ",
         .errAfter = "\n",
         .notDone = "the deletion of /a was not drafted"},
        {.label = "route delete --publish",
         .args = {"route", "delete", "/a", "--publish"},
         .before = {{"DeleteSiteRoute", written("deleteSiteRoute")}},
         .operation = "PublishSiteRoute",
         .member = "publishSiteRoute",
         .variables = R"({"draft":true,"path":"/a"})",
         .out = "✓ drafted deletion of /a\n",
         .errBefore = "✗ publish: ",
         .errAfter = "\n",
         .notDone = "route /a was not published",
         .requests = 3},
        {.label = "preview --revoke",
         .args = {"preview", "--revoke"},
         .operation = "RevokePreviewShare",
         .member = "revokeSitePreviewShare",
         .variables = "null",
         .errBefore = "✗ revoke: ",
         .errAfter = "\n",
         .notDone = "the preview link was not revoked"},
        {.label = "subdomain --set",
         .args = {"subdomain", "acme", "--set"},
         .before = {{"SubdomainAvailable", kFreeName}},
         .operation = "SetSubdomain",
         .member = "setSiteSubdomain",
         .variables = R"({"name":"acme"})",
         .out = "✓ acme is available\n",
         .errBefore = "✗ set: ",
         .errAfter = "\n",
         .notDone = "subdomain acme was not claimed",
         .requests = 2},
        {.label = "query save",
         .args = {"query", "save", "-", "--publish"},
         .options = withStdin(hero),
         .operation = "SaveSiteQuery",
         .member = "saveSiteQuery",
         .variables = R"({"draft":true,"entry":{"name":"hero","query":"{ a }","memberOnly":false}})",
         .errBefore = "✗ ",
         .errAfter = "\n",
         .notDone = "query hero was not drafted"},
        {.label = "query save --publish",
         .args = {"query", "save", "-", "--publish"},
         .options = withStdin(hero),
         .before = {{"SaveSiteQuery", written("saveSiteQuery")}},
         .operation = "PublishSiteQuery",
         .member = "publishSiteQuery",
         .variables = R"({"draft":true,"entry":{"name":"hero","query":"{ a }","memberOnly":false}})",
         .errBefore = "✗ staged as a draft, publish failed: ",
         .errAfter = "\n",
         .notDone = "query hero was not published",
         .requests = 2},
        {.label = "query publish",
         .args = {"query", "publish", "hero"},
         .operation = "PublishSiteQuery",
         .member = "publishSiteQuery",
         .variables = R"({"name":"hero"})",
         .errBefore = "✗ ",
         .errAfter = "\n",
         .notDone = "query hero was not published"},
        {.label = "query delete",
         .args = {"query", "delete", "hero", "--publish"},
         .operation = "DeleteSiteQuery",
         .member = "deleteSiteQuery",
         .variables = R"({"name":"hero"})",
         .errBefore = "✗ ",
         .errAfter = "\n",
         .notDone = "the deletion of query hero was not drafted"},
        {.label = "query delete --publish",
         .args = {"query", "delete", "hero", "--publish"},
         .before = {{"DeleteSiteQuery", written("deleteSiteQuery")}},
         .operation = "PublishSiteQuery",
         .member = "publishSiteQuery",
         .variables = R"({"name":"hero"})",
         .out = "✓ drafted deletion (tombstone) of query hero\n",
         .errBefore = "✗ publish: ",
         .errAfter = "\n",
         .notDone = "query hero was not published",
         .requests = 2},
        // The site-file writes read a reply without data as their judge words it.
        {.label = "files push upload",
         .args = {"files", "push", "-", "--path", "a.css", "--force", "--publish"},
         .options = withStdin("a{}"),
         .operation = "UploadSiteStatic",
         .member = "uploadSiteStatic",
         .variables = R"({"draft":true,"file":null,"path":"a.css"})",
         .errBefore = "✗ - → a.css (static): ",
         .errAfter = "\n\n1/1 file(s) failed\n",
         .notDone = "a.css was not uploaded",
         .noData = "response carried no data"},
        {.label = "files push publish",
         .args = {"files", "push", "-", "--path", "p/a.liquid", "--force", "--publish"},
         .options = withStdin("hi"),
         .before = {{"UploadSiteTemplate", written("uploadSiteTemplate")}},
         .operation = "PublishSiteTemplate",
         .member = "publishSiteTemplate",
         .variables = R"({"draft":true,"file":null,"path":"p/a.liquid"})",
         .errBefore = "✗ - → p/a.liquid: publish: ",
         .errAfter = "\n\n1/1 file(s) failed\n",
         .notDone = "p/a.liquid was not published",
         .noData = "response carried no data",
         .requests = 2},
        {.label = "files delete draft copy",
         .args = {"files", "delete", "a.css", "--publish"},
         .operation = "DeleteSiteStaticFile",
         .member = "deleteSiteStatic",
         .variables = R"({"draft":true,"path":"a.css"})",
         .errBefore = "✗ static a.css (draft copy): ",
         .errAfter = "\n",
         .notDone = "the draft copy was not deleted",
         .noData = "response carried no data"},
        {.label = "files delete live copy",
         .args = {"files", "delete", "a.liquid", "--publish"},
         .before = {{"DeleteSiteTemplateFile", written("deleteSiteTemplate")}},
         .operation = "DeleteSiteTemplateFile",
         .member = "deleteSiteTemplate",
         .variables = R"({"draft":true,"path":"a.liquid"})",
         .out = "✓ deleted template a.liquid (draft copy)\n",
         .errBefore = "✗ template a.liquid (live copy): ",
         .errAfter = "\n",
         .notDone = "the live copy was not deleted",
         .noData = "response carried no data",
         .requests = 2},
        {.label = "files edit",
         .args = {"files", "edit", "a.liquid", "--old", "hi", "--new", "yo"},
         .before = {{"SiteTemplateContent", R"({"data":{"siteTemplate":"hi"}})"}},
         .operation = "UploadSiteTemplate",
         .member = "uploadSiteTemplate",
         .variables = R"({"draft":true,"path":"a.liquid"})",
         .errBefore = "✗ upload: ",
         .errAfter = "\n",
         .notDone = "a.liquid was not uploaded",
         .noData = "response carried no data",
         .requests = 2},
    };
    // Expanded here so that every write meets every hostile kind; adding a Write adds five cases.
    const std::vector<CommandCase> cases = hostileReplies(writes);
    zarnik::testing::runCommandCases(cases);
}

// A list result holds one result per row: a null among them, or a list shorter than the
// rows sent, leaves a row the reply does not account for, and a row answered "not done"
// fails the whole write.
TEST(SiteWrites, AListResultAccountsForEveryRow) {
    // Two rows on stdin, so a complete list result needs two entries.
    const RunOptions two = withStdin(R"([{"path":"/a"},{"path":"/b"}])");
    // Both rows go out in a single SaveSiteRoutes request, marked as a draft.
    const std::string vars = R"({"draft":true,"routes":[{"path":"/a"},{"path":"/b"}]})";
    // A null at index 1 is reported by position as saveSiteRoutes[1]. A row with ok false and a
    // one-entry list for two rows both get the "not drafted (server answered false)" wording. Two
    // ok rows succeed, and without --publish the command prints the count and a drafted-only hint.
    // A deletion whose result has status ok but deleted false still fails.
    const CommandCase cases[] = {
        {.label = "a null row",
         .args = {"route", "save", "-", "--publish"},
         .operation = "SaveSiteRoutes",
         .reply = R"({"data":{"saveSiteRoutes":[{"status":"ok"},null]}})",
         .status = 1,
         .err = "✗ decode: saveSiteRoutes[1]: the reply carried no result\n",
         .variables = vars,
         .options = two,
         .requests = 1},
        {.label = "a row not done",
         .args = {"route", "save", "-", "--publish"},
         .operation = "SaveSiteRoutes",
         .reply = R"({"data":{"saveSiteRoutes":[{"ok":false},{"ok":true}]}})",
         .status = 1,
         .err = "✗ the route array was not drafted (server answered false)\n",
         .variables = vars,
         .options = two,
         .requests = 1},
        {.label = "a row short",
         .args = {"route", "save", "-", "--publish"},
         .operation = "SaveSiteRoutes",
         .reply = R"({"data":{"saveSiteRoutes":[{"status":"ok"}]}})",
         .status = 1,
         .err = "✗ the route array was not drafted (server answered false)\n",
         .variables = vars,
         .options = two,
         .requests = 1},
        {.label = "every row done",
         .args = {"route", "save", "-"},
         .operation = "SaveSiteRoutes",
         .reply = R"({"data":{"saveSiteRoutes":[{"status":"ok"},{"status":"ok"}]}})",
         .status = 0,
         .out = "✓ drafted 2 route(s)\ndrafted only — publish with: zarnik route publish <path>\n",
         .variables = vars,
         .options = two,
         .requests = 1},
        {.label = "a deletion answered deleted false",
         .args = {"files", "delete", "a.css"},
         .operation = "DeleteSiteStaticFile",
         .reply = R"({"data":{"deleteSiteStatic":{"status":"ok","deleted":false}}})",
         .status = 1,
         .err = "✗ static a.css (draft copy): the draft copy was not deleted (server answered false)\n",
         .variables = R"({"draft":true,"path":"a.css"})",
         .requests = 1},
    };
    zarnik::testing::runCommandCases(cases);
}

// A publish whose first reply says nothing is tried once more; a second reply that says
// the path went live is a success.
TEST(SiteWrites, ARoutePublishWithoutAResultIsRetried) {
    // A null result followed by a written result ends in success after two requests. No data
    // followed by false fails with the second reply's cause, not the noData text of the first.
    const CommandCase cases[] = {
        {.label = "null, then published",
         .args = {"route", "publish", "/a"},
         .operation = "PublishSiteRoute",
         .reply = R"({"data":{"publishSiteRoute":null}})",
         .status = 0,
         .out = "✓ published route /a\n",
         .variables = R"({"path":"/a"})",
         .requests = 2,
         .replies = {{"PublishSiteRoute", written("publishSiteRoute")}}},
        {.label = "no data, then false",
         .args = {"route", "publish", "/a"},
         .operation = "PublishSiteRoute",
         .reply = R"({"data":null})",
         .status = 1,
         .err = "✗ route /a was not published (server answered false)\n",
         .variables = R"({"path":"/a"})",
         .requests = 2,
         .replies = {{"PublishSiteRoute", R"({"data":{"publishSiteRoute":false}})"}}},
    };
    zarnik::testing::runCommandCases(cases);
}

}  // namespace
}  // namespace zarnik::cli::site
