#pragma once
// Log lines are formatted as usual, every level, and thrown away: the
// formatting is part of what is fuzzed, the output would only slow it.

#include "base/logging.h"

#include <cstdio>

namespace pendro::fuzzing {

inline void quiet_log() {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    log::Filter filter = log::default_filter();
    filter.global = log::Level::trace;
    filter.targets.clear();
    log::Logger::instance().configure(filter, std::nullopt, sink);
}

}  // namespace pendro::fuzzing
