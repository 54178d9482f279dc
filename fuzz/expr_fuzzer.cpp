// The flow expression checks on arbitrary source text: the check of a configuration
// expression and the check of a predicate, each against a fresh environment, must match
// the same checks against an environment built once and reused (compiling never changes
// it), and the secret names read from the source must come out sorted and unique.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formactions/expr_eval.h"

namespace fa = zarnik::formactions;

namespace {

void sameOutcome(const zarnik::Status& fresh, const zarnik::Status& reused) {
    if (fresh.has_value() != reused.has_value()) std::abort();
    if (!fresh && fresh.error().message != reused.error().message) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fa::ExprEnvironment checkEnv = fa::exprCheckEnv();
    static const fa::ExprEnvironment predicateEnv = fa::exprPredicateCheckEnv();
    const std::string_view src(reinterpret_cast<const char*>(data), size);

    sameOutcome(fa::checkExprSource(src), fa::checkExprIn(src, checkEnv));
    sameOutcome(fa::checkPredicateExpr(src), fa::checkExprIn(src, predicateEnv));

    const auto names = fa::exprSecretNames(src);
    if (!std::is_sorted(names.begin(), names.end())) std::abort();
    if (std::adjacent_find(names.begin(), names.end()) != names.end()) std::abort();
    return 0;
}
