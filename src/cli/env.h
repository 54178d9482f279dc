#pragma once
// The endpoint and the API key of a run: flags first, then the environment, then the
// built-in endpoint.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"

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

// Whether a key is one to send: not empty and not blanks only.
bool hasKey(std::string_view key);

// The key a command line gives, read before its words are dispatched so that the mask holds
// from the first byte printed: the value of the last --key or -key (the next word, or what
// follows "=") wherever it stands before a "--" that ends the flags, as the flag parser
// would set it; VELMORA_APIKEY when there is none or it is empty; "" for a key of blanks,
// which is never sent.
std::string commandLineKey(const Context& ctx, std::span<const std::string> args);


}  // namespace zarnik::cli
