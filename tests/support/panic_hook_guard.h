#pragma once
// Puts the process-wide panic hook back after each test that replaces it.
#include "base/panic.h"

#include <gtest/gtest.h>

namespace pendro::testing {

class PanicHookTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = take_panic_hook(); }
    void TearDown() override { set_panic_hook(saved_); }

private:
    PanicHook saved_;
};

}  // namespace pendro::testing
