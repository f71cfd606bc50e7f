#pragma once
// Process-wide recording state: written by the recording session, read by
// the pill rule, the microphone monitor and the updater.

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

namespace pendro {

// True while a recording session is stored.
inline std::atomic<bool> RECORDING{false};

struct GuardedInstant {
    std::mutex mutex;
    std::optional<std::chrono::steady_clock::time_point> at;
};

// Before this instant the microphone monitor stays silent (set 1.5 s ahead
// by every start_recording).
inline GuardedInstant MIC_GRACE_UNTIL;

}  // namespace pendro
