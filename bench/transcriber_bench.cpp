// The streaming client against the local fake service over loopback TLS:
// how long a chunk takes from the audio channel to the service, and how far
// the client falls behind a real-time 48 kHz stereo feed.

#include "support/test_app.h"
#include "transcriber/deepgram/transcriber.h"
#include "transcriber/stt_support.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <thread>

namespace dg = pendro::transcriber::deepgram;
using namespace std::chrono_literals;

namespace {

struct Stream {
    pendro::testing::TrustedFake fake;
    pendro::testing::TestApp app;
    std::optional<pendro::audio::AudioSender> sender;
    std::optional<dg::DeepgramTranscriber> transcriber;

    Stream() {
        auto [s, r] = pendro::audio::make_audio_channel();
        sender.emplace(std::move(s));
        dg::TranscriberOptions options;
        options.service_url = fake->url();
        auto started = dg::DeepgramTranscriber::create(*app.app, "bench", {{}, std::string("tok"), 48000, 2, false},
                                                       std::move(r), options);
        if (started) transcriber.emplace(started.value());
        app.shell.wait_for("transcript_connected");
    }
    ~Stream() {
        sender->release();
        if (transcriber) transcriber->finished().wait_for(10s);
    }
    std::uint64_t received() const {
        auto c = fake->connections();
        return c.empty() ? 0 : c.back().audio_bytes;
    }
};

// 50 ms of 48 kHz stereo: one pump tick's chunk.
const std::vector<std::int16_t> kTick(4800, 100);

void BM_ChunkToService(benchmark::State& state) {
    Stream stream;
    std::uint64_t expected = stream.received();
    for (auto _ : state) {
        stream.sender->send({kTick, 2});
        expected += kTick.size() * 2;
        stream.fake->wait_until([&](auto& c) { return !c.empty() && c.back().audio_bytes >= expected; });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTick.size() * 2));
}
BENCHMARK(BM_ChunkToService)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Feeds one chunk per 50 ms for PENDRO_BENCH_STREAM_SECONDS (default 10; the
// budget run uses 600) and reports the largest backlog seen, in chunks.
void BM_RealTimeBacklog(benchmark::State& state) {
    const char* env = std::getenv("PENDRO_BENCH_STREAM_SECONDS");
    const int seconds = env ? std::atoi(env) : 10;
    for (auto _ : state) {
        Stream stream;
        double worst = 0;
        std::uint64_t sent = 0;
        auto next = std::chrono::steady_clock::now();
        for (int tick = 0; tick < seconds * 20; ++tick) {
            stream.sender->send({kTick, 2});
            sent += kTick.size() * 2;
            next += 50ms;
            std::this_thread::sleep_until(next);
            const double backlog = static_cast<double>(sent - stream.received()) / (kTick.size() * 2.0);
            worst = std::max(worst, backlog);
        }
        state.counters["max_backlog_chunks"] = worst;
    }
}
BENCHMARK(BM_RealTimeBacklog)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
