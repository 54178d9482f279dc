/*
 * Sends a wizard install and prints its outcome while the answer arrives. postWizardInstall hands
 * each chunk to InstallReply::onData. The first chunk decides the form from the status and
 * Content-Type, and that form fixes the read cap. A stream feeds WizardStreamReader, which prints
 * each operation at once; a refusal or a document is gathered and judged after the transfer.
 * sendWizardInstall then picks one ending by form, probing the body when no JSON type is named,
 * and returns the exit status.
 */
#include "cli/tenant/wizard_install.h"

#include <optional>
#include <ostream>
#include <utility>

#include <fmt/format.h>

#include "base/json_raw.h"
#include "base/json_reader.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "base/text_format.h"
#include "cli/gql.h"
#include "cli/leaf.h"
#include "cli/platform.h"
#include "cli/tenant/wizard_api.h"

namespace zarnik::cli::tenant {

namespace http = base::http;
namespace json = base::json;

Result<http::Response> postWizardInstall(PlatformClient& client, std::string body,
                                         const http::Client::OnData& onData) {
    http::Request req;
    req.method = "POST";
    req.url = wizardsBase(client.endpoint()) + "/wizards/install";
    // The Accept header asks for the line-by-line event stream; the server may still answer with
    // one document.
    req.headers = {{"Content-Type", "application/json"}, {"Accept", "application/x-ndjson"}};
    req.body = std::move(body);
    req.redirects = http::Redirects::WithinOrigin;
    req.acceptGzip = true;
    // stream, not send: the body goes to onData chunk by chunk and is not held in the returned
    // response.
    return client.stream(std::move(req), onData);
}

namespace {

// What the answer turned out to be, once its status line and headers are known.
enum class Form { Unknown, Stream, Document, Refusal };

class InstallReply {
public:
    // Every operation the stream yields is printed at once through ctx, which is held by
    // reference, so the reply must not outlive the context.
    explicit InstallReply(Context& ctx) : stream_([&ctx](const WizardOp& op) { printStreamOp(ctx, op); }) {}

    bool onData(const http::Response& head, std::string_view data) {
        if (form_ == Form::Unknown) decide(head);
        // A refusal is kept to 1 MiB and every other form to 64 MiB, counted over all chunks in
        // read_.
        const std::size_t cap = form_ == Form::Refusal ? kWizardRefusalCap : kWizardInstallCap;
        std::size_t room = cap - read_;
        // Example: with the refusal cap of 1048576, read_ at 1048000 and a 1000-byte chunk, room
        // is 576, so 576 bytes are kept and false is returned to stop the transfer.
        bool more = data.size() <= room;
        if (!more) data = data.substr(0, room);
        read_ += data.size();
        // A stream stops when the reader refuses a line or the cap is reached; its bytes never go
        // into body_.
        if (form_ == Form::Stream) return stream_.feed(data) && more;
        body_.append(data);
        return more;
    }

    // Called once, on the first chunk, or by sendWizardInstall when no chunk came. It keeps the
    // head for the refusal text later.
    void decide(const http::Response& head) {
        head_ = head;
        status_ = head.status;
        contentType_ = head.header("Content-Type").value_or("");
        if (status_ != 200) {
            form_ = Form::Refusal;
        } else if (isNDJSONContentType(contentType_)) {
            form_ = Form::Stream;
        } else {
            form_ = Form::Document;
        }
    }

