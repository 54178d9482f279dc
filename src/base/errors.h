#pragma once
// Errors are plain values with a message. Functions that can fail return
// std::expected<T, Error>; wrap() layers a short prefix over a cause.
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace zarnik {

struct Error {
    std::string message;

    Error() = default;
    explicit Error(std::string m) : message(std::move(m)) {}
    const std::string& what() const { return message; }
    bool operator==(const Error&) const = default;
};

// "prefix: cause"
inline Error wrap(std::string_view prefix, const Error& cause) {
    std::string m(prefix);
    m += ": ";
    m += cause.message;
    return Error(std::move(m));
}

inline std::unexpected<Error> failure(std::string message) {
    return std::unexpected<Error>(Error(std::move(message)));
}

template <class T>
using Result = std::expected<T, Error>;

// For functions that succeed with nothing to return.
using Status = std::expected<void, Error>;

}  // namespace zarnik
