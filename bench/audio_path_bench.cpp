// The echo canceller and the pump against the bare speexdsp calls on the
// same audio: the espeak-ng echo fixture, looped.

#include "aec/aec_processor.h"
#include "audio/pump.h"
#include "support/echo_fixture.h"
#include "support/test_app.h"

#include <benchmark/benchmark.h>
#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <ctime>
#include <map>

namespace {

using namespace pendro;

// Builds the fixture for a rate at its first request and keeps it until the process ends. std::map
// leaves its elements in place when others are added, so the returned reference stays valid for
// Loop to hold.
const testing::EchoFixture& fixture(std::uint32_t rate) {
    static std::map<std::uint32_t, testing::EchoFixture> made;
    auto it = made.find(rate);
    if (it == made.end()) it = made.emplace(rate, testing::make_echo_fixture(rate)).first;
    return it->second;
}

// CPU time of the calling thread alone, so work on other threads doesn't show and both readings of
// a difference must come from one thread.
double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Cycles through the fixture `n` samples at a time.
class Loop {
public:
    explicit Loop(const testing::EchoFixture& f) : f_(f) {}
    void next(std::size_t n, std::vector<std::int16_t>& mic, std::vector<std::int16_t>& far) {
        mic.resize(n);
        far.resize(n);
        // at_ carries over between calls, so successive blocks join up until the fixture wraps.
        // One index serves both signals and wraps at the length of mic: mic must not be empty, and
        // system must be at least as long.
        for (std::size_t i = 0; i < n; ++i) {
            mic[i] = f_.mic[at_];
            far[i] = f_.system[at_];
            at_ = (at_ + 1) % f_.mic.size();
        }
    }

private:
    const testing::EchoFixture& f_;
    std::size_t at_ = 0;
};

// The bare library: what the processor wraps, set up the same way.
struct BareSpeex {
    SpeexEchoState* echo;
    SpeexPreprocessState* pre;
    int frame;
    explicit BareSpeex(std::uint32_t rate) : frame(static_cast<int>(rate / 100)) {
        // 10 ms frames and a 200 ms echo tail: 480 and 9600 samples at 48000 Hz, 160 and 3200 at
        // 16000 Hz.
        echo = speex_echo_state_init(frame, static_cast<int>(rate / 5));
        pre = speex_preprocess_state_init(frame, static_cast<int>(rate));
        // Lets the preprocessor also suppress the echo that is left after cancellation.
        speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_ECHO_STATE, echo);
        // A new echo state assumes 8000 Hz until told otherwise. The call reads the rate through a
        // pointer to int, hence the local.
        int r = static_cast<int>(rate);
        speex_echo_ctl(echo, SPEEX_ECHO_SET_SAMPLING_RATE, &r);
    }
    ~BareSpeex() {
        speex_echo_state_destroy(echo);
        speex_preprocess_state_destroy(pre);
    }
    // Each pointer must cover `frame` samples. The canceller fills out and the preprocessor then
    // reworks it in place, so the two calls can't be swapped.
    void run(const std::int16_t* mic, const std::int16_t* far, std::int16_t* out) {
        speex_echo_cancellation(echo, mic, far, out);
        speex_preprocess_run(pre, out);
    }
};

void BM_AecFrame(benchmark::State& state) {
    const auto rate = static_cast<std::uint32_t>(state.range(0));
    auto aec = aec::AecProcessor::create(rate);
    Loop loop(fixture(rate));
    std::vector<std::int16_t> mic, far;
    // The processor outlives the iterations, so what its filter has learnt carries from frame to
    // frame. Pausing the timer keeps the fixture copy out of the figure.
    for (auto _ : state) {
        state.PauseTiming();
        loop.next(aec->frame_size(), mic, far);
        state.ResumeTiming();
        benchmark::DoNotOptimize(aec->process(mic, far));
    }
    state.SetLabel("echo canceller + preprocessor, one 10 ms frame");
}

