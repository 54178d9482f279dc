#pragma once
// The media phase before a wizard install: the client fetches the wizard's declaration,
// downloads every media file it lists and uploads them all in one plain multipart request,
// so that the server never fetches URLs itself. Every failure is a warning; the install
// goes on and the server reports missing media itself.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "cli/platform.h"
#include "safefetch/safe_fetch.h"

namespace zarnik::cli::tenant {

struct WizardMediaRef {
    std::string name;  // also the file name of the upload
    std::string sourceUrl;
    // Whether the declaration wrote the name as UTF-8; the reader has put U+FFFD in place of
    // each byte that is not, which the upload must not send as the name.
    bool nameIsText = true;
};

struct WizardDeclaration {
    std::string id;
    std::vector<WizardMediaRef> media;
};

// One downloaded file, held in memory until the upload.
struct WizardMediaBlob {
    std::string name;
    std::string contentType;
    std::string bytes;
};

struct WizardMediaUpload {
    std::string name;
    std::string id;
    std::string url;
};

struct WizardMediaFailure {
    std::string name;
    std::string error;
};

struct WizardMediaResult {
    std::vector<WizardMediaUpload> media;
    std::vector<WizardMediaFailure> failed;
};

// The largest media file accepted; one byte more is refused.
inline constexpr std::size_t kWizardMediaMax = 128 * 1024 * 1024;

Result<WizardDeclaration> parseWizardDeclaration(std::string_view body);
Result<WizardMediaResult> parseWizardMediaResult(std::string_view body);

// GET /wizards/<id as one path segment>. "HTTP <status>: <snippet>" for any status but 200,
// "decode: <cause>" for an answer that does not decode.
Result<WizardDeclaration> fetchWizardDeclaration(PlatformClient& client, std::string_view wizardId);

// What a download from beyond the endpoint's origin must pass: the address check's allowlist
// (CIDR ranges let through; the program's is empty) and its resolver. Tests open their
// loopback fakes here.
struct MediaFetchChecks {
    std::vector<std::string> allowlist{};
    safefetch::Lookup lookup = safefetch::systemLookup;
};

// A GET of the URL as declared, with no API key. A source on the endpoint's own origin
// (scheme, host and port) is fetched on a plain client with no header of the program's own,
// and its redirects within that origin followed; any other source, and a redirect from the
// endpoint's origin to any other, goes through the address-checked download (only http and
// https, every address each hop resolves to public, no proxy, a reply encoded anyway
// decoded), so that a declaration cannot make this machine read its own network, or a
// file:// path, and upload it. "HTTP <status>" for any status but 200; "file larger than <max>
// bytes" beyond `max` (the phase's is kWizardMediaMax, 134217728); a refused address is
// the check's own failure.
Result<std::string> downloadMediaBytes(const Context& ctx, std::string_view endpoint, const std::string& sourceUrl,
                                       long long timeoutSeconds, const MediaFetchChecks& checks = {},
                                       std::size_t max = kWizardMediaMax);

// The extension of the name's last element ("/" and "\" both separate), lower-cased,
// looked up in the wizard table, then in the common web types; else
// "application/octet-stream".
std::string mediaContentType(std::string_view name);

// A part-header value quoted for the multipart form: \ and " escaped with a backslash,
// CR and LF written %0D and %0A.
std::string escapeMultipartValue(std::string_view s);

// POST /wizards/media through the run's client: one part per blob, in order, with exactly a Content-Disposition
// (form-data; name and filename both the escaped blob name) and a Content-Type header.
// Building failures are "create part <name>: ", "write part <name>: " and "close multipart: ";
// "read response: ", "HTTP <status>: <snippet>" and "decode: " for the answer.
Result<WizardMediaResult> uploadWizardMedia(PlatformClient& client, const std::vector<WizardMediaBlob>& blobs);

// The whole phase, every failure a "⚠" warning on stderr; uploads are reported "✓ media
// <name> → <id> <url>" on stdout and refused files "! media <name>: <error> — continuing".
// The downloads take the run's time-out, and `checks` beyond the endpoint's origin.
void runWizardMediaPhase(Context& ctx, PlatformClient& client, std::string_view wizardId,
                         const MediaFetchChecks& checks = {});

}  // namespace zarnik::cli::tenant
