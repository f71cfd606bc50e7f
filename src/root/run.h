#pragma once

namespace pendro {

// Start-up: logging, the application context, the shell and its event loop.
// Returns the process's exit code once the event loop has ended.
int run(int argc, char** argv);

}  // namespace pendro
