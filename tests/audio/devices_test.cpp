/*
 * Checks the microphone probe and the device list, first as functions on a scripted backend and
 * then through the app commands that wrap them. The probe opens the default input, starts it and
 * answers by whether a block arrives, so the scripted devices differ in where that sequence breaks
 * off. The list is built from enumeration, with the default only used to mark rows. Log capture
 * separates failures that warn from those that stay quiet.
 */
#include "audio/devices.h"
#include "base/logging.h"
#include "support/audio/scripted_backend.h"
#include "support/call.h"
#include "support/test_app.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace pendro::audio {
namespace {

using testing::ScriptedBackend;
using testing::ScriptedDeviceSpec;

// A format the probe accepts, so cases using it fail or pass for other reasons.
constexpr SupportedConfig kMono48k{1, 48000, SampleFormat::F32};

using testing::LogCapture;

TEST(MicProbe, AnswersByWhetherABlockArrived) {
    struct Case {
        const char* what;
        bool has_default;
        ScriptedDeviceSpec spec;
        bool authorized;
        const char* warning;  // expected in the log, or null for no warning
    };
    // `block_on_play` stands for a device that delivers as soon as it is started. The failing
    // cases set it too, except the one about the missing block, so a denial there cannot come from
    // silence of the device.
    const Case cases[] = {
        {"silence counts", true, {.name = "Mic", .input_config = kMono48k, .block_on_play = true}, true, nullptr},
        {"no block within the window", true, {.name = "Mic", .input_config = kMono48k}, false, nullptr},
        {"no default device", false, {.name = "Mic", .input_config = kMono48k, .block_on_play = true}, false, nullptr},
        {"config unreadable", true, {.name = "Mic", .block_on_play = true}, false, nullptr},
        {"I32 refused",
         true,
         {.name = "Mic", .input_config = SupportedConfig{1, 48000, SampleFormat::I32}, .block_on_play = true},
         false,
         "mic probe: unsupported sample format I32"},
        {"build fails",
         true,
         {.name = "Mic", .input_config = kMono48k, .build_error = "busy", .block_on_play = true},
         false,
         nullptr},
        {"start fails",
         true,
         {.name = "Mic", .input_config = kMono48k, .play_error = "denied", .block_on_play = true},
         false,
         nullptr},
        {"U16 accepted",
         true,
         {.name = "Mic", .input_config = SupportedConfig{2, 44100, SampleFormat::U16}, .block_on_play = true},
         true,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedBackend backend;
        auto device = backend.add(c.spec);
        // The device is added either way. Without this call it exists but is not the default, and
        // the probe must not fall back to it.
        if (c.has_default) backend.set_default_input(device);
        // Created before the probe so that its warnings are caught, and anew for each case so that
        // no earlier text matches.
        LogCapture log;
        EXPECT_EQ(probe_default_mic(backend), c.authorized);
        const auto text = log.text();
        // Only the refused format is expected to warn; the other failures give a plain denial.
        if (c.warning)
            EXPECT_NE(text.find(std::string("[pendro_lib::audio][WARN] ") + c.warning), std::string::npos) << text;
        else
            EXPECT_EQ(text.find("WARN"), std::string::npos) << text;
        EXPECT_EQ(device->live_streams(), 0u) << "the probe's stream is gone when it returns";
    }
}

TEST(MicProbe, StreamErrorIsAWarningAndTheFlagDecides) {
    ScriptedBackend backend;
    auto device = backend.add({.name = "Mic", .input_config = kMono48k});
    backend.set_default_input(device);
    LogCapture log;
    // The probe blocks its caller while it waits, so the error has to come from a second thread.
    // That thread spins until a stream is live, since there is nothing to report an error on
    // before then.
    std::thread noise([&] {
        while (device->live_streams() == 0) std::this_thread::yield();
        device->fail("overrun");
    });
    // No block ever arrives, and the error neither ends in success nor replaces the answer.
    EXPECT_FALSE(probe_default_mic(backend));
    noise.join();
    EXPECT_NE(log.text().find("[pendro_lib::audio][WARN] mic probe stream error: overrun"), std::string::npos);
}

TEST(MicProbe, TheCommandAnswersAuthorizedOrDenied) {
    ScriptedBackend backend;
    auto device = backend.add({.name = "Mic", .input_config = kMono48k, .block_on_play = true});
    backend.set_default_input(device);
    BackendAudioDevices devices(backend);
    // The app is given a pointer, so the devices and their backend are declared first and are
    // destroyed after it.
    testing::TestApp t(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &devices);
    auto reply = testing::call(*t.app, "probe_mic");
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->ok);
    EXPECT_EQ(reply->value, "authorized");

    // A backend without devices is denied in the same way as a microphone that stays silent.
    ScriptedBackend empty;
    BackendAudioDevices none(empty);
    testing::TestApp t2(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &none);
    EXPECT_EQ(testing::call(*t2.app, "probe_mic")->value, "denied");
}

using Listed = std::vector<std::pair<std::string, bool>>;

// Reduces the devices to pairs, which compare directly and print readably when a test fails.
Listed rows(const std::vector<pendro::AudioDevice>& devices) {
    Listed out;
    for (auto& d : devices) out.emplace_back(d.name, d.is_default);
    return out;
}

TEST(DeviceList, RowsNamesAndTheDefaultMark) {
    ScriptedBackend backend;
    auto built_in = backend.add({.name = "Built-in"});
    backend.add({.name = "USB"});
    backend.add({.name = "Built-in"});                                          // same name as the default: marked too
    backend.add({.name = std::nullopt});                                        // unreadable name
    backend.add({.name = "No configs", .offers_input = false});                 // left out
    backend.add({.name = "Unreadable configs", .offers_input = std::nullopt});  // left out
    backend.set_default_input(built_in);
    auto listed = list_audio_devices(backend);
    ASSERT_TRUE(listed);
    // Rows keep the order in which the devices were added, and two devices of one name stay two
    // rows.
    EXPECT_EQ(rows(listed.value()),
              (Listed{{"Built-in", true}, {"USB", false}, {"Built-in", true}, {"<unnamed>", false}}));
}

TEST(DeviceList, WithoutAReadableDefaultNothingIsMarked) {
    // Covers both having no default and having one whose name cannot be read. In the second case
    // the placeholder name must not be matched against the unreadable default, or the first row
    // would be marked.
    for (bool has_default : {false, true}) {
        ScriptedBackend backend;
        auto nameless = backend.add({.name = std::nullopt});
        backend.add({.name = "USB"});
        if (has_default) backend.set_default_input(nameless);
        auto listed = list_audio_devices(backend);
        ASSERT_TRUE(listed);
        EXPECT_EQ(rows(listed.value()), (Listed{{"<unnamed>", false}, {"USB", false}})) << has_default;
    }
}

// Being the default gives no way around the filter: the row is left out like that of any device
// without input configs.
TEST(DeviceList, ADefaultWithoutConfigsIsNotListed) {
    ScriptedBackend backend;
    auto def = backend.add({.name = "Ghost", .offers_input = false});
    backend.set_default_input(def);
    auto listed = list_audio_devices(backend);
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed.value().empty());
}

TEST(DeviceList, TheCommandAnswersAnArrayOrTheEnumerationError) {
    ScriptedBackend backend;
    backend.set_default_input(backend.add({.name = "Mic"}));
    BackendAudioDevices devices(backend);
    testing::TestApp t(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &devices);
    auto reply = testing::call(*t.app, "list_audio_devices");
    ASSERT_TRUE(reply && reply->ok);
    // Compared as parsed JSON, so key order and spacing do not matter.
    EXPECT_EQ(reply->value, nlohmann::json::parse(R"([{"name":"Mic","is_default":true}])"));

    // The same app has just answered with a list, so the error also shows that the command
    // enumerates again and does not repeat an earlier result.
    backend.fail_enumeration("server went away");
    reply = testing::call(*t.app, "list_audio_devices");
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->value, "could not list devices: server went away");
}

}  // namespace
}  // namespace pendro::audio
