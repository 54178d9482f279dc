#pragma once
// Uploads of file bytes to the GraphQL endpoint, in the multipart form of a GraphQL request:
// a field "operations" holding {"query","variables"} with every file variable null, a field
// "map" saying which file part fills which variable, then one file part per file, named
// "0", "1", ... in upload order. Also the two JSON status mutations of site files and the
// judge of the replies they share with the site-file upload.
//
// Everything goes through the run's PlatformClient, so uploads share its time-out, its key
// handling on redirects, its proxy rules and its connection.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/http.h"
#include "base/json_value.h"
#include "base/multipart.h"
#include "base/system.h"
#include "cli/input.h"
#include "cli/platform.h"

namespace zarnik::cli {

inline constexpr std::string_view kUploadSiteTemplateDocument =
    "mutation UploadSiteTemplate($file: Upload!, $path: String!, $draft: Boolean) {\n"
    "  uploadSiteTemplate(path: $path, file: $file, draft: $draft) { status }\n"
    "}";
inline constexpr std::string_view kUploadSiteStaticDocument =
    "mutation UploadSiteStatic($file: Upload!, $path: String!, $draft: Boolean) {\n"
    "  uploadSiteStatic(path: $path, file: $file, draft: $draft) { status }\n"
    "}";

// Reply caps: the site-file upload and the status mutations read 1 MiB; the batch and
// backup senders of their families read 8 MiB and 16 MiB.
inline constexpr std::size_t kStatusReplyCap = 1048576;
inline constexpr std::size_t kMediaBatchReplyCap = 8388608;
inline constexpr std::size_t kBackupUploadReplyCap = 16777216;

// The map of the single-file form: part "0" fills variables.file.
inline constexpr std::string_view kSingleFileMap = R"({"0":["variables.file"]})";

// The text after the last "/" or "\" of a path: the file name a single-file upload sends.
std::string lastPathElement(std::string_view path);

// The batch form's map: each index from 0 in decimal -> ["variables.files.<index>"], the
// keys in string order ("10" before "2").
base::json::Value batchMap(std::size_t files);

// A form under construction. begin* write "operations" and "map"; add file parts with
// addFilePart (or, to produce the bytes while the part is written, createFormFile and
// write on `writer` with the "write file part: " / "write file part body: " prefixes);
// postForm closes the form and posts it.
struct GraphQLForm {
    base::multipart::Writer writer;
    std::size_t files = 0;  // file parts added so far: the next part's name
};

// Failures: "encode operations: <cause>", "write operations: <cause>", "write map: <cause>".
Result<GraphQLForm> beginSingleFileForm(std::string_view query, const base::json::Value& variables);
// The same with batchMap(files) as the map; "encode map: <cause>" too.
Result<GraphQLForm> beginBatchForm(std::string_view query, const base::json::Value& variables,
                                   std::size_t files);
// The next file part ("0", "1", ...): "write file part: <cause>", "write file part body: <cause>".
Status addFilePart(GraphQLForm& form, std::string_view fileName, std::string_view bytes);
// Why a file part from a local file failed: reading the file (`reading`; the message reads
// as readFile's: "open <path>: …", "read <path>: …", "read <path>: larger than <limit> bytes") or writing
// the form (addFilePart's texts).
struct FilePartError {
    Error error;
    bool reading = false;
};
using FilePartStatus = std::expected<void, FilePartError>;

// The next file part with the bytes of the local file at `path`, read straight into the
// form after the part's headers: the file is held once, as part of the body. A file found by
// a folder walk is read only if it is a regular file (Accept::regularOnly).
FilePartStatus addFilePartFromFile(GraphQLForm& form, std::string_view fileName, const std::string& path,
                                   std::size_t limit = kReadLimit,
                                   base::system::Accept accept = base::system::Accept::any);

// Why addFilePartFromFd failed: writing the form (`error`, with addFilePart's texts) or
// reading the descriptor (`read` set; the caller words it).
struct FdPartError {
    Error error;
    std::optional<base::multipart::ReadFailure> read;
};

// The next file part with the bytes of `fd` up to its end, read straight into the form
// (room for sizeHint bytes is made at once; 0 when unknown), at most `limit` of them (see
// Writer::appendFrom). The number of bytes in the part.
std::expected<std::size_t, FdPartError> addFilePartFromFd(GraphQLForm& form, std::string_view fileName, int fd,
                                                          std::size_t sizeHint, std::size_t limit);
// Closes the form ("close form: <cause>") and posts it with the API key; "build request: <cause>"
// for an endpoint that does not parse, transport failures as the client reports them.
Result<base::http::Response> postForm(PlatformClient& client, GraphQLForm form, std::size_t cap);

// The judge of an upload reply read through its cap: a status other than 200 is
// "HTTP <status>: <text>" (replyStatusText, with the client's key masked); then "decode response: <cause>"
// (a page explained as explainUndecodedReply does) and "GraphQL error: <message>"; otherwise the
// raw "data" text ("" when absent or null).
Result<std::string> uploadReplyData(const base::http::Response& response, const PlatformClient& client);

// What a write's reply must say besides carrying data, when `member` is given: its result
// member is there and not null ("decode: <member>: the reply carried no result"), a list
// result holds no null, and a result that says the write did not happen (writeRefused)
// fails with `notDone`. Every caller names what it expects; kUnexamined, an empty member,
// leaves the data unexamined and is the exception a reviewer looks for.
struct WriteResult {
    std::string_view member = {};
    std::string notDone = {};
};
inline const WriteResult kUnexamined{};

// The reply of the site-file upload and of the status mutations: uploadReplyData, then
// "response carried no data" when the reply had none, then the result that `result` names.
Status decodeStatusResponse(const base::http::Response& response, const PlatformClient& client,
                            const WriteResult& result);

// One site file in the single-file form: variables {"draft":true,"file":null,"path":
// remotePath}, file name lastPathElement(remotePath), reply read through 1 MiB.
Status multipartUpload(PlatformClient& client, std::string_view query, std::string_view remotePath,
                       std::string_view content, const WriteResult& result);

// multipartUpload of a local file's bytes, read straight into the form.
FilePartStatus multipartUploadFile(PlatformClient& client, std::string_view query, std::string_view remotePath,
                                   const std::string& localPath, const WriteResult& result,
                                   base::system::Accept accept = base::system::Accept::any);

// The status mutations: plain JSON requests judged by decodeStatusResponse.
Status postStatusMutation(PlatformClient& client, std::string_view query, std::string_view remotePath,
                          const WriteResult& result);
Status postStatusMutationVars(PlatformClient& client, std::string_view query,
                              const base::json::Value& variables, const WriteResult& result);

}  // namespace zarnik::cli
