// Capture-side cost: conversion + down-mix + level per 10 ms block, and the
// resampler. "x_realtime" is seconds of audio handled per second of CPU;
// "cpu_s_per_audio_hour" the CPU seconds one hour of audio costs.

#include "audio/convert.h"
#include "audio/resampler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace pendro::audio;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kFrames = kRate / 100;  // 10 ms
constexpr std::uint16_t kChannels = 2;

template <class T>
T sample_at(std::size_t i, std::uint32_t rate) {
    const double v = 0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / rate);
    if constexpr (std::is_same_v<T, float>)
        return static_cast<float>(v);
    else if constexpr (std::is_same_v<T, std::int16_t>)
        return static_cast<std::int16_t>(v * 32767);
    else
        return static_cast<std::uint16_t>(static_cast<int>(v * 32767) + 32768);
}

template <class T>
std::vector<T> stereo_block(std::size_t frames, std::uint32_t rate) {
    std::vector<T> block(frames * kChannels);
    for (std::size_t i = 0; i < frames; ++i) block[2 * i] = block[2 * i + 1] = sample_at<T>(i, rate);
    return block;
}

void report(benchmark::State& state, std::size_t frames, std::uint32_t rate) {
    const double audio_seconds = static_cast<double>(state.iterations()) * static_cast<double>(frames) / rate;
    state.counters["x_realtime"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
    state.counters["cpu_s_per_audio_hour"] =
        benchmark::Counter(audio_seconds / 3600.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// push_mic_samples on a 48 kHz stereo 10 ms block, drained every 5 blocks
// as the 50 ms pump does.
template <class T>
void BM_MicBlock(benchmark::State& state) {
    const auto block = stereo_block<T>(kFrames, kRate);
    auto buffer = make_sample_buffer();
    std::size_t n = 0;
    for (auto _ : state) {
        push_mic_samples(InputBlock{std::span<const T>(block)}, kChannels, buffer, true);
        if (++n % 5 == 0) benchmark::DoNotOptimize(buffer->take_all());
    }
    report(state, kFrames, kRate);
}
BENCHMARK(BM_MicBlock<std::int16_t>)->Name("mic_block_10ms/I16");
BENCHMARK(BM_MicBlock<std::uint16_t>)->Name("mic_block_10ms/U16");
BENCHMARK(BM_MicBlock<float>)->Name("mic_block_10ms/F32");

// LinearResampler alone on 10 ms mono float blocks.
void BM_Resample(benchmark::State& state) {
    const auto from = static_cast<std::uint32_t>(state.range(0));
    const auto to = static_cast<std::uint32_t>(state.range(1));
    const std::size_t frames = from / 100;
    std::vector<float> block(frames);
    for (std::size_t i = 0; i < frames; ++i) block[i] = sample_at<float>(i, from);
    LinearResampler resampler(from, to);
    for (auto _ : state) benchmark::DoNotOptimize(resampler.resample(block));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
    report(state, frames, from);
}
BENCHMARK(BM_Resample)->Args({44100, 48000})->Args({48000, 16000})->ArgNames({"from", "to"});

// The whole loopback path for a stereo F32 output device at another rate:
// float down-mix, resampling under the lock, append; drained as the pump does.
void BM_LoopbackBlock(benchmark::State& state) {
    const auto from = static_cast<std::uint32_t>(state.range(0));
    const auto to = static_cast<std::uint32_t>(state.range(1));
    const std::size_t frames = from / 100;
    const auto block = stereo_block<float>(frames, from);
    SharedResampler resampler(from, to);
    auto buffer = make_sample_buffer();
    std::size_t n = 0;
    for (auto _ : state) {
        push_loopback_samples(InputBlock{std::span<const float>(block)}, kChannels, buffer, resampler);
        if (++n % 5 == 0) benchmark::DoNotOptimize(buffer->take_all());
    }
    report(state, frames, from);
}
BENCHMARK(BM_LoopbackBlock)->Args({44100, 48000})->Args({48000, 16000})->ArgNames({"from", "to"});

}  // namespace
