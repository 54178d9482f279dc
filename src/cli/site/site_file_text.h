#pragma once
// One copy (live or draft) of one site file, as the platform returns it and read as text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "cli/platform.h"

namespace zarnik::cli::site {

// One copy of one site file as the platform returns it.
struct SiteFileCopy {
    bool found = false;                  // the store has the file
    std::optional<std::string> content;  // none: missing, or a static file whose bytes are not text
    std::int64_t size = 0;               // static files without text: the size the platform reports
    std::string contentType;
    std::string publicUrl;
};

// Reads one copy: the kind "template" a template's text, any other kind a static file. A
// failed request gives the client's error unchanged; a reply that does not decode gives
// "decode: <cause>".
Result<SiteFileCopy> readSiteFileCopy(PlatformClient& client, std::string_view kind, const std::string& path,
                                      bool draft);

struct SiteFileText {
    std::optional<std::string> content;  // none: the copy does not exist, or its bytes are not text
    bool binary = false;                  // a static file whose bytes the API does not expose
};

// The copy as text: a static file is binary when it exists with a null content. Only the
// text is read from the reply; the other members of a static file are not decoded.
Result<SiteFileText> readSiteFileText(PlatformClient& client, std::string_view kind, const std::string& path,
                                      bool draft);

}  // namespace zarnik::cli::site
