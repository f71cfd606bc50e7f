#pragma once
// The program's icon artwork, decoded at build time from config/icons.
#include "platform/context.h"

namespace pendro {
using platform::IconImage;
extern const IconImage kDefaultWindowIcon;  // 16 × 16
extern const IconImage kTrayIcon;           // 32 × 32, opaque
}  // namespace pendro
