// {fmt}'s compiled part, built into the program from the library's own headers. Debian
// ships {fmt} only as a shared object, and a shared object costs the dynamic loader its
// mapping and relocations at every start; with this file the program needs no libfmt at
// run time. Only the builds that link the dependencies statically compile it in (the
// others link the shared library, which defines the same functions).
#if defined(ZARNIK_FMT_BUILT_IN)
#include <fmt/format-inl.h>

FMT_BEGIN_NAMESPACE
namespace detail {

// The templates the headers declare as compiled elsewhere, for the one character type the
// program formats.
template auto dragonbox::to_decimal(float x) noexcept -> dragonbox::decimal_fp<float>;
template auto dragonbox::to_decimal(double x) noexcept -> dragonbox::decimal_fp<double>;
template locale_ref::locale_ref(const std::locale& loc);
template auto locale_ref::get<std::locale>() const -> std::locale;
template auto thousands_sep_impl(locale_ref) -> thousands_sep_result<char>;
template auto decimal_point_impl(locale_ref) -> char;
template void buffer<char>::append(const char*, const char*);
template void vformat_to(buffer<char>&, string_view, basic_format_args<FMT_BUFFER_CONTEXT(char)>, locale_ref);

}  // namespace detail
FMT_END_NAMESPACE
#endif
