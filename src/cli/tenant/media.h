#pragma once
// The `media` group: the tenant's media library. push uploads files in one multipart
// request, list pages through the library, delete removes items one by one, refs lists
// where an item is referenced.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/json_value.h"
#include "cli/command.h"
#include "cli/leaf.h"
#include "cli/platform.h"

namespace zarnik::cli::tenant {

extern const Command kMediaCommand;

// How `media push --from-url` fetches a URL: (raw URL, byte limit) -> bytes.
using MediaRemoteFetcher = std::function<Result<std::string>(std::string_view url, std::size_t limit)>;

// The address-checked download that --from-url uses unless the run is seeded with another,
// with the run's certificate settings.
Result<std::string> checkedMediaDownload(const Context& ctx, std::string_view url, std::size_t limit);

// The flags of media push: --name and --from-url (its --timeout is the declaration's), and
// the download a --from-url source goes through (a test seeds a fake of its own; empty:
// checkedMediaDownload).
struct MediaPushOptions {
    std::string name;
    std::string fromUrl;
    MediaRemoteFetcher fetch{};
};
extern const LeafSpec<MediaPushOptions> kMediaPush;

// One library row as listed.
struct MediaItem {
    std::string id;
    std::string name;
    std::string url;
    std::string type;
    std::int64_t fileSize = 0;
    std::string createdAt;
};

// One uploaded row as media push reports it (the reply's mimeType, fileSize and type are
// not read).
struct MediaUploadResult {
    std::string id;
    std::string name;
    std::string url;
};

// One place where a media item is used.
struct MediaReference {
    std::string id;
    std::string entityType;
    std::string property;
    bool required = false;
};

// One file to upload. An empty path means the bytes are already in memory (standard
// input or a download).
struct MediaPushSource {
    std::string path;
    std::string name;  // already through normalizeMediaName
    std::string bytes;

    struct Content {
        std::string bytes;
        std::string label;  // names the source in error messages
    };
    // The bytes in memory labelled "stdin", or the whole file at path labelled by it.
    Result<Content> content() const;
};

// A row's JSON as list --json prints it: id, name, url, type, file_size, created_at.
base::json::Value mediaItemJSON(const MediaItem& item);
Result<std::vector<MediaItem>> parseMediaPage(const base::json::Value& data);
Result<std::vector<MediaReference>> parseMediaReferences(const base::json::Value& data);
Result<std::vector<MediaUploadResult>> parseMediaUploads(const base::json::Value& data);

// One page of the library; "decode: <cause>" for a reply that does not decode, an absent list
// is an empty page. The variables are {limit, offset} and search only when not empty.
Result<std::vector<MediaItem>> fetchMediaPage(PlatformClient& client, long long limit, long long offset,
                                              std::string_view search);

// The media name rules: trimmed, not empty, not a stdin placeholder, a bare file name,
// at most 128 characters. The messages quote the name as it was passed in.
Result<std::string> normalizeMediaName(std::string_view name);

// The file name that a URL's path carries, decoded twice, or "" when it has none or the
// URL does not parse.
std::string mediaNameFromURL(std::string_view raw);

// All sources in one batch form, parts "0", "1", ... in source order; the reply read
// through 8 MiB.
Result<std::vector<MediaUploadResult>> uploadMediaBatch(PlatformClient& client,
                                                        std::span<const MediaPushSource> sources);

// The cap of a download for --from-url.
inline constexpr std::size_t kMediaDownloadLimit = 26214400;

}  // namespace zarnik::cli::tenant
