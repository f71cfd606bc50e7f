#pragma once
// Text from outside (a server's answer, a decoded query) made safe to pass on
// as UTF-8.

#include <string>
#include <string_view>

namespace pendro {

// Each byte that starts no well-formed UTF-8 sequence (overlong forms,
// surrogates and code points past U+10FFFF included) becomes U+FFFD.
std::string utf8_lossy(std::string_view in);

}  // namespace pendro
