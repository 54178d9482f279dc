#pragma once
// URL text.
#include <string>
#include <string_view>

namespace zarnik::base::url {

// Whether byte c can stand in the path of a URL as written. It cannot when it is the blank,
// one of " < > \ ^ ` { | }, or any byte from 0x80 (every byte of a non-ASCII character).
// Control characters and DEL count as standing: no escape makes them part of a URL, and
// the URL parser refuses them.
bool standsInPath(unsigned char c);

// The URL written back as text with every byte of its path that cannot stand there
// percent-encoded (%XX, upper-case hex): "http://host/a b" -> "http://host/a%20b",
// "/caf\u00e9" -> "/caf%C3%A9". The path is what follows "scheme://authority" (or "//authority",
// or the start of a reference that has neither) up to "?" or "#". Escapes already written
// ("%20", and also a stray "%"), the reserved characters and everything outside the path
// stay as they are, so a URL that parses today comes back unchanged.
std::string escapePath(std::string_view url);

}  // namespace zarnik::base::url