void BM_BareSpeexFrame(benchmark::State& state) {
    const auto rate = static_cast<std::uint32_t>(state.range(0));
    BareSpeex speex(rate);
    Loop loop(fixture(rate));
    std::vector<std::int16_t> mic, far, out(static_cast<std::size_t>(speex.frame));
    for (auto _ : state) {
        state.PauseTiming();
        loop.next(static_cast<std::size_t>(speex.frame), mic, far);
        state.ResumeTiming();
        speex.run(mic.data(), far.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel("bare speexdsp calls, one 10 ms frame");
}

constexpr std::uint32_t kHourRate = 48000;
constexpr std::size_t kTicksPerHour = 72'000;
// 50 ms at 48 kHz is 2400 samples; 72,000 such ticks make 172.8 million samples, or 3600 s.
constexpr std::size_t kSamplesPerTick = kHourRate / 20;
// Written by BM_BareSpeexHour and read by BM_PumpHour. It stays 0 when the baseline is filtered
// out of a run, and the ratio is then left out.
double bare_hour_cpu = 0;

// One hour of 48 kHz audio through the bare calls, frame by frame. The hour
// benchmarks count only the work, not the copying of the looped fixture.
void BM_BareSpeexHour(benchmark::State& state) {
    Loop loop(fixture(kHourRate));
    std::vector<std::int16_t> mic, far, out(kHourRate / 100);
    for (auto _ : state) {
        BareSpeex speex(kHourRate);
        double cpu = 0;
        for (std::size_t t = 0; t < kTicksPerHour; ++t) {
            loop.next(kSamplesPerTick, mic, far);
            const double start = thread_cpu_seconds();
            // out holds 480 samples, so a tick of 2400 splits into exactly five frames. With a
            // tick that isn't a multiple of the frame, the last call would read past the end of
            // mic and far.
            for (std::size_t f = 0; f < kSamplesPerTick; f += out.size())
                speex.run(mic.data() + f, far.data() + f, out.data());
            cpu += thread_cpu_seconds() - start;
        }
        bare_hour_cpu = cpu;
    }
    state.counters["cpu_s_per_audio_hour"] = bare_hour_cpu;
}

// One hour of 48 kHz stereo through the pump: the capture side appends to
// the buffers, the pump drains, cancels, gates and sends, the receiver takes.
void BM_PumpHour(benchmark::State& state) {
    testing::TestApp test_app;
    App& app = *test_app.app;
    Loop loop(fixture(kHourRate));
    std::vector<std::int16_t> mic, far;
    double hour_cpu = 0;
    for (auto _ : state) {
        auto mic_buffer = audio::make_sample_buffer();
        auto system_buffer = audio::make_sample_buffer();
        auto [sender, receiver] = audio::make_audio_channel();
        audio::AudioPump pump(
            app, audio::PumpArgs{mic_buffer, system_buffer, std::move(sender), audio::make_stop_flag(), true,
                                 aec::AecProcessor::create(kHourRate)});
        audio::AudioChunk chunk;
        double cpu = 0;
        for (std::size_t t = 0; t < kTicksPerHour; ++t) {
            loop.next(kSamplesPerTick, mic, far);
            const double start = thread_cpu_seconds();
            mic_buffer->append(mic);
            system_buffer->append(far);
            pump.tick();
            // Taking the chunks inside the timed span counts the receiver's work too, and keeps
            // them from piling up over the hour.
            while (receiver.poll(chunk) == audio::AudioReceiver::Poll::chunk)
                benchmark::DoNotOptimize(chunk.samples.data());
            cpu += thread_cpu_seconds() - start;
        }
        hour_cpu = cpu;
    }
    state.counters["cpu_s_per_audio_hour"] = hour_cpu;
    // 36 CPU seconds for the hour of audio would read as 1 %.
    state.counters["share_of_a_core_pct"] = 100.0 * hour_cpu / 3600.0;
    if (bare_hour_cpu > 0) state.counters["ratio_to_bare_speexdsp"] = hour_cpu / bare_hour_cpu;
}

}  // namespace

BENCHMARK(BM_AecFrame)->Arg(16000)->Arg(44100)->Arg(48000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareSpeexFrame)->Arg(16000)->Arg(44100)->Arg(48000)->Unit(benchmark::kMicrosecond);
// The baseline runs first: the pump's ratio to it is one of its counters.
BENCHMARK(BM_BareSpeexHour)->Iterations(1)->Unit(benchmark::kSecond);
// A single iteration is already an hour of audio, so the count is fixed instead of letting the
// library choose one.
BENCHMARK(BM_PumpHour)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
