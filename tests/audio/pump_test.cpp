/*
 * Checks the audio pump and its helpers by feeding constant-valued samples into a microphone and a
 * system buffer and reading what comes out of the channel, the shell events and the log. Most pump
 * tests go through Harness, which runs one tick per call on the test's own thread, so durations
 * are written as tick counts and an hour needs no waiting. AUDIO_LEVEL is shared by the tests in
 * the process, so a test that cares about it sets it after building the Harness, which resets it.
 * The last two tests hand the pump to spawn_audio_pump instead, once with hand-fired ticks and
 * once on the real timer.
 */
#include "audio/pump.h"

#include "audio/level.h"
#include "audio/manual_ticks.h"
#include "base/build_settings.h"
#include "base/panic.h"
#include "support/log_capture.h"
#include "support/test_app.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <thread>

namespace pendro::audio {
namespace {

using namespace std::chrono_literals;

std::vector<std::int16_t> constant(std::size_t n, std::int16_t v) { return std::vector<std::int16_t>(n, v); }

void feed(const SampleBuffer& buffer, std::size_t n, std::int16_t v) { buffer->append(constant(n, v)); }

// A fake shell that also lets a test act at the moment an event goes out.
class HookShell : public testing::FakeShell {
public:
    // Runs inside the emitting call. With Harness that means in the middle of a tick, which is how
    // tests slip samples in between a tick's drain and its stop handling.
    std::function<void(std::string_view, const nlohmann::json&)> on_emit;
    void emit(std::string_view event, const nlohmann::json& payload) override {
        // Recorded first, so a hook that looks at the recorded events already finds the current
        // one among them.
        FakeShell::emit(event, payload);
        if (on_emit) on_emit(event, payload);
    }
    std::vector<double> levels() const {
        std::vector<double> out;
        for (auto& e : events_named("audio_level")) out.push_back(e.payload.get<double>());
        return out;
    }
};

// One pump with everything it is wired to. Member order matters: app needs the shell and base, and
// pump is built in the constructor body, once the buffers, channel, health and tick counter exist.
// The callbacks capture this, so a Harness has to stay where it was built.
struct Harness {
    testing::TestApp base;
    HookShell shell;
    // A second App over the same runtime and services, so that the pump's events reach the
    // HookShell above.
    App app{shell, base.runtime, base.app->services()};
    SampleBuffer mic = make_sample_buffer();
    SampleBuffer system = make_sample_buffer();
    std::pair<AudioSender, AudioReceiver> channel = make_audio_channel();
    StopFlag stop = make_stop_flag();
    struct Gap {
        std::int64_t start_ms;
        std::int64_t duration_ms;
    };
    std::vector<Gap> gaps;
    // At 48000 samples a second, the 2400-sample blocks of the stall test last 50 ms each, which
    // is where its expected gap start comes from.
    std::shared_ptr<CaptureHealth> health =
        std::make_shared<CaptureHealth>(48000, [this](std::int64_t start, std::int64_t duration) {
            gaps.push_back({start, duration});
        });
    std::vector<std::pair<std::uint32_t, bool>> mic_lost;  // (tick, lost)
    std::unique_ptr<AudioPump> pump;
    std::uint32_t ticks = 0;

    // The pump gets its own copy of channel.first while the Harness keeps the original. The
    // channel therefore has two senders, and both must go before it reads as closed.
    explicit Harness(bool stereo, std::unique_ptr<aec::AecProcessor> aec = nullptr) {
        AUDIO_LEVEL.store(0.0f);
        pump =
            std::make_unique<AudioPump>(app, PumpArgs{mic, system, channel.first, stop, stereo, std::move(aec), health,
                                                      [this](bool lost) { mic_lost.emplace_back(ticks, lost); }});
    }

    bool tick() {
        // Counted before the pump runs, so callbacks fired during the first tick see 1, not 0.
        ++ticks;
        return pump->tick();
    }

