#pragma once
// The early return of the record readers: a failed Status or Result ends the reader with
// its error.
#include <expected>

#define ZARNIK_TRY(expr)                                                  \
    do {                                                                  \
        if (auto st_ = (expr); !st_) return std::unexpected(st_.error()); \
    } while (0)
