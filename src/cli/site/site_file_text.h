#pragma once
// One copy (live or draft) of one site file, read as text.
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "cli/platform.h"

namespace zarnik::cli::site {

struct SiteFileText {
    std::optional<std::string> content;  // none: the copy does not exist, or its bytes are not text
    bool binary = false;                  // a static file whose bytes the API does not expose
};

// The kind "template" reads a template's text; any other kind a static file, which is binary
// when it exists with a null content. A failed request gives the client's error unchanged;
// a reply that does not decode gives "decode: <cause>".
Result<SiteFileText> readSiteFileText(PlatformClient& client, std::string_view kind, const std::string& path,
                                      bool draft);

}  // namespace zarnik::cli::site