    // Empties the channel: a second call returns just what was sent since the first. It ends on an
    // empty and on a closed channel alike, so use closed() to tell them apart.
    std::vector<AudioChunk> received() {
        std::vector<AudioChunk> out;
        AudioChunk chunk;
        while (channel.second.poll(chunk) == AudioReceiver::Poll::chunk) out.push_back(std::move(chunk));
        return out;
    }
    // Polling takes a waiting chunk out and then answers false, losing that chunk. Call received()
    // first.
    bool closed() {
        AudioChunk chunk;
        return channel.second.poll(chunk) == AudioReceiver::Poll::closed;
    }
};

// The microphone sets the length of a stereo chunk. With 480 against 500, 480 pairs make 960
// samples and 20 system samples stay for the next drain; with 480 against 100, the last 380 system
// positions are 0. Without microphone samples nothing is taken from the system buffer, and in mono
// it is not touched at all.
TEST(DrainChunk, PairsTheSystemSoundWithTheMicrophone) {
    struct Case {
        const char* name;
        bool stereo;
        std::size_t mic, system;
        std::optional<std::size_t> chunk;  // samples; none for no chunk
        std::size_t system_left;
        std::size_t zero_filled;  // system positions given as 0
    } cases[] = {
        {"stereo 480 / 500", true, 480, 500, 960, 20, 0}, {"stereo 480 / 100", true, 480, 100, 960, 0, 380},
        {"stereo 480 / 0", true, 480, 0, 960, 0, 480},    {"no microphone", true, 0, 100, std::nullopt, 100, 0},
        {"mono 300", false, 300, 50, 300, 50, 0},         {"mono empty", false, 0, 0, std::nullopt, 0, 0},
    };
    for (const auto& c : cases) {
        auto mic = make_sample_buffer();
        auto system = make_sample_buffer();
        feed(mic, c.mic, 11);
        feed(system, c.system, 22);
        const auto chunk = drain_chunk(mic, system, c.stereo);
        EXPECT_EQ(chunk.has_value(), c.chunk.has_value()) << c.name;
        EXPECT_EQ(system->size(), c.system_left) << c.name;
        // In the cases without a chunk, the checks above are all there is to verify; going on
        // would dereference an empty optional.
        if (!chunk || !c.chunk) continue;
        EXPECT_EQ(mic->size(), 0u) << c.name;
        ASSERT_EQ(chunk->samples.size(), *c.chunk) << c.name;
        EXPECT_EQ(chunk->channels, c.stereo ? 2 : 1) << c.name;
        if (!c.stereo) {
            EXPECT_EQ(chunk->samples, constant(c.mic, 11)) << c.name;
            continue;
        }
        std::size_t zeros = 0;
        // Samples are interleaved: pair i has the microphone at 2i and the system sound at 2i + 1.
        for (std::size_t i = 0; i < c.mic; ++i) {
            EXPECT_EQ(chunk->samples[2 * i], 11) << c.name;
            const auto s = chunk->samples[2 * i + 1];
            EXPECT_TRUE(s == 22 || s == 0) << c.name;
            zeros += s == 0;
            if (s == 0) {
                // For 480 / 100 this demands i >= 480 - 380 = 100, so real system samples come
                // first and the padding after them.
                EXPECT_GE(i, c.mic - c.zero_filled) << c.name;  // only the tail is filled
            }
        }
        EXPECT_EQ(zeros, c.zero_filled) << c.name;
    }
}

// Follows samples through the canceller's queues. The first 300 microphone samples are short of a
// 480-sample frame, so no chunk comes out although both buffers are emptied. With 200 more the
// queue holds 500: one frame leaves as 480 pairs and 20 remain.
TEST(DrainStereoWithAec, WaitsForAWholeFrame) {
    auto aec = aec::AecProcessor::create(48000);
    auto mic = make_sample_buffer();
    auto system = make_sample_buffer();
    feed(mic, 300, 5);
    feed(system, 700, 6);
    EXPECT_FALSE(drain_stereo_with_aec(mic, system, *aec));
    EXPECT_EQ(mic->size(), 0u);
    EXPECT_EQ(system->size(), 0u);  // all of it went to the canceller
    EXPECT_EQ(aec->queued_mic(), 300u);

    feed(mic, 200, 5);
    const auto chunk = drain_stereo_with_aec(mic, system, *aec);
    ASSERT_TRUE(chunk);
    ASSERT_EQ(chunk->samples.size(), 960u);
    // The system buffer is empty by the second call, so these values can come just from the 700
    // samples queued during the first one.
    for (std::size_t i = 0; i < 480; ++i) ASSERT_EQ(chunk->samples[2 * i + 1], 6);  // the far end used
    EXPECT_EQ(aec->queued_mic(), 20u);

    // An empty microphone buffer leaves the system buffer alone.
    feed(system, 100, 6);
    // The 20 samples still queued in the canceller do not count as microphone input here; the
    // buffer itself has to hold something before the system side is drained.
    EXPECT_FALSE(drain_stereo_with_aec(mic, system, *aec));
    EXPECT_EQ(system->size(), 100u);
}

TEST(DrainAndSend, SendsOneRawChunkWhenThereIsOne) {
    auto [sender, receiver] = make_audio_channel();
    auto mic = make_sample_buffer();
    auto system = make_sample_buffer();
    AudioChunk got;

    drain_and_send(mic, system, &sender, true);
    EXPECT_EQ(receiver.poll(got), AudioReceiver::Poll::empty);

    feed(mic, 10, 1);
    drain_and_send(mic, system, nullptr, false);  // no sender: the chunk is discarded
    EXPECT_EQ(mic->size(), 0u);
    EXPECT_EQ(receiver.poll(got), AudioReceiver::Poll::empty);

    feed(mic, 3, 1);
    feed(system, 2, 2);
    drain_and_send(mic, system, &sender, true);
    ASSERT_EQ(receiver.poll(got), AudioReceiver::Poll::chunk);
    // Three microphone samples meet two system samples, so the third pair is completed with 0.
    EXPECT_EQ(got.samples, (std::vector<std::int16_t>{1, 2, 1, 2, 1, 0}));
}

// Covers the ways a thrown value can carry text: an owned string, a C string, a Panic and a
// standard exception. The null pointer has the same type as the literal, so the type alone is not
// enough; its value has to be checked before it is read as text.
TEST(PanicMessage, TextPayloadsAndOthers) {
    struct Case {
        std::exception_ptr error;
        std::string text;
    } cases[] = {
        {std::make_exception_ptr(std::string("owned text")), "owned text"},
        {std::make_exception_ptr("borrowed literal"), "borrowed literal"},
        {std::make_exception_ptr(Panic("raised", std::source_location::current())), "raised"},
        {std::make_exception_ptr(std::runtime_error("library error")), "library error"},
        {std::make_exception_ptr(42), "<non-string panic>"},
        {std::make_exception_ptr(static_cast<const char*>(nullptr)), "<non-string panic>"},
    };
    for (const auto& c : cases) EXPECT_EQ(panic_message(c.error), c.text);
}

// The steps share one schedule and each builds on the due time left by the one before. After 51 ms
// the next is due at 100; taking that one at 230 is 130 ms late, so the grid restarts at 230 + 50
// = 280. At 336 the tick due at 330 is 6 ms late, past the tolerance, giving 386. Reordering the
// rows changes the expected values.
TEST(IntervalSchedule, FirstAtOnceThenEveryPeriodWithoutCatchUp) {
    using Clock = IntervalSchedule::Clock;
    const Clock::time_point t0{std::chrono::seconds(100)};
    IntervalSchedule s(50ms);
    EXPECT_EQ(s.first(t0), t0);
    struct Step {
        std::chrono::milliseconds taken;  // when the due tick was taken, from t0
        std::chrono::milliseconds next;   // when the next is due
    } steps[] = {
        {0ms, 50ms},                     // on time
        {51ms, 100ms},                   // a little late still keeps the grid
        {230ms, 280ms},                  // late: due a full period after it, no burst for 150 and 200
        {280ms, 330ms}, {336ms, 386ms},  // more than 5 ms late
    };
    for (const auto& st : steps) EXPECT_EQ(s.after(t0 + st.taken), t0 + st.next) << st.taken.count();
}

// Five ticks give levels on ticks 2 and 4. The sixth is even, so it reports 0.5 once more before
// the stop adds the closing 0. A further tick returns false and emits nothing.
TEST(AudioPump, LevelOnEverySecondTickAndZeroAtTheStop) {
    testing::LogCapture logs;
    Harness h(false);
    AUDIO_LEVEL.store(0.5f);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(h.tick());
    EXPECT_EQ(h.shell.levels(), (std::vector<double>{0.5, 0.5}));
    h.stop->store(true);
    EXPECT_FALSE(h.tick());  // the sixth: runs in full, then stops
    EXPECT_EQ(h.shell.levels(), (std::vector<double>{0.5, 0.5, 0.5, 0.0}));
    EXPECT_FALSE(h.tick());  // stopped for good
    EXPECT_EQ(h.shell.levels().size(), 4u);

    const auto summary = logs.matching("vad summary");
    ASSERT_EQ(summary.size(), 1u);
    // No chunk was ever seen, so this also pins the ratio of an empty run to 0.00 rather than the
    // result of a division by zero.
    EXPECT_NE(summary[0].find("[pendro_lib::audio][INFO] vad summary · frames=0 forwarded=0 bytes_filtered=0 "
                              "filter_ratio=0.00 peak_mic_rms=0 peak_sys_rms=0"),
              std::string::npos)
        << summary[0];
}

// Widening 0.85f to double gives about 0.85000002, and JSON would print those extra digits. The
// payload must be the double nearest to the short decimal form; 0.5 in the test above is exact in
// both types and could not show the difference.
TEST(AudioPump, LevelIsSentAsItsFloatReads) {
    Harness h(false);
    AUDIO_LEVEL.store(0.85f);
    h.tick();
    h.tick();
    ASSERT_EQ(h.shell.levels().size(), 1u);
    EXPECT_EQ(h.shell.events_named("audio_level")[0].payload.dump(), "0.85");
}

// Forwarding during calibration does not depend on loudness, and a forwarded chunk leaves the
// silent count at 0. Afterwards quiet chunks are held back and counted until a loud one passes and
// resets the count.
TEST(AudioPump, CalibrationForwardsTheFirstFortyChunksThenGates) {
    testing::LogCapture logs;
    Harness h(false);
    for (int i = 0; i < 40; ++i) {
        feed(h.mic, 800, i % 2 ? 0 : 20);  // silence and near-silence alike
        h.tick();
    }
    EXPECT_EQ(h.received().size(), 40u);
    EXPECT_EQ(h.pump->silent_ticks(), 0u);
    for (int i = 0; i < 3; ++i) {
        feed(h.mic, 800, 0);
        h.tick();
    }
    EXPECT_TRUE(h.received().empty());
    EXPECT_EQ(h.pump->silent_ticks(), 3u);
    feed(h.mic, 800, 3000);
    h.tick();
    EXPECT_EQ(h.received().size(), 1u);
    EXPECT_EQ(h.pump->silent_ticks(), 0u);

    h.stop->store(true);
    h.tick();
    const auto summary = logs.matching("vad summary");
    ASSERT_EQ(summary.size(), 1u);
    // 40 calibration chunks, 3 held back and 1 loud make 44 frames, 41 of them forwarded. The
    // filtered bytes are 3 * 800 samples * 2 bytes = 4800, and the ratio is the forwarded share,
    // 41 / 44 = 0.93. The stopping tick finds empty buffers and adds no frame.
    EXPECT_NE(summary[0].find("frames=44 forwarded=41 bytes_filtered=4800 filter_ratio=0.93 peak_mic_rms=3000 "
                              "peak_sys_rms=0"),
              std::string::npos)
        << summary[0];
}

// Ticks at which `event` went out, counted from the pump's first tick.
struct EventTicks {
    std::vector<std::uint32_t> at;
};

// Replaces any hook set before. The hook keeps references to h and into, so both must exist for as
// long as ticks are run; the event name is copied.
void record_ticks(Harness& h, const std::string& event, EventTicks& into) {
    h.shell.on_emit = [&h, event, &into](std::string_view name, const nlohmann::json&) {
        if (name == event) into.at.push_back(h.ticks);
    };
}

TEST(AudioPump, ProlongedSilenceIsReportedOnceInAnHour) {
    testing::LogCapture logs;
    Harness h(false);
    EventTicks silence;
    record_ticks(h, "prolonged_silence_detected", silence);
    // One hour of 16 kHz audio: calibration (forwarded), then silence held
    // back, one loud chunk after the report, and silence again to the end.
    for (std::uint32_t t = 1; t <= 72'000; ++t) {
        feed(h.mic, 800, t == 20'000 ? 5000 : 0);
        h.tick();
    }
    // 800 samples at 16 kHz are 50 ms, so 600 s are 12,000 ticks, counted from the first held-back
    // chunk at tick 41. The loud chunk at 20,000 restarts the count, which passes 12,000 again at
    // tick 32,000, yet no second report follows.
    EXPECT_EQ(silence.at, (std::vector<std::uint32_t>{40 + 12'000}));
    EXPECT_EQ(logs.matching("[WARN] audio · prolonged silence detected (600s+) — emitting watchdog event").size(), 1u);
    EXPECT_EQ(h.shell.events_named("prolonged_silence_detected")[0].payload, nullptr);
}

// A tick that yields no chunk must still advance the silence count, or a dead microphone would
// never be reported. The canceller case keeps 300 samples queued, short of a frame, for the whole
// run. No frame reaches the VAD, so there is no calibration stretch and the report comes at 12,000
// instead of 12,040.
TEST(AudioPump, TicksWithoutAChunkCountAsSilent) {
    struct Case {
        const char* name;
        bool with_aec;
    } cases[] = {{"empty buffers", false}, {"less than a frame in the canceller", true}};
    for (const auto& c : cases) {
        Harness h(c.with_aec, c.with_aec ? aec::AecProcessor::create(48000) : nullptr);
        EventTicks silence;
        record_ticks(h, "prolonged_silence_detected", silence);
        feed(h.mic, 300, 1000);
        for (int t = 0; t < 13'000; ++t) {
            if (!c.with_aec && t == 0) h.mic->clear();
            h.tick();
        }
        EXPECT_EQ(h.pump->vad().frames(), 0u) << c.name;
        EXPECT_EQ(silence.at, (std::vector<std::uint32_t>{12'000})) << c.name;
    }
}

// The report needs 600 loud microphone ticks, 30 s at 50 ms, without the system sound being heard.
// Loud ticks add up and need not be adjacent: with only odd ticks loud, the 600th is tick 1199.
// The rows at 299 and 300 and at 119 and 120 fix the limits: 300 counts as speech, 120 as heard.
TEST(AudioPump, SystemSoundWatchdog) {
    struct Case {
        const char* name;
        bool stereo;
        std::function<std::int16_t(std::uint32_t)> mic;     // sample value at tick t
        std::function<std::int16_t(std::uint32_t)> system;  // sample value at tick t
        std::vector<std::uint32_t> reported_at;
        std::uint32_t device_change_at = 0;  // none
    } cases[] = {
        {"loud microphone, silent system", true, [](auto) { return 1000; }, [](auto) { return 0; }, {600}},
        {"loud every other tick", true, [](auto t) { return t % 2 ? 1000 : 100; }, [](auto) { return 0; }, {1199}},
        {"microphone just below 300", true, [](auto) { return 299; }, [](auto) { return 0; }, {}},
        {"microphone at 300", true, [](auto) { return 300; }, [](auto) { return 119; }, {600}},
        {"system heard once", true, [](auto) { return 1000; }, [](auto t) { return t == 300 ? 120 : 0; }, {}},
        {"mono never", false, [](auto) { return 1000; }, [](auto) { return 0; }, {}},
        // A new system-sound device (tick 400) is watched as the first one was.
        {"system heard, then a new device that stays silent",
         true,
         [](auto) { return 1000; },
         [](auto t) { return t == 300 ? 120 : 0; },
         {999},
         400},
    };
    for (const auto& c : cases) {
        testing::LogCapture logs;
        Harness h(c.stereo);
        EventTicks silent;
        record_ticks(h, "system_audio_silent", silent);
        for (std::uint32_t t = 1; t <= 1500; ++t) {
            // Ticks start at 1, so the default of 0 never matches and means no change.
            if (t == c.device_change_at) h.health->system_device_changed();
            feed(h.mic, 800, c.mic(t));
            feed(h.system, 800, c.system(t));
            h.tick();
        }
        EXPECT_EQ(silent.at, c.reported_at) << c.name;
        EXPECT_EQ(logs.matching("[WARN] audio · system channel silent through 30s+ of local speech — the other side "
                                "isn't being captured (dead tap / wrong output device / muted). Emitting "
                                "system_audio_silent.")
                      .size(),
                  c.reported_at.size())
            << c.name;
    }
}

// A microphone that delivers nothing while the system sound arrives: after
// half a second the other side goes out with silence beside it, the level
// reads 0, after 2.5 s the microphone is lost, and when it delivers again
// the stretch it was gone is one gap.
TEST(AudioPump, AStalledMicrophoneNoLongerHoldsBackTheSystemSound) {
    testing::LogCapture logs;
    Harness h(true);
    feed(h.mic, 2400, 1000);
    feed(h.system, 2400, 500);
    h.tick();
    ASSERT_EQ(h.received().size(), 1u);
    // No capture runs here, so the value stays until the pump itself clears it. That is what the 0
    // expected after the stall proves.
    AUDIO_LEVEL.store(0.5f);  // the microphone's last block

    std::vector<AudioChunk> sent;
    // The tick before the loop was number 1, so t is the count of ticks without microphone samples
    // and h.ticks is t + 1.
    for (std::uint32_t t = 1; t <= 60; ++t) {
        feed(h.system, 2400, 700);
        h.tick();
        for (auto& chunk : h.received()) sent.push_back(std::move(chunk));
        // The last tick of the grace: nothing has gone out and the level is untouched. The held
        // system samples leave from the next tick on.
        if (t == kMicStallTicks) {
            EXPECT_TRUE(sent.empty()) << "within the grace the microphone may still come";
            EXPECT_EQ(AUDIO_LEVEL.load(), 0.5f);
        }
    }
    EXPECT_TRUE(h.pump->microphone_stalled());
    EXPECT_EQ(AUDIO_LEVEL.load(), 0.0f);
    std::size_t frames = 0;
    for (const auto& chunk : sent) {
        ASSERT_EQ(chunk.channels, 2);
        for (std::size_t i = 0; i < chunk.samples.size(); i += 2) {
            ASSERT_EQ(chunk.samples[i], 0);
            ASSERT_EQ(chunk.samples[i + 1], 700);
        }
        frames += chunk.samples.size() / 2;
    }
    // 60 blocks of 2400 went in, and the total holds just if the blocks kept during the grace are
    // sent as well, not skipped to catch up.
    EXPECT_EQ(frames, 60u * 2400) << "none of the other side is dropped, the grace's included";
    // Exactly one notice, kMicLostTicks ticks after the last tick that had microphone samples.
    // Being stalled comes earlier and does not call this by itself.
    EXPECT_EQ(h.mic_lost, (std::vector<std::pair<std::uint32_t, bool>>{{1 + kMicLostTicks, true}}));
    EXPECT_TRUE(h.gaps.empty()) << "the stretch is still open";

    feed(h.mic, 2400, 1000);
    feed(h.system, 2400, 700);
    h.tick();
    EXPECT_FALSE(h.pump->microphone_stalled());
    ASSERT_FALSE(h.mic_lost.empty());
    // Tick 62 is the first chunk, the 60 stalled ticks and this one. The return is reported on the
    // very tick that brings samples.
    EXPECT_EQ(h.mic_lost.back(), (std::pair<std::uint32_t, bool>{62, false}));
    ASSERT_EQ(h.gaps.size(), 1u);
    EXPECT_EQ(h.gaps[0].start_ms, 50) << "after the one chunk sent before the stall";
    EXPECT_GE(h.gaps[0].duration_ms, (kMicStallTicks + 1) * kPumpTick.count());
    const auto back = h.received();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].samples[0], 1000);
    // The new microphone samples pair with the system block that arrived with them; no leftover
    // from the stall shifts the two sides apart.
    EXPECT_EQ(back[0].samples[1], 700);
}

// 100 ticks are 5 s, longer than the stall and the loss both need. In stereo a stall requires
// system sound waiting to be sent, and in mono the system buffer plays no part, so neither case
// sends silence or reports a loss.
TEST(AudioPump, AMicrophoneStallWithoutSystemSoundIsNoStall) {
    struct Case {
        const char* name;
        bool stereo;
        bool system_sound;
    } cases[] = {{"stereo, the system silent too", true, false}, {"mono", false, true}};
    for (const auto& c : cases) {
        Harness h(c.stereo);
        for (std::uint32_t t = 1; t <= 100; ++t) {
            if (c.system_sound) feed(h.system, 2400, 700);
            h.tick();
        }
        EXPECT_FALSE(h.pump->microphone_stalled()) << c.name;
        EXPECT_TRUE(h.received().empty()) << c.name;
        EXPECT_TRUE(h.mic_lost.empty()) << c.name;
    }
}

// The fault strikes after the microphone buffer was drained, so each of the two chunks is lost,
// but the tick still returns true and goes on to the level step. The third chunk then passes
// normally.
TEST(AudioPump, APanicInTheGuardedSectionLeavesThePumpTicking) {
    if constexpr (!build::kTestHooks) GTEST_SKIP() << "fault injection needs a build with test hooks";
    testing::LogCapture logs;
    std::vector<PanicInfo> panics;
    set_panic_hook([&](const PanicInfo& info) { panics.push_back(info); });
    Harness h(false);
    AUDIO_LEVEL.store(0.25f);

    ::setenv("PENDRO_FAULT", "audio_pump", 1);
    feed(h.mic, 800, 1000);
    EXPECT_TRUE(h.tick());
    feed(h.mic, 800, 1000);
    EXPECT_TRUE(h.tick());
    ::unsetenv("PENDRO_FAULT");

    ASSERT_EQ(panics.size(), 2u);
    EXPECT_EQ(panics[0].message, "injected fault in audio_pump");
    EXPECT_NE(panics[0].location.find("src/audio/pump.cpp"), std::string::npos) << panics[0].location;
    EXPECT_EQ(logs.matching("[ERROR] audio mixer panicked: injected fault in audio_pump").size(), 2u);
    EXPECT_EQ(h.mic->size(), 0u);            // what was taken out is lost
    EXPECT_TRUE(h.received().empty());       // and never sent
    EXPECT_EQ(h.shell.levels().size(), 1u);  // the level step still ran on tick 2

    feed(h.mic, 800, 1000);  // the buffer locks normally again
    EXPECT_TRUE(h.tick());
    EXPECT_EQ(h.received().size(), 1u);
    h.stop->store(true);
    EXPECT_FALSE(h.tick());
    // Only the third chunk is counted: the two lost ones never got as far as the frame counter.
    EXPECT_EQ(logs.matching("vad summary · frames=1 forwarded=1").size(), 1u);
    take_panic_hook();
}

// 45 ticks are chosen so that the next one is even and reports a level, which is the moment the
// hook needs. Of the 45 chunks, 40 pass as calibration and 5 are held back.
TEST(AudioPump, TheStopSendsTheLastSamplesRawAndInOrder) {
    testing::LogCapture logs;
    Harness h(true, aec::AecProcessor::create(48000));
    for (int t = 0; t < 45; ++t) {  // calibrated on near-silence; after that it is held back
        feed(h.mic, 480, 2);
        feed(h.system, 480, 0);
        h.tick();
    }
    EXPECT_EQ(h.received().size(), 40u);

    // Samples that arrive after the last tick's drain (here: while it
    // reports the level) go out raw, though the gate would hold them back
    // and the canceller would keep them for a whole frame.
    h.shell.on_emit = [&](std::string_view name, const nlohmann::json& level) {
        // Skips the closing 0, so the extra samples are added once, by the level report of the
        // 46th tick.
        if (name != "audio_level" || level == 0.0) return;
        feed(h.mic, 300, 7);
        feed(h.system, 300, 9);
    };
    AUDIO_LEVEL.store(0.3f);
    feed(h.mic, 480, 2);
    h.stop->store(true);
    EXPECT_FALSE(h.tick());  // the 46th tick reports the level, then stops

    const auto chunks = h.received();
    ASSERT_EQ(chunks.size(), 1u);
    std::vector<std::int16_t> raw;
    for (int i = 0; i < 300; ++i) raw.insert(raw.end(), {7, 9});
    // 300 pairs are less than a 480-sample frame, so getting them unchanged shows that the final
    // drain bypasses the canceller as well as the gate.
    EXPECT_EQ(chunks[0].samples, raw);
    EXPECT_EQ(chunks[0].channels, 2);
    EXPECT_EQ(h.shell.levels().back(), 0.0);

    const auto lines = logs.lines();
    const auto at = [&](const std::string& text) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos) return static_cast<long>(i);
        // A missing text gives -1, which would sort before any real line. The check for >= 0 below
        // therefore has to come before the order is compared.
        return -1L;
    };
    ASSERT_GE(at("[pendro_lib::audio][INFO] pump · final drain done"), 0);
    EXPECT_LT(at("pump · final drain done"), at("vad summary · frames=46 forwarded=40"));
}

// Here the last tick has a loud chunk of its own to send, so the order of the two sends becomes
// visible: first its 800 pairs, then the 5 late samples.
TEST(AudioPump, TheFinalDrainFollowsTheLastTicksChunk) {
    Harness h(true);
    for (int t = 0; t < 45; ++t) {
        feed(h.mic, 800, 0);
        h.tick();
    }
    EXPECT_EQ(h.received().size(), 40u);
    h.shell.on_emit = [&](std::string_view name, const nlohmann::json& level) {
        if (name != "audio_level" || level == 0.0) return;
        feed(h.mic, 5, 4);  // quiet: the gate would hold it back
    };
    AUDIO_LEVEL.store(0.3f);
    feed(h.mic, 800, 3000);
    feed(h.system, 800, 0);
    h.stop->store(true);
    h.tick();
    const auto chunks = h.received();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].samples.size(), 1600u);
    EXPECT_EQ(chunks[0].samples[0], 3000);
    // The system buffer was already emptied by the tick's regular drain, so the late microphone
    // samples are paired with 0.
    EXPECT_EQ(chunks[1].samples, (std::vector<std::int16_t>{4, 0, 4, 0, 4, 0, 4, 0, 4, 0}));
}

// Tries both orders of release. A stopped pump gives up its own sender, but the channel stays open
// while the test still holds one, and the other way round.
TEST(AudioPump, TheChannelClosesWhenTheLastSenderGoes) {
    for (bool session_first : {true, false}) {
        Harness h(false);
        feed(h.mic, 10, 1);
        h.tick();
        if (session_first) h.channel.first.release();
        EXPECT_EQ(h.received().size(), 1u);
        EXPECT_FALSE(h.closed());
        h.stop->store(true);
        h.tick();
        if (!session_first) {
            EXPECT_FALSE(h.closed());
            h.channel.first.release();
        }
        EXPECT_TRUE(h.closed());
    }
}

// Silence is judged by what the gate lets through, not by delivery. With the receiver gone, both
// fed chunks still count as forwarded, and the second one resets the silent tick between them.
TEST(AudioPump, AClosedChannelStillResetsSilence) {
    Harness h(false);
    { AudioReceiver gone = std::move(h.channel.second); }
    feed(h.mic, 10, 1);
    h.tick();
    h.tick();
    EXPECT_EQ(h.pump->silent_ticks(), 1u);
    feed(h.mic, 10, 1);
    h.tick();
    EXPECT_EQ(h.pump->silent_ticks(), 0u);
    EXPECT_EQ(h.pump->vad().forwarded(), 2u);
}

TEST(SpawnAudioPump, RunsOnTheInjectedTicksUntilTheStop) {
    testing::TestApp t;
    auto [session, receiver] = make_audio_channel();
    auto mic = make_sample_buffer();
    auto system = make_sample_buffer();
    auto stop = make_stop_flag();
    auto ticks = std::make_shared<testing::ManualTicks>();
    spawn_audio_pump(*t.app, mic, system, session, stop, true, nullptr, ticks);

    for (int i = 0; i < 4; ++i) {
        feed(mic, 800, 100);
        feed(system, 800, 200);
        // The chunks are polled below without any waiting, so this relies on a tick having
        // finished its work when fire() returns.
        ASSERT_TRUE(ticks->fire());
    }
    AudioChunk chunk;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(receiver.poll(chunk), AudioReceiver::Poll::chunk);
        EXPECT_EQ(chunk.samples.size(), 1600u);
    }
    session.release();
    stop->store(true);
    ASSERT_TRUE(ticks->fire());
    EXPECT_FALSE(ticks->pending());
    // One request per tick, four regular and the stopping one. After the stop no further tick is
    // asked for, which is why none is pending.
    EXPECT_EQ(ticks->requested(), 5);
    EXPECT_EQ(receiver.poll(chunk), AudioReceiver::Poll::closed);
    EXPECT_EQ(t.shell.events_named("audio_level").back().payload, 0.0);
}

TEST(SpawnAudioPump, TicksOnTheRuntimeTimer) {
    testing::TestApp t;
    auto [session, receiver] = make_audio_channel();
    auto mic = make_sample_buffer();
    auto system = make_sample_buffer();
    auto stop = make_stop_flag();
    // A value other than 0 lets the closing 0 be told apart from the regular reports.
    AUDIO_LEVEL.store(0.5f);
    feed(mic, 800, 100);
    spawn_audio_pump(*t.app, mic, system, session, stop, false, nullptr);
    // Levels go out on every second tick, so two of them mean the timer has fired repeatedly and
    // the fed chunk has been handled.
    ASSERT_TRUE(t.shell.wait_for("audio_level", 2));  // four ticks at least

    session.release();
    stop->store(true);
    AudioChunk chunk;
    // The third level may be a regular one sent before the stop was noticed, so it does not prove
    // the pump has finished. The loop below waits for the channel to close instead, for at most 5
    // s.
    ASSERT_TRUE(t.shell.wait_for("audio_level", 3));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    AudioReceiver::Poll poll;
    // The poll comes before the time check, so poll has a value even if the deadline has already
    // passed.
    while ((poll = receiver.poll(chunk)) != AudioReceiver::Poll::closed &&
           std::chrono::steady_clock::now() < deadline) {
        if (poll == AudioReceiver::Poll::empty)
            std::this_thread::sleep_for(5ms);
        else
            EXPECT_EQ(chunk.samples, constant(800, 100));
    }
    EXPECT_EQ(poll, AudioReceiver::Poll::closed);
    // Read as soon as the channel is closed, so the closing level must go out before the pump lets
    // go of its sender.
    EXPECT_EQ(t.shell.events_named("audio_level").back().payload, 0.0);
}

}  // namespace
}  // namespace pendro::audio