    Form form() const { return form_; }
    int status() const { return status_; }
    const http::Response& head() const { return head_; }
    const std::string& contentType() const { return contentType_; }
    std::string& body() { return body_; }
    WizardStreamReader& stream() { return stream_; }

private:
    Form form_ = Form::Unknown;
    http::Response head_;  // the status line and headers
    int status_ = 0;
    std::string contentType_;
    std::size_t read_ = 0;
    std::string body_;
    WizardStreamReader stream_;
};

// A stream that failed to finish prints its error; otherwise its final record is applied with the
// over-quota choice.
int finishStream(Context& ctx, bool confirmOverQuota, const Result<WizardInstallFinal>& final) {
    if (!final) return printFailure(ctx, final.error());
    return finishWizardInstall(ctx, confirmOverQuota, *final);
}

int printDocument(Context& ctx, std::string_view body) {
    auto status = printLegacyInstallResult(ctx, body);
    if (!status) return printFailure(ctx, status.error());
    return *status;
}

int printRefusal(Context& ctx, bool confirmOverQuota, const http::Response& head, std::string_view body,
                 std::string_view apiKey) {
    std::string error, detail, quota;
    // A body that is not a JSON object leaves error empty, so the status text is used instead.
    if (auto v = json::parse(body); v && v->is_object()) {
        bool ok = json::readText(*v, "error", "", error) && json::readText(*v, "detail", "", detail);
        // If either member fails to read, both are dropped, so a half-read pair is never printed.
        if (!ok) error.clear(), detail.clear();
        if (auto span = json::memberSpan(body, "quota"); span && *span) quota = std::string(**span);
    }
    // An answer without a code of the platform's is named by its status (a gateway's page by
    // its title, never its markup), with what the status line says besides (the proxy).
    if (error.empty()) {
        const bool page = isHtmlPage(replyMediaType(head), body);
        return printFailure(ctx, httpStatusText(head, page ? htmlPageText(body, apiKey) : detail));
    }
    // The quota code is only a hint when the user has not yet confirmed going over quota; with
    // --confirm set, it is printed as a failure.
    if (error == kQuotaPossible && !confirmOverQuota) {
        printQuotaHint(ctx, quota);
    } else {
        // The server's code and detail stay on the one line: a line feed in either is shown.
        printFailure(ctx, fmt::format("{}: {}", error, detail));
    }
    return 1;
}

}  // namespace

// The answer takes one of four endings: streamed operations, a refusal, a JSON document, or a body
// probed for its form.
int sendWizardInstall(Context& ctx, PlatformClient& client, const json::Value& payload, bool confirmOverQuota) {
    // Refused rather than sent with a byte changed.
    auto encoded = json::encodeStrict(payload);
    if (!encoded) return printFailure(ctx, wrap("encode request", encoded.error()));
    InstallReply reply(ctx);
    auto resp = postWizardInstall(client, std::move(*encoded), [&reply](const http::Response& head, std::string_view data) {
        return reply.onData(head, data);
    });
    // A transport error is named by how far reading got: nothing yet, during the stream, or during
    // a document.
    if (!resp) {
        switch (reply.form()) {
            case Form::Unknown:
                return printFailure(ctx, wrap("request", resp.error()));
            case Form::Stream:
                return printFailure(ctx, reply.stream().readFailed(resp.error()));
            case Form::Document:
                return printFailure(ctx, wrap("read", resp.error()));
            case Form::Refusal:
                break;  // judged on what arrived
        }
    } else if (reply.form() == Form::Unknown) {
        // No chunk means onData never ran, so the form is taken from the final status and headers.
        reply.decide(*resp);  // an answer without a body
    }

    switch (reply.form()) {
        case Form::Stream:
            return finishStream(ctx, confirmOverQuota, reply.stream().finish());
        case Form::Refusal:
            return printRefusal(ctx, confirmOverQuota, reply.head(), reply.body(), client.apiKey());
        default:
            break;
    }
    const std::string& body = reply.body();
    // A stream content type was already handled, so any JSON type here is the single document
    // form.
    if (isJSONContentType(reply.contentType())) return printDocument(ctx, body);
    // No JSON type named: one JSON object tells the two forms apart by its "type" member.
    auto probe = json::parse(body);
    if (!probe || !probe->is_object())
        return printFailure(ctx, fmt::format("decode: unrecognized response (Content-Type {})", base::quote(reply.contentType())));
    // An object with a "type" member is taken as one stream record and replayed through the NDJSON
    // reader.
    if (probe->contains("type")) {
        return finishStream(ctx, confirmOverQuota,
                            consumeWizardNDJSON(body, [&ctx](const WizardOp& op) { printStreamOp(ctx, op); }));
    }
    return printDocument(ctx, body);
}

}  // namespace zarnik::cli::tenant
