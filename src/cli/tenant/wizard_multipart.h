#pragma once
// The body of the wizard media upload: a plain multipart/form-data document with one file
// part per blob and no other field.
#include <string>
#include <vector>

#include "base/errors.h"
#include "cli/tenant/wizard_media.h"

namespace zarnik::cli::tenant {

struct MultipartBody {
    std::string body;
    std::string contentType;  // "multipart/form-data; boundary=<boundary>"
};

// A random boundary; each part carries exactly Content-Disposition ("form-data; name=
// "<escaped name>"; filename="<escaped name>"") and Content-Type, then the blob's bytes.
Result<MultipartBody> buildWizardMediaForm(const std::vector<WizardMediaBlob>& blobs);

}  // namespace zarnik::cli::tenant
