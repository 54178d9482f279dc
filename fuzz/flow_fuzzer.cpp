// Flow documents on arbitrary text: the decoder, the graph rules over what decodes, and
// the whole offline check (decode, graph rules, Liquid, GraphQL, expressions, secrets),
// whose outcome must agree with the decoder's and the graph rules'.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formactions/flow_doc.h"
#include "formactions/flow_validator.h"
#include "formactions/validate_checks.h"

namespace fa = zarnik::formactions;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    auto doc = fa::parseFlowDoc(text);
    bool graphOk = false;
    if (doc) {
        graphOk = fa::validateFlow(*doc).has_value();
        (void)fa::detectCycle(*doc);
    }

    auto report = fa::validateFlowBytes(text, "fuzz.json");
    if (report.has_value() != graphOk) std::abort();
    if (report) {
        if (report->flowPath != "fuzz.json") std::abort();
        if (report->nodes != static_cast<int>(doc->nodes.size())) std::abort();
        if (report->queryFailed > report->queryChecked) std::abort();
    }
    return 0;
}
