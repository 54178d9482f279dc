/*
 * Exercises every `zarnik webhook` subcommand against a FakePlatform that answers GraphQL
 * operations by name, checking exit status, stdout, stderr and the operation and variables each
 * command sends. Most tests are tables handed to runCommandCases; the paging, state and limit
 * tests loop by hand because each case needs its own replies or arguments. Exit 0 means done, 1
 * means the server's answer was not found or not the thing asked for, and 2 means the command line
 * was refused before any request. kRow and kBlock are a reply row and the text block the commands
 * are expected to print for it.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/json_value.h"
#include "support/cases.h"

namespace zarnik::cli::tenant {
namespace {

using zarnik::testing::CommandCase;
using zarnik::testing::FakePlatform;
using zarnik::testing::parsed;
using zarnik::testing::Reply;
using zarnik::testing::runCommandCases;
using zarnik::testing::runZarnik;
using zarnik::testing::withEndpoint;
namespace json = base::json;

// One webhook row as the server answers it. Its empty updated_at is why kBlock has a created line
// but no updated line, and tests that change the active state edit this text in place.
const char kRow[] =
    R"({"id":"w1","name":"CRM","url":"https://crm.example/hook","is_active":true,)"
    R"("event_types":["entity.created","entity.updated"],"entity_slugs":[],"created_at":"c","updated_at":""})";
// The text block printed for kRow: an empty entity_slugs list shows as "(all entities)", and the
// empty updated_at prints no line at all.
const std::string kBlock =
    "  id:       w1\n  name:     CRM\n  url:      https://crm.example/hook\n  active:   yes\n"
    "  events:   entity.created,entity.updated\n  entities: (all entities)\n  created:  c\n";
// Printed on stderr by the commands that mint a secret (create and rotate-secret); the tests below
// check that no other command prints it.
const char kSecretWarning[] =
    "⚠ the signing secret is shown ONCE — store it in the receiver now; `zarnik webhook rotate-secret` mints a new "
    "one\n";
// Shared by get, update and test when the server answers null for the id w9.
const char kNotFound[] = "✗ webhook \"w9\" not found (zarnik webhook list shows the ids)\n";

// The positional CommandCase fields read, in order: label, arguments, operation expected, reply,
// exit status, stdout, stderr and the request variables expected ("null" when the operation takes
// none).
TEST(WebhookList, Replies) {
    // Two rows: kRow in full, and a second with no event_types, which lists as "-", and two entity
    // slugs joined by commas.
    const std::string two = std::string(R"({"data":{"webhooks":[)") + kRow +
                            R"(,{"id":"w2","name":"B","url":"u","is_active":false,"entity_slugs":["post","page"]}]}})";
    // The cases cover text and --json output, a null list (shown as an empty array with count 0),
    // a GraphQL error that gets the single-tenant hint only when the unknown field is "webhooks",
    // a decode failure, a stray positional, and control characters from the server escaped so that
    // one row cannot print as two.
    runCommandCases(std::vector<CommandCase>{
        {"rows", {"webhook", "list"}, "Webhooks", two, 0,
         "✓ 2 webhook(s) — id  active  events  entities  url  name\n"
         "w1  yes  entity.created,entity.updated  (all entities)  https://crm.example/hook  CRM\n"
         "w2  no  -  post,page  u  B\n",
         "", "null"},
        {"none", {"webhook", "list"}, "Webhooks", R"({"data":{"webhooks":[]}})", 0, "no webhooks configured\n",
         "create one: zarnik webhook create --name <name> --hook https://<receiver>/hook --events "
         "entity.created,entity.updated --url … --key …\n",
         "null"},
        {"json", {"webhook", "list", "--json"}, "Webhooks",
         R"({"data":{"webhooks":[{"id":"w2","name":"B","url":"u","is_active":false,"updated_at":"x"}]}})", 0,
         "{\n  \"webhooks\": [\n    {\n      \"id\": \"w2\",\n      \"name\": \"B\",\n      \"url\": \"u\",\n"
         "      \"is_active\": false,\n      \"event_types\": null,\n      \"entity_slugs\": null,\n"
         "      \"updated_at\": \"x\"\n    }\n  ],\n  \"count\": 1\n}\n",
         "", "null"},
        {"json, none", {"webhook", "list", "--json"}, "Webhooks", R"({"data":{"webhooks":null}})", 0,
         "{\n  \"webhooks\": [],\n  \"count\": 0\n}\n", "", "null"},
        {"single-tenant server", {"webhook", "list"}, "Webhooks",
         R"({"errors":[{"message":"Cannot query field \"webhooks\" on type \"Query\"."}]})", 1, "",
         "✗ GraphQL error: Cannot query field \"webhooks\" on type \"Query\". — webhooks exist only in multi-tenant "
         "(SaaS) mode; a single-tenant CMS has no webhook API (its outbound hooks are the plugin pipeline)\n",
         "null"},
        {"other field unknown: no hint", {"webhook", "list"}, "Webhooks",
         R"({"errors":[{"message":"Cannot query field \"x\" on type \"Query\"."}]})", 1, "",
         "✗ GraphQL error: Cannot query field \"x\" on type \"Query\".\n", "null"},
        {"decode", {"webhook", "list"}, "Webhooks", R"({"data":{"webhooks":[{"is_active":"yes"}]}})", 1, "",
         "✗ decode: webhooks[0].is_active: cannot decode string as boolean\n", "null"},
        {"positional", {"webhook", "list", "x"}, "", "", 2, "", "usage: zarnik webhook list [--json] --url … --key …\n", ""},
        {"server text cannot forge a row", {"webhook", "list"}, "Webhooks",
         R"({"data":{"webhooks":[{"id":"w\tx","name":"A\nw9  yes  *  (all entities)  u  B","url":"u\r","is_active":true,"event_types":["*\n"]}]}})",
         0,
         "✓ 1 webhook(s) — id  active  events  entities  url  name\n"
         "w\\tx  yes  *\\n  (all entities)  u\\r  A\\nw9  yes  *  (all entities)  u  B\n",
         "", "null"},
    });
}

// A null webhook means not found and exits 1; a missing id is a usage error, so no operation is
// expected.
TEST(WebhookGet, Replies) {
    runCommandCases(std::vector<CommandCase>{
        {"found", {"webhook", "get", "w1"}, "Webhook", std::string(R"({"data":{"webhook":)") + kRow + "}}", 0,
         "webhook w1\n" + kBlock, "", R"({"id":"w1"})"},
        {"null", {"webhook", "get", "w9"}, "Webhook", R"({"data":{"webhook":null}})", 1, "", kNotFound, R"({"id":"w9"})"},
        {"no id", {"webhook", "get"}, "", "", 2, "", "usage: zarnik webhook get <id> [--json] --url … --key …\n", ""},
    });
}

// Values are sent as typed: the name keeps its blanks, while --events and --entities are split on
// commas with blank items dropped, so "entity.created, ,entity.updated" sends two event types.
// Misspelt events are warned about on stderr but still sent.
TEST(WebhookCreate, FlagRulesAndSecret) {
    // A full create answer: the row plus a non-empty secret.
    const std::string created = std::string(R"({"data":{"createWebhook":{"webhook":)") + kRow + R"(,"secret":"whsec_1"}}})";
    // The warning names the unknown types in the order given and lists the four the backend
    // accepts.
    const std::string unknownWarning =
        "⚠ unknown event type(s) entity.Created, page.published — the backend matches them verbatim: "
        "entity.created, entity.updated, entity.deleted, * (this subscription would never fire for the listed "
        "ones)\n";
    // The --json case shows updated_at left out because it is empty. An empty or all-blank secret,
    // or a missing or empty id, makes a create exit 1 with nothing on stdout.
    runCommandCases(std::vector<CommandCase>{
        {"created",
         {"webhook", "create", "--name", " CRM ", "--hook", "https://crm.example/hook", "--events", "entity.created, ,entity.updated"},
         "CreateWebhook", created, 0, "✓ webhook created\n" + kBlock + "  secret:   whsec_1\n", kSecretWarning,
         R"({"name":" CRM ","url":"https://crm.example/hook","event_types":["entity.created","entity.updated"]})"},
        {"entities sent when given",
         {"webhook", "create", "--name", "n", "--hook", "h", "--events", "*", "--entities", "post, page,"}, "CreateWebhook",
         created, 0, "✓ webhook created\n" + kBlock + "  secret:   whsec_1\n", kSecretWarning,
         R"({"name":"n","url":"h","event_types":["*"],"entity_slugs":["post","page"]})"},
        {"misspelt events warned and sent",
         {"webhook", "create", "--name", "n", "--hook", "h", "--events", "entity.Created,page.published", "--json"},
         "CreateWebhook", created, 0,
         "{\n  \"webhook\": {\n    \"id\": \"w1\",\n    \"name\": \"CRM\",\n    \"url\": \"https://crm.example/hook\",\n"
         "    \"is_active\": true,\n    \"event_types\": [\n      \"entity.created\",\n      \"entity.updated\"\n"
         "    ],\n    \"entity_slugs\": [],\n    \"created_at\": \"c\"\n  },\n  \"secret\": \"whsec_1\"\n}\n",
         unknownWarning, R"({"name":"n","url":"h","event_types":["entity.Created","page.published"]})"},
        {"name checked before events", {"webhook", "create", "--hook", "h"}, "", "", 2, "",
         "zarnik webhook create: --name and --hook are required\n", ""},
        {"blank hook", {"webhook", "create", "--name", "n", "--hook", "  ", "--events", "*"}, "", "", 2, "",
         "zarnik webhook create: --name and --hook are required\n", ""},
        {"no events", {"webhook", "create", "--name", "n", "--hook", "h", "--events", " , "}, "", "", 2, "",
         "zarnik webhook create: --events must name at least one event type (entity.created, entity.updated, "
         "entity.deleted, *)\n",
         ""},
        // A subscription answered without its secret is none a receiver can verify: not done,
        // and neither the row nor the warning of a secret is printed.
        {"an empty secret", {"webhook", "create", "--name", "CRM", "--hook", "h", "--events", "*", "--json"},
         "CreateWebhook", std::string(R"({"data":{"createWebhook":{"webhook":)") + kRow + R"(,"secret":""}}})", 1, "",
         "✗ webhook CRM was not created (server answered an empty secret)\n",
         R"({"name":"CRM","url":"h","event_types":["*"]})"},
        {"a secret of blanks", {"webhook", "create", "--name", "CRM", "--hook", "h", "--events", "*"}, "CreateWebhook",
         std::string(R"({"data":{"createWebhook":{"webhook":)") + kRow + R"(,"secret":"  "}}})", 1, "",
         "✗ webhook CRM was not created (server answered an empty secret)\n",
         R"({"name":"CRM","url":"h","event_types":["*"]})"},
        // Every other webhook command takes the id: a subscription answered without one is
        // none the user can reach.
        {"an empty id", {"webhook", "create", "--name", "CRM", "--hook", "h", "--events", "*", "--json"},
         "CreateWebhook",
         R"({"data":{"createWebhook":{"webhook":{"id":"","name":"CRM","url":"h","is_active":true},"secret":"whsec_1"}}})",
         1, "", "✗ webhook CRM was not created (server answered an empty id)\n",
         R"({"name":"CRM","url":"h","event_types":["*"]})"},
        {"no id", {"webhook", "create", "--name", "CRM", "--hook", "h", "--events", "*"}, "CreateWebhook",
         R"({"data":{"createWebhook":{"webhook":{"name":"CRM","url":"h","is_active":true},"secret":"whsec_1"}}})", 1, "",
         "✗ webhook CRM was not created (server answered an empty id)\n", R"({"name":"CRM","url":"h","event_types":["*"]})"},
        {"positional", {"webhook", "create", "x"}, "", "", 2, "",
         "usage: zarnik webhook create --name <n> --hook <url> --events a,b [--entities x,y] [--json] --url … --key …\n",
         ""},
    });
}

// With every flag valid but no --url or --key, the command reaches the key check, proving that
// check runs after the flag checks.
TEST(WebhookCreate, MissingKeyAfterFlagChecks) {
    auto r = runZarnik({"webhook", "create", "--name", "n", "--hook", "h", "--events", "*"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zarnik webhook create: --key is required (or export VELMORA_APIKEY)\n");
}

// Each entry pairs update flags with the is_active value the request must carry.
// "--inactive=false" means active, pairs that agree are accepted, and the last entry changes only
// the name, so is_active must not be sent.
TEST(WebhookUpdate, ActiveAndInactiveCombinations) {
    // The value is the JSON text expected in the variables: "true", "false", or nullptr when the
    // member must be absent.
    struct Flags {
        std::vector<std::string> args;
        const char* isActive;  // nullptr: not sent
    };
    const std::vector<Flags> combos = {
        {{"--active"}, "true"},
        {{"--active=false"}, "false"},
        {{"--inactive"}, "false"},
        {{"--inactive=false"}, "true"},
        {{"--active", "--inactive=false"}, "true"},
        {{"--active=false", "--inactive"}, "false"},
        {{"--active=false", "--inactive=false"}, "false"},
        {{"--name", "n"}, nullptr},
    };
    // A fresh FakePlatform per combination keeps each request list to exactly one request.
    for (const Flags& f : combos) {
        SCOPED_TRACE(::testing::PrintToString(f.args));
        // The subscription comes back in the state asked for.
        const bool inactive = f.isActive && std::string_view(f.isActive) == "false";
        // For an inactive answer the reply and the expected block are edited to match. The nullptr
        // check comes first so that a combination sending no state is never compared as text.
        std::string row = kRow;
        std::string block = kBlock;
        if (inactive) {
            // The length 16 is `"is_active":true`: the quoted key (11), the colon (1) and true
            // (4).
            row.replace(row.find(R"("is_active":true)"), 16, R"("is_active":false)");
            // The length 13 is "active:", three blanks and "yes", so the expected block reads
            // "active:   no".
            block.replace(block.find("active:   yes"), 13, "active:   no");
        }
        FakePlatform api;
        api.on("UpdateWebhook", std::string(R"({"data":{"updateWebhook":)") + row + "}}");
        std::vector<std::string> args = {"webhook", "update", "w1"};
        args.insert(args.end(), f.args.begin(), f.args.end());
        auto r = runZarnik(withEndpoint(api, args));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "✓ webhook updated\n" + block);
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), 1u);
        // Variables are compared as parsed JSON, so key order and spacing in the request do not
        // matter.
        const json::Value& vars = reqs[0].variables;
        if (f.isActive) {
            EXPECT_EQ(vars["is_active"], parsed(f.isActive));
        } else {
            // With no switch asked for, the request must leave is_active out rather than send the
            // current state.
            EXPECT_FALSE(vars.contains("is_active"));
        }
    }
}

// A switch is done only when the subscription comes back in the state asked for: the other
// state, or none at all, is not done (and --json prints no document).
TEST(WebhookUpdate, StateAnsweredOtherThanAsked) {
    // Builds an update reply from kRow with its `"is_active":true,` member (17 characters, comma
    // included) replaced by the given text; passing "" removes the member, which is how the "no
    // state" case is made.
    const auto reply = [](std::string_view state) {
        std::string row = kRow;
        row.replace(row.find(R"("is_active":true,)"), 17, state);
        return std::string(R"({"data":{"updateWebhook":)") + row + "}}";
    };
    // A missing or null is_active both read as "no is_active". The last case asks for no state, so
    // an inactive answer is only printed and the command succeeds.
    runCommandCases(std::vector<CommandCase>{
        {"--active answered inactive", {"webhook", "update", "w1", "--active"}, "UpdateWebhook",
         reply(R"("is_active":false,)"), 1, "", "✗ webhook w1 was not activated (server answered is_active false)\n",
         R"({"id":"w1","is_active":true})"},
        {"--inactive answered active", {"webhook", "update", "w1", "--inactive", "--json"}, "UpdateWebhook",
         reply(R"("is_active":true,)"), 1, "", "✗ webhook w1 was not deactivated (server answered is_active true)\n",
         R"({"id":"w1","is_active":false})"},
        {"--active=false answered active", {"webhook", "update", "w1", "--active=false"}, "UpdateWebhook",
         reply(R"("is_active":true,)"), 1, "", "✗ webhook w1 was not deactivated (server answered is_active true)\n",
         R"({"id":"w1","is_active":false})"},
        {"--inactive answered without a state", {"webhook", "update", "w1", "--inactive"}, "UpdateWebhook",
         reply(""), 1, "", "✗ webhook w1 was not deactivated (server answered no is_active)\n",
         R"({"id":"w1","is_active":false})"},
        {"--inactive answered a null state", {"webhook", "update", "w1", "--inactive"}, "UpdateWebhook",
         reply(R"("is_active":null,)"), 1, "", "✗ webhook w1 was not deactivated (server answered no is_active)\n",
         R"({"id":"w1","is_active":false})"},
        // No state asked for: the state answered is only shown.
        {"--name answered inactive", {"webhook", "update", "w1", "--name", "CRM"}, "UpdateWebhook",
         reply(R"("is_active":false,)"), 0, "✓ webhook updated\n" + std::string(kBlock).replace(kBlock.find("yes"), 3, "no"),
         "", R"({"id":"w1","name":"CRM"})"},
    });
}

// An empty --entities sends [] and widens the subscription to all entities, while an empty or
// blank --name, --hook or --events is refused with exit 2 before any request; so is passing both
// --active and --inactive.
TEST(WebhookUpdate, ChangeFlags) {
    const std::string updated = std::string(R"({"data":{"updateWebhook":)") + kRow + "}}";
    runCommandCases(std::vector<CommandCase>{
        {"every flag", {"webhook", "update", "w1", "--name", " N ", "--hook", "u", "--events", "*,entity.deleted", "--entities", "a"},
         "UpdateWebhook", updated, 0, "✓ webhook updated\n" + kBlock, "",
         R"({"id":"w1","name":" N ","url":"u","event_types":["*","entity.deleted"],"entity_slugs":["a"]})"},
        {"empty entities widens to all", {"webhook", "update", "w1", "--entities", ""}, "UpdateWebhook", updated, 0,
         "✓ webhook updated\n" + kBlock, "", R"({"id":"w1","entity_slugs":[]})"},
        {"not found", {"webhook", "update", "w9", "--active"}, "UpdateWebhook", R"({"data":{"updateWebhook":null}})", 1, "",
         kNotFound, R"({"id":"w9","is_active":true})"},
        {"both", {"webhook", "update", "w1", "--active", "--inactive"}, "", "", 2, "",
         "zarnik webhook update: --active and --inactive are mutually exclusive\n", ""},
        {"empty name", {"webhook", "update", "w1", "--name", " "}, "", "", 2, "", "zarnik webhook update: --name must not be empty\n",
         ""},
        {"empty hook", {"webhook", "update", "w1", "--hook="}, "", "", 2, "", "zarnik webhook update: --hook must not be empty\n", ""},
        {"empty events", {"webhook", "update", "w1", "--events", ","}, "", "", 2, "",
         "zarnik webhook update: --events must name at least one event type (an empty list would make the "
         "subscription never fire)\n",
         ""},
        {"no id", {"webhook", "update", "--active"}, "", "", 2, "",
         "usage: zarnik webhook update <id> [--name n] [--hook url] [--events a,b] [--entities x,y] "
         "[--active|--inactive] [--json] --url … --key …\n",
         ""},
    });
}

// No --key is given, yet the error is "nothing to change", so this check runs before the key
// check.
TEST(WebhookUpdate, NothingToChangeComesBeforeTheKey) {
    auto r = runZarnik({"webhook", "update", "w1"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "zarnik webhook update: nothing to change — pass at least one of "
              "--name/--hook/--events/--entities/--active/--inactive\n");
}

// Delete and replay answer a boolean: false exits 1. With --json the document is still printed on
// stdout before the exit 1, and the text form prints only the not-found line on stderr.
TEST(WebhookDeleteReplay, Booleans) {
    runCommandCases(std::vector<CommandCase>{
        {"deleted", {"webhook", "delete", "w1"}, "DeleteWebhook", R"({"data":{"deleteWebhook":true}})", 0,
         "✓ deleted webhook w1 (its delivery rows too)\n", "", R"({"id":"w1"})"},
        {"not deleted", {"webhook", "delete", "w9"}, "DeleteWebhook", R"({"data":{"deleteWebhook":false}})", 1, "",
         "✗ webhook \"w9\" not found — nothing deleted (zarnik webhook list shows the ids)\n", R"({"id":"w9"})"},
        {"json false exits 1 after the document", {"webhook", "delete", "w9", "--json"}, "DeleteWebhook",
         R"({"data":{"deleteWebhook":false}})", 1, "{\n  \"id\": \"w9\",\n  \"deleted\": false\n}\n", "",
         R"({"id":"w9"})"},
        {"json true", {"webhook", "delete", "w1", "--json"}, "DeleteWebhook", R"({"data":{"deleteWebhook":true}})", 0,
         "{\n  \"id\": \"w1\",\n  \"deleted\": true\n}\n", "", R"({"id":"w1"})"},
        {"replayed", {"webhook", "replay", "d1"}, "ReplayWebhookDelivery", R"({"data":{"replayWebhookDelivery":true}})", 0,
         "✓ replay queued for delivery d1 (status retry, due now)\n", "", R"({"id":"d1"})"},
        {"not replayed", {"webhook", "replay", "d9"}, "ReplayWebhookDelivery", R"({"data":{"replayWebhookDelivery":false}})", 1,
         "", "✗ delivery \"d9\" not found — nothing re-queued (zarnik webhook deliveries lists the ids)\n",
         R"({"id":"d9"})"},
        {"replay json false", {"webhook", "replay", "d9", "--json"}, "ReplayWebhookDelivery",
         R"({"data":{"replayWebhookDelivery":false}})", 1, "{\n  \"id\": \"d9\",\n  \"replayed\": false\n}\n", "",
         R"({"id":"d9"})"},
        {"replay usage", {"webhook", "replay"}, "", "", 2, "", "usage: zarnik webhook replay <delivery-id> [--json] --url … --key …\n",
         ""},
        {"delete usage", {"webhook", "delete"}, "", "", 2, "", "usage: zarnik webhook delete <id> [--json] --url … --key …\n", ""},
    });
}

// The test-delivery hint on stderr names the webhook id for the follow-up deliveries command.
TEST(WebhookTest, Replies) {
    runCommandCases(std::vector<CommandCase>{
        {"queued", {"webhook", "test", "w1"}, "TestWebhook",
         R"({"data":{"testWebhook":{"id":"d7","subscription_id":"w1","status":"pending"}}})", 0,
         "✓ test delivery queued: d7 (status pending)\n",
         "the worker delivers it on its next poll — check: zarnik webhook deliveries --webhook w1 --limit 5\n",
         R"({"id":"w1"})"},
        {"json leaves out empty members", {"webhook", "test", "w1", "--json"}, "TestWebhook",
         R"({"data":{"testWebhook":{"id":"d7","subscription_id":"w1","status":"pending","payload":{"b":1,"a":[true]},"attempt":0}}})",
         0,
         "{\n  \"id\": \"d7\",\n  \"subscription_id\": \"w1\",\n  \"payload\": {\n    \"b\": 1,\n    \"a\": [\n"
         "      true\n    ]\n  },\n  \"status\": \"pending\",\n  \"attempt\": 0\n}\n",
         "", R"({"id":"w1"})"},
        {"not found", {"webhook", "test", "w9"}, "TestWebhook", R"({"data":{"testWebhook":null}})", 1, "", kNotFound,
         R"({"id":"w9"})"},
        {"a delivery without an id", {"webhook", "test", "w1", "--json"}, "TestWebhook",
         R"({"data":{"testWebhook":{"id":"","subscription_id":"w1","status":"pending"}}})", 1, "",
         "✗ a test delivery of webhook w1 was not queued (server answered an empty id)\n", R"({"id":"w1"})"},
        // Payload numbers keep their digits, and one beyond a double anywhere fails nothing.
        {"json payload numbers", {"webhook", "test", "w1", "--json"}, "TestWebhook",
         R"({"data":{"testWebhook":{"id":"d7","subscription_id":"w1","status":"pending","x":1e400,)"
         R"("payload":{"big":123456789012345678901234567890,"h":1e400,"d":12345678901234567890.123,"f":1.50}}}})",
         0,
         "{\n  \"id\": \"d7\",\n  \"subscription_id\": \"w1\",\n  \"payload\": {\n"
         "    \"big\": 123456789012345678901234567890,\n    \"h\": 1e400,\n    \"d\": 12345678901234567890.123,\n"
         "    \"f\": 1.5\n  },\n  \"status\": \"pending\"\n}\n",
         "", R"({"id":"w1"})"},
        {"text with a number beyond a double", {"webhook", "test", "w1"}, "TestWebhook",
         R"({"data":{"testWebhook":{"id":"d7","subscription_id":"w1","status":"pending","payload":{"h":1e400}}}})", 0,
         "✓ test delivery queued: d7 (status pending)\n",
         "the worker delivers it on its next poll — check: zarnik webhook deliveries --webhook w1 --limit 5\n",
         R"({"id":"w1"})"},
        {"an attempt beyond a double", {"webhook", "test", "w1"}, "TestWebhook",
         R"({"data":{"testWebhook":{"id":"d7","attempt":1e400}}})", 1, "",
         "✗ decode: testWebhook.attempt: cannot decode number 1e400 as integer\n", R"({"id":"w1"})"},
    });
}

// Rotate-secret prints only the new secret and its warning; an empty secret exits 1.
TEST(WebhookRotateSecret, PrintsTheSecretOnce) {
    const std::string rotated = std::string(R"({"data":{"rotateWebhookSecret":{"webhook":)") + kRow +
                                R"(,"secret":"whsec_2"}}})";
    runCommandCases(std::vector<CommandCase>{
        {"text", {"webhook", "rotate-secret", "w1"}, "RotateWebhookSecret", rotated, 0,
         "✓ secret rotated for webhook w1\n  secret:   whsec_2\n", kSecretWarning, R"({"id":"w1"})"},
        {"an empty secret", {"webhook", "rotate-secret", "w1"}, "RotateWebhookSecret",
         std::string(R"({"data":{"rotateWebhookSecret":{"webhook":)") + kRow + R"(,"secret":""}}})", 1, "",
         "✗ the secret of webhook w1 was not rotated (server answered an empty secret)\n", R"({"id":"w1"})"},
        {"usage", {"webhook", "rotate-secret"}, "", "", 2, "", "usage: zarnik webhook rotate-secret <id> [--json] --url … --key …\n",
         ""},
    });
    // The secret is shown by the commands that mint one, and by no other.
    FakePlatform api;
    // A get reply that carries a secret member anyway, to check the get output drops it.
    api.on("Webhook", R"({"data":{"webhook":{"id":"w1","secret":"whsec_3"}}})");
    auto r = runZarnik(withEndpoint(api, {"webhook", "get", "w1", "--json"}));
    EXPECT_EQ(r.status, 0);
    // The secret must not appear anywhere in the --json output of get.
    EXPECT_EQ(r.out.find("whsec_3"), std::string::npos);
}

// Builds a deliveries reply of n identical success rows with ids d<first> upward;
// deliveriesReply(2) gives rows d0 and d1.
std::string deliveriesReply(int n, int first = 0) {
    std::string rows;
    for (int i = 0; i < n; ++i) {
        if (i) rows += ",";
        rows += R"({"id":"d)" + std::to_string(first + i) + R"(","subscription_id":"w1","status":"success",)"
                R"("event_type":"entity.created","entity_slug":"post","entity_id":"7","attempt":1,)"
                R"("response_status":200,"created_at":"t"})";
    }
    // With n of 0 the list is empty, which the commands print as "no deliveries match the
    // filters".
    return R"({"data":{"webhookDeliveries":[)" + rows + "]}}";
}

// Each run sends the page query first and the count query second. The count query takes the same
// filters without limit and offset, so it is "{}" when no filter is given.
TEST(WebhookDeliveries, PagingAndTotals) {
    // One table row per paging scenario: arguments, rows on the page, the count reply, the first
    // line of stdout, the stderr expected and both variable sets.
    struct PageCase {
        const char* label;
        std::vector<std::string> args;  // after "webhook deliveries"
        int rows;
        Reply count;
        std::string head;  // first line of stdout
        std::string err;
        std::string listVars;
        std::string countVars;
    };
    // Offset 40 with 20 rows of 100 gives "20 of 100" and the hint --offset 60 (40 + 20). When the
    // count fails with HTTP 500, the total shown is offset plus rows, 40 + 20 = 60, with a
    // warning. An undecodable count gives 2 of 2 with no warning, and an unknown --status is
    // warned about but still sent.
    const std::vector<PageCase> cases = {
        {"next page", {"--offset", "40"}, 20, Reply{.body = R"({"data":{"webhookDeliveriesCount":100}})"},
         "✓ 20 of 100 delivery row(s)", "next page: --offset 60\n", R"({"limit":20,"offset":40})", "{}"},
        {"count fails", {"--offset", "40"}, 20, Reply{.status = 500, .body = R"({"error":"boom"})"},
         "✓ 20 of 60 delivery row(s)", "⚠ total unavailable: HTTP 500: boom\n", R"({"limit":20,"offset":40})", "{}"},
        {"count undecodable", {}, 2, Reply{.body = R"({"data":{"webhookDeliveriesCount":"many"}})"},
         "✓ 2 of 2 delivery row(s)", "", R"({"limit":20,"offset":0})", "{}"},
        {"filters", {"--webhook", "w1", "--status", "success", "--limit", "2"}, 2,
         Reply{.body = R"({"data":{"webhookDeliveriesCount":2}})"}, "✓ 2 of 2 delivery row(s)", "",
         R"({"webhook_id":"w1","status":"success","limit":2,"offset":0})", R"({"webhook_id":"w1","status":"success"})"},
        {"unknown status warned and sent", {"--status", "done"}, 1,
         Reply{.body = R"({"data":{"webhookDeliveriesCount":1}})"}, "✓ 1 of 1 delivery row(s)",
         "⚠ unknown delivery status \"done\" — known: pending, processing, success, retry, failed_4xx, dead_letter, "
         "circuit_open\n",
         R"({"status":"done","limit":20,"offset":0})", R"({"status":"done"})"},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.label);
        FakePlatform api;
        // deliveriesReply builds the rows; the count reply is set per case, including an HTTP 500.
        api.on("WebhookDeliveries", deliveriesReply(c.rows));
        api.on("WebhookDeliveriesCount", c.count);
        std::vector<std::string> args = {"webhook", "deliveries"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = runZarnik(withEndpoint(api, args));
        EXPECT_EQ(r.status, 0);
        // Only the text before " —" is compared, the part that carries the row and total counts;
        // the column titles follow it.
        EXPECT_EQ(r.out.substr(0, r.out.find(" —")), c.head);
        EXPECT_EQ(r.err, c.err);
        auto reqs = api.requests();
        // Exactly two requests, even when the count fails, so no retry is made.
        ASSERT_EQ(reqs.size(), 2u);
        EXPECT_EQ(reqs[0].operationName, "WebhookDeliveries");
        EXPECT_EQ(reqs[0].variables, parsed(c.listVars));
        EXPECT_EQ(reqs[1].operationName, "WebhookDeliveriesCount");
        EXPECT_EQ(reqs[1].variables, parsed(c.countVars));
    }
}

// Rows with missing members: an absent event, attempt or HTTP status, and a response_status of 0,
// show as "-"; the entity column shows entity_id 42 or slug post, and "-" for a slug of "/" alone.
TEST(WebhookDeliveries, Columns) {
    FakePlatform api;
    api.on("WebhookDeliveries",
           R"({"data":{"webhookDeliveries":[)"
           R"({"id":"d1","status":"failed_4xx","entity_id":"42","response_status":0,"created_at":"t1",)"
           R"("error":"line one\n\tline   two )"
           R"(xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},)"
           R"({"id":"d2","status":"retry","event_type":"entity.deleted","entity_slug":"post","attempt":3,)"
           R"("response_status":503,"created_at":"t2"},)"
           R"({"id":"d3","status":"pending","entity_slug":"/","created_at":"t3"}]}})");
    api.on("WebhookDeliveriesCount", R"({"data":{"webhookDeliveriesCount":3}})");
    auto r = runZarnik(withEndpoint(api, {"webhook", "deliveries"}));
    EXPECT_EQ(r.status, 0) << r.err;
    // In the error column the newline, tab and runs of blanks collapse to single spaces, and the
    // long text is cut with an ellipsis. Rows with no error still end with the two separating
    // blanks.
    EXPECT_EQ(r.out,
              "✓ 3 of 3 delivery row(s) — id  status  event  entity  attempt  http  created_at  error\n"
              "d1  failed_4xx  -  42  -  -  t1  line one line two "
              "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx…\n"
              "d2  retry  entity.deleted  post  3  503  t2  \n"
              "d3  pending  -  -  -  -  t3  \n");
    EXPECT_EQ(r.err, "");
}

// The key in an error is masked before the column is cut at 80, and the cut falls before the
// "***" rather than inside it.
TEST(WebhookDeliveries, TheKeyIsMaskedBeforeTheErrorColumnIsCut) {
    // The key appears verbatim inside the server's error text and is also passed as --key, so the
    // output must show "***" in its place.
    const std::string key = "vmr_hostileKey0123456789";
    // 77 x's plus the three-character mask make 80 and are shown whole; 78 make 81, and the cut
    // drops the whole mask and ends with an ellipsis rather than showing part of "***".
    for (const auto& [before, shown] : {std::pair{std::size_t{78}, std::string(78, 'x') + "\u2026"},
                                        std::pair{std::size_t{77}, std::string(77, 'x') + "***"}}) {
        FakePlatform api;
        api.on("WebhookDeliveries",
               R"({"data":{"webhookDeliveries":[{"id":"d1","status":"failed_4xx","created_at":"t1","error":")" +
                   std::string(before, 'x') + key + R"("}]}})");
        api.on("WebhookDeliveriesCount", R"({"data":{"webhookDeliveriesCount":1}})");
        std::vector<std::string> args = withEndpoint(api, {"webhook", "deliveries"});
        args.insert(args.end(), {"--key", key});  // the last --key wins
        auto r = runZarnik(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "\u2713 1 of 1 delivery row(s) \u2014 id  status  event  entity  attempt  http  created_at  error\n"
                         "d1  failed_4xx  -  -  -  -  t1  " + shown + "\n");
        EXPECT_EQ(r.err, "");
    }
}

// With --webhook, the JSON document leads with webhook_id, then count, total, limit, offset and
// deliveries; without the filter the member is absent, as the second document shows.
TEST(WebhookDeliveries, JsonAndRefusals) {
    FakePlatform api;
    api.on("WebhookDeliveries", R"({"data":{"webhookDeliveries":[]}})");
    api.on("WebhookDeliveriesCount", R"({"data":{"webhookDeliveriesCount":0}})");
    auto j = runZarnik(withEndpoint(api, {"webhook", "deliveries", "--json", "--webhook", "w1"}));
    EXPECT_EQ(j.status, 0);
    EXPECT_EQ(j.out,
              "{\n  \"webhook_id\": \"w1\",\n  \"count\": 0,\n  \"total\": 0,\n  \"limit\": 20,\n  \"offset\": 0,\n"
              "  \"deliveries\": []\n}\n");
    // The same platform answers again, so this run sends its own two requests and prints the
    // empty-list line.
    auto none = runZarnik(withEndpoint(api, {"webhook", "deliveries"}));
    EXPECT_EQ(none.out, "no deliveries match the filters\n");

    // Payload numbers keep their digits; one beyond a double fails neither the page nor
    // the count.
    FakePlatform big;
    // Unknown members such as a top-level "x" of 1e400, and payload numbers beyond a double, must
    // not fail decoding; the payload is printed with its digits as received.
    big.on("WebhookDeliveries",
           R"({"data":{"webhookDeliveries":[{"id":"d1","subscription_id":"w1","status":"success","x":1e400,)"
           R"("payload":{"n":123456789012345678901234567890,"h":[1e400,-1e-400]}}]}})");
    big.on("WebhookDeliveriesCount", R"({"data":{"webhookDeliveriesCount":1,"x":1e400}})");
    auto digits = runZarnik(withEndpoint(big, {"webhook", "deliveries", "--json"}));
    EXPECT_EQ(digits.status, 0) << digits.err;
    EXPECT_EQ(digits.out,
              "{\n  \"count\": 1,\n  \"total\": 1,\n  \"limit\": 20,\n  \"offset\": 0,\n  \"deliveries\": [\n"
              "    {\n      \"id\": \"d1\",\n      \"subscription_id\": \"w1\",\n      \"payload\": {\n"
              "        \"n\": 123456789012345678901234567890,\n        \"h\": [\n          1e400,\n          -1e-400\n"
              "        ]\n      },\n      \"status\": \"success\"\n    }\n  ]\n}\n");

    // --limit must be at least 1; the integer flags take any int64 and no more.
    struct LimitCase {
        std::vector<std::string> flags;
        int status;
        std::string err;
    };
    // 0 and -1 are refused by the flag check; 1 and the int64 maximum pass it and stop at the
    // missing --key instead, which shows they were accepted.
    const std::vector<LimitCase> limits = {
        {{"--limit", "0"}, 2, "zarnik webhook deliveries: --limit must be positive\n"},
        {{"--limit", "-1"}, 2, "zarnik webhook deliveries: --limit must be positive\n"},
        {{"--limit", "1"}, 2, "zarnik webhook deliveries: --key is required (or export VELMORA_APIKEY)\n"},
        {{"--limit", "9223372036854775807"}, 2,
         "zarnik webhook deliveries: --key is required (or export VELMORA_APIKEY)\n"},
        {{"--offset", "9223372036854775807"}, 2,
         "zarnik webhook deliveries: --key is required (or export VELMORA_APIKEY)\n"},
    };
    for (const LimitCase& c : limits) {
        SCOPED_TRACE(c.flags[0] + " " + c.flags[1]);
        std::vector<std::string> args = {"webhook", "deliveries"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        auto r = runZarnik(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
    }
    // 9223372036854775808 is one past the int64 maximum and fails in the flag parser itself. That
    // message names the flag with a single dash: flag + 2 skips the "--", and "-" is put back in
    // front.
    for (const char* flag : {"--limit", "--offset"}) {
        SCOPED_TRACE(flag);
        auto r = runZarnik({"webhook", "deliveries", flag, "9223372036854775808", "--key", "k"});
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.starts_with(std::string("invalid value \"9223372036854775808\" for flag -") + (flag + 2) +
                                      ": parse error\n"))
            << r.err;
    }
    FakePlatform max;
    max.on("WebhookDeliveries", R"({"data":{"webhookDeliveries":[]}})");
    max.on("WebhookDeliveriesCount", R"({"data":{"webhookDeliveriesCount":0}})");
    // The largest accepted limit must reach the request unchanged, not rounded through a double.
    auto sent = runZarnik(withEndpoint(max, {"webhook", "deliveries", "--limit", "9223372036854775807"}));
    EXPECT_EQ(sent.status, 0) << sent.err;
    ASSERT_FALSE(max.requests().empty());
    EXPECT_EQ(max.requests()[0].variables, parsed(R"({"limit":9223372036854775807,"offset":0})"));
}

// Calling the group with no word, or with a word it lacks, exits 2 with nothing on stdout; only
// the start of each stderr message is checked here.
TEST(WebhookGroup, Dispatch) {
    // The usage line is made from the group's words; Registry.GroupLinesComeFromTheLeaves checks its text.
    auto none = runZarnik({"webhook"});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_TRUE(none.err.starts_with("usage: zarnik webhook <")) << none.err;
    // "help" is no word of webhook's (the valid-words line is the registry test's).
    auto help = runZarnik({"webhook", "help"});
    EXPECT_EQ(help.status, 2);
    EXPECT_EQ(help.out, "");
    EXPECT_TRUE(help.err.starts_with("zarnik: unknown webhook subcommand \"help\"\nvalid webhook subcommands: "))
        << help.err;
}

}  // namespace
}  // namespace zarnik::cli::tenant
