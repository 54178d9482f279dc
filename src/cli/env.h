#pragma once
// What every online leaf command does before its first request: its own flag set with
// --url and --key, the argument reordering, the endpoint and key resolution.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/flags.h"
#include "cli/group.h"

namespace zarnik::cli {

// "https://<host>/cms/graphql"; the host is a build setting.
std::string defaultEndpoint();

struct Endpoint {
    std::string url;
    std::string key;
};

// An empty endpoint takes VELMORA_URL, then the default; an empty key takes VELMORA_APIKEY.
// Nothing is trimmed; a given flag always wins.
Endpoint envFallback(const Context& ctx, std::string endpoint, std::string apiKey);


// A leaf command's flag set with the flags every online command has. A few commands give
// --url and --key help texts of their own.
struct LeafCommand {
    LeafCommand(Context& ctx, std::string path, bool online = true, std::string_view urlHelp = kUrlHelp,
                std::string_view keyHelp = kKeyHelp);

    Context& ctx;
    std::string path;  // "save", "flow list", ...
    base::FlagSet flags;
    std::string* url = nullptr;
    std::string* key = nullptr;

    // Reorders and parses args with every boolean flag of the set; the positionals, or
    // nothing after a parse error (the parser has printed it; the command returns 2).
    std::optional<std::vector<std::string>> parse(std::span<const std::string> args);

    // envFallback of --url and --key; prints "zarnik <path>: --key is required (or export
    // VELMORA_APIKEY)" on stderr and gives nothing when the key stays empty.
    std::optional<Endpoint> resolve();

    // Prints "usage: zarnik <synopsis>" on stderr and returns 2.
    int usage(std::string_view synopsis);
};

}  // namespace zarnik::cli
