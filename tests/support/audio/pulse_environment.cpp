/*
 * The first call of `shared_pulse_daemon()` registers the environment with GoogleTest, which owns
 * it from then on; the pointer handed out is null before `SetUp` and again after `TearDown`.
 */
#include "support/audio/pulse_daemon.h"

#include <gtest/gtest.h>

namespace pendro::testing {

namespace {

class DaemonEnvironment : public ::testing::Environment {
public:
    void SetUp() override { shared_pulse_daemon() = new PulseDaemon(); }
    void TearDown() override {
        delete shared_pulse_daemon();
        shared_pulse_daemon() = nullptr;
    }
};

}  // namespace

PulseDaemon*& shared_pulse_daemon() {
    static PulseDaemon* daemon = nullptr;
    static const auto* const registered = ::testing::AddGlobalTestEnvironment(new DaemonEnvironment);
    (void)registered;
    return daemon;
}

}  // namespace pendro::testing
