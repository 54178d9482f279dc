/*
 * Builds the single multipart/form-data body of the media upload from the downloaded blobs: a
 * random boundary, then for each blob a delimiter, its two header lines and its raw bytes, then
 * the closing delimiter. An allocation failure becomes an error that names the part being built,
 * or the closing step once every part is written.
 */
#include "cli/tenant/wizard_multipart.h"

#include <new>

#include <fmt/format.h>
#include <openssl/rand.h>

namespace zarnik::cli::tenant {

namespace {

// 30 random bytes in hex: a boundary that no file's bytes will contain by chance.
Result<std::string> randomBoundary() {
    unsigned char raw[30];
    if (RAND_bytes(raw, sizeof raw) != 1) return fail("no random bytes for the boundary");
    std::string out;
    // Each byte becomes two lower-case hex digits, so the boundary is 60 characters long.
    for (unsigned char c : raw) out += fmt::format("{:02x}", c);
    return out;
}

}  // namespace

Result<MultipartBody> buildWizardMediaForm(const std::vector<WizardMediaBlob>& blobs) {
    MultipartBody form;
    std::string name;
    try {
        auto boundary = randomBoundary();
        if (!boundary) return std::unexpected(wrap("create part", boundary.error()));
        for (std::size_t i = 0; i < blobs.size(); ++i) {
            const WizardMediaBlob& b = blobs[i];
            name = b.name;
            std::string escaped = escapeMultipartValue(b.name);
            // Every part after the first opens with CRLF, which ends the previous part's bytes
            // before the next delimiter.
            form.body += fmt::format("{}--{}\r\n", i == 0 ? "" : "\r\n", *boundary);
            form.body += fmt::format("Content-Disposition: form-data; name=\"{}\"; filename=\"{}\"\r\n", escaped, escaped);
            form.body += fmt::format("Content-Type: {}\r\n\r\n", b.contentType);
            try {
                form.body += b.bytes;
            } catch (const std::bad_alloc&) {
                return fail(fmt::format("write part {}: out of memory", b.name));
            }
        }
        // From here on, an out-of-memory is reported as the closing step rather than as the last
        // part.
        name.clear();
        form.body += fmt::format("{}--{}--\r\n", blobs.empty() ? "" : "\r\n", *boundary);
        form.contentType = "multipart/form-data; boundary=" + *boundary;
    } catch (const std::bad_alloc&) {
        if (name.empty()) return fail("close multipart: out of memory");
        return fail(fmt::format("create part {}: out of memory", name));
    }
    return form;
}

}  // namespace zarnik::cli::tenant
