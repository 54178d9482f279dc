/*
 * Builds GraphQL multipart upload bodies, posts them through the PlatformClient and judges the
 * replies. A form starts with beginSingleFileForm or beginBatchForm, which write the "operations"
 * and "map" fields. File parts follow through addFilePart, addFilePartFromFile or
 * addFilePartFromFd, each naming its part after form.files and bumping that count only once the
 * part is written. postForm closes the writer and posts the body. Replies pass through
 * uploadReplyData and then decodeStatusResponse, which can also check the write's result member;
 * the status mutations skip the form and post plain JSON.
 */
#include "cli/upload.h"

#include <fmt/format.h>

#include <utility>

#include "base/json_reader.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "base/system.h"
#include "cli/gql.h"

namespace zarnik::cli {

namespace json = base::json;
namespace http = base::http;
namespace multipart = base::multipart;

namespace {

// The fields go in the order the multipart request layout needs: operations, then map; file parts
// can only be added after this returns. A null map means the single-file map; exceptions while
// building the JSON surface as "encode operations" errors.
Result<GraphQLForm> beginForm(std::string_view query, const json::Value& variables,
                              const json::Value* map) {
    std::string operations;
    try {
        json::Value ops = json::Value::object();
        ops["query"] = std::string(query);
        // Sorting the variables' keys makes the operations text the same for the same variables.
        ops["variables"] = json::sortKeys(variables);
        // The request's own text: refused rather than sent with a byte changed.
        auto text = json::encodeStrict(ops, -1);
        if (!text) return std::unexpected(wrap("encode operations", text.error()));
        operations = std::move(*text);
    } catch (const std::exception& e) {
        return std::unexpected(wrap("encode operations", Error(e.what())));
    }
    auto writer = multipart::Writer::create();
    if (!writer) return std::unexpected(wrap("write operations", writer.error()));
    // form.files starts at 0, so the first part is named "0", matching both kSingleFileMap and
    // batchMap.
    GraphQLForm form{std::move(*writer)};
    if (auto ok = form.writer.writeField("operations", operations); !ok)
        return std::unexpected(wrap("write operations", ok.error()));
    std::string mapText(kSingleFileMap);
    if (map != nullptr) {
        auto text = json::encodeChecked(*map, -1);
        if (!text) return std::unexpected(wrap("encode map", text.error()));
        mapText = std::move(*text);
    }
    if (auto ok = form.writer.writeField("map", mapText); !ok)
        return std::unexpected(wrap("write map", ok.error()));
    return form;
}

}  // namespace

// Splits at the last "/" or "\": "site/css/a.css" gives "a.css" and "a\b" gives "b". A path with
// no separator comes back whole, and one ending in a separator gives "".
std::string lastPathElement(std::string_view path) {
    std::size_t cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// Keys are sorted as strings, so for files=12 the order is "0","1","10","11","2",…,"9", each
// mapped to ["variables.files.<key>"]; files=0 gives an empty object.
json::Value batchMap(std::size_t files) {
    std::vector<std::string> keys;
    keys.reserve(files);
    for (std::size_t i = 0; i < files; ++i) keys.push_back(std::to_string(i));
    std::sort(keys.begin(), keys.end());
    json::Value map = json::Value::object();
    for (const std::string& k : keys) map[k] = json::Value::array({"variables.files." + k});
    return map;
}

Result<GraphQLForm> beginSingleFileForm(std::string_view query, const json::Value& variables) {
    return beginForm(query, variables, nullptr);
}

Result<GraphQLForm> beginBatchForm(std::string_view query, const json::Value& variables,
                                   std::size_t files) {
    json::Value map;
    try {
        // Building the map inside the try turns an exception, such as an allocation failure, into
        // an "encode map" error instead of letting it escape.
        map = batchMap(files);
    } catch (const std::exception& e) {
        return std::unexpected(wrap("encode map", Error(e.what())));
    }
    return beginForm(query, variables, &map);
}

// The part is named after the current count; 128 extra bytes are reserved beyond the content for
// what follows it in the body. The count rises only when both the headers and the body were
// written.
Status addFilePart(GraphQLForm& form, std::string_view fileName, std::string_view bytes) {
    if (auto ok = form.writer.createFormFile(std::to_string(form.files), fileName); !ok)
        return std::unexpected(wrap("write file part", ok.error()));
    form.writer.reserve(bytes.size() + 128);
    if (auto ok = form.writer.write(bytes); !ok)
        return std::unexpected(wrap("write file part body", ok.error()));
    ++form.files;
    return {};
}

// A directory is refused before any read, and the size from the file's status serves as the
// reservation hint. Form-writing errors keep reading=false; read failures set reading=true, with
// one message for each ReadFailure kind.
FilePartStatus addFilePartFromFile(GraphQLForm& form, std::string_view fileName, const std::string& path,
                                   std::size_t limit, base::system::Accept accept) {
    auto readFailure = [&](std::string what) {
        return std::unexpected(FilePartError{Error("read " + path + ": " + std::move(what)), true});
    };
    namespace sys = base::system;
    auto file = sys::InputFile::open(path, accept);
    if (!file) return std::unexpected(FilePartError{Error("open " + path + ": " + sys::causeText(file.error())), true});
    if (file->status().kind == sys::FileKind::directory) return readFailure("is a directory");
    const auto hint = static_cast<std::size_t>(file->status().size);

    auto read = addFilePartFromFd(form, fileName, file->handle(), hint, limit);
    if (!read) {
        // With no read failure set, the form itself failed, so the error is passed on as a writing
        // error.
        if (!read.error().read) return std::unexpected(FilePartError{std::move(read.error().error)});
        switch (read.error().read->kind) {
            case multipart::ReadFailure::kTooLarge:
                return readFailure(fmt::format("larger than {} bytes", limit));
            case multipart::ReadFailure::kOutOfMemory:
                return readFailure("out of memory");
            case multipart::ReadFailure::kSystem:
                return readFailure(sys::causeText(read.error().read->error));
        }
    }
    return {};
}

// Reserves min(sizeHint, limit)+512 bytes, so a hint larger than the limit cannot make an
// oversized reservation. A read failure comes back with an empty Error and `read` set, leaving the
// wording to the caller. On success it returns the number of bytes appended.
std::expected<std::size_t, FdPartError> addFilePartFromFd(GraphQLForm& form, std::string_view fileName, int fd,
                                                          std::size_t sizeHint, std::size_t limit) {
    if (auto ok = form.writer.createFormFile(std::to_string(form.files), fileName); !ok)
        return std::unexpected(FdPartError{wrap("write file part", ok.error()), std::nullopt});
    // The file, the closing boundary and any part after it, without growing the body again.
    form.writer.reserve(std::min(sizeHint, limit) + 512);
    auto read = form.writer.appendFrom(fd, sizeHint, limit);
    if (!read) return std::unexpected(FdPartError{Error(), read.error()});
    ++form.files;
    return *read;
}

// The form is taken by value and consumed. close() writes the closing boundary, and the content
// type is copied before take() hands the body to postBody.
Result<http::Response> postForm(PlatformClient& client, GraphQLForm form, std::size_t cap) {
    if (auto ok = form.writer.close(); !ok) return std::unexpected(wrap("close form", ok.error()));
    std::string contentType = form.writer.contentType();
    return client.postBody(form.writer.take(), std::move(contentType), cap);
}

Result<std::string> uploadReplyData(const http::Response& response, const PlatformClient& client) {
    // A status other than 200 fails at once with the client's key masked, before the body is
    // decoded.
    if (response.status != 200) return failure(replyStatusText(response, response.body, client.apiKey()));
    auto data = decodeGraphQLReply(response.body);
    if (!data) return std::unexpected(explainUndecodedReply(response, data.error(), client.urlSetting()));
    return data;
}

namespace {

// The result member of a write's reply data, read as WriteResult says.
Status checkWriteResult(std::string_view data, const WriteResult& result) {
    // Parses the data text, reads the member that `result` names, and fails with the notDone text
    // when writeRefused says the write did not happen.
    auto value = json::parse(data);
    if (!value) return std::unexpected(wrap("decode response", value.error()));
    auto member = readWriteResult(*value, result.member);
    if (!member) return std::unexpected(wrap("decode", member.error()));
    if (writeRefused(**member)) return failure(notDoneFor(result.notDone, **member));
    return {};
}

}  // namespace

Status decodeStatusResponse(const http::Response& response, const PlatformClient& client, const WriteResult& result) {
    auto data = uploadReplyData(response, client);
    if (!data) return std::unexpected(data.error());
    // Empty data fails even when the caller passed kUnexamined; only after that does an empty
    // member skip the result check.
    if (data->empty()) return failure("response carried no data");
    if (result.member.empty()) return {};
    return checkWriteResult(*data, result);
}

Status multipartUpload(PlatformClient& client, std::string_view query, std::string_view remotePath,
                       std::string_view content, const WriteResult& result) {
    // "file" stays null in operations; the map fills it from part "0".
    json::Value variables = {{"draft", true}, {"file", nullptr}, {"path", std::string(remotePath)}};
    auto form = beginSingleFileForm(query, variables);
    if (!form) return std::unexpected(form.error());
    if (auto ok = addFilePart(*form, lastPathElement(remotePath), content); !ok) return ok;
    auto response = postForm(client, std::move(*form), kStatusReplyCap);
    if (!response) return std::unexpected(response.error());
    return decodeStatusResponse(*response, client, result);
}

FilePartStatus multipartUploadFile(PlatformClient& client, std::string_view query, std::string_view remotePath,
                                   const std::string& localPath, const WriteResult& result,
                                   base::system::Accept accept) {
    // Errors outside the file read are wrapped with reading=false, while addFilePartFromFile's
    // errors pass through with their own flag.
    auto partFailure = [](Error e) { return std::unexpected(FilePartError{std::move(e)}); };
    json::Value variables = {{"draft", true}, {"file", nullptr}, {"path", std::string(remotePath)}};
    auto form = beginSingleFileForm(query, variables);
    if (!form) return partFailure(form.error());
    if (auto ok = addFilePartFromFile(*form, lastPathElement(remotePath), localPath, kReadLimit, accept); !ok)
        return std::unexpected(ok.error());
    auto response = postForm(client, std::move(*form), kStatusReplyCap);
    if (!response) return partFailure(response.error());
    if (auto ok = decodeStatusResponse(*response, client, result); !ok) return partFailure(ok.error());
    return {};
}

Status postStatusMutationVars(PlatformClient& client, std::string_view query,
                              const json::Value& variables, const WriteResult& result) {
    // A plain JSON request with no form, read through the 1 MiB status cap.
    auto response = client.postRaw(query, variables, kStatusReplyCap);
    if (!response) return std::unexpected(response.error());
    return decodeStatusResponse(*response, client, result);
}

Status postStatusMutation(PlatformClient& client, std::string_view query, std::string_view remotePath,
                          const WriteResult& result) {
    // The single variable {"path": remotePath}.
    return postStatusMutationVars(client, query, json::Value{{"path", std::string(remotePath)}}, result);
}

}  // namespace zarnik::cli
