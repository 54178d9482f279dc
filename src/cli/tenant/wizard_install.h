#pragma once
// The install request and the reading of its answer as it arrives: an event stream is read
// line by line while the server works, any other answer is gathered and judged at the end.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/errors.h"
#include "base/http.h"
#include "base/json_value.h"
#include "cli/platform.h"
#include "cli/tenant/wizard_stream.h"

namespace zarnik::cli::tenant {

// An accepted install answer is read up to this much; what lies beyond is never read.
inline constexpr std::size_t kWizardInstallCap = 64 * 1024 * 1024;
// Of a refusal, this much is read.
inline constexpr std::size_t kWizardRefusalCap = 1024 * 1024;

// POSTs the payload, as encoded JSON text, to /wizards/install through the run's client (its
// API key and time-out) with Content-Type application/json and Accept application/x-ndjson,
// handing the answer to onData as it arrives. Building and transport failures are the error.
Result<base::http::Response> postWizardInstall(PlatformClient& client, std::string body,
                                               const base::http::Client::OnData& onData);

// Sends the install and prints its outcome; the exit status.
int sendWizardInstall(Context& ctx, PlatformClient& client, const base::json::Value& payload, bool confirmOverQuota);

}  // namespace zarnik::cli::tenant
