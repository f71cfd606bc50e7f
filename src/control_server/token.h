#pragma once
#include <string>

namespace pendro {

// 32 fresh bytes from the system's secure generator, as 64 lower-case hex
// digits. Guards the control server and each sign-in's state.
std::string random_token_hex();

}  // namespace pendro
