#pragma once
// Sample formats as the audio library reports them. Only I16, U16 and F32
// are captured; the rest are named so refusals can say what was found.

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

namespace pendro::audio {

enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

constexpr std::string_view format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::I8: return "I8";
        case SampleFormat::I16: return "I16";
        case SampleFormat::I32: return "I32";
        case SampleFormat::I64: return "I64";
        case SampleFormat::U8: return "U8";
        case SampleFormat::U16: return "U16";
        case SampleFormat::U32: return "U32";
        case SampleFormat::U64: return "U64";
        case SampleFormat::F32: return "F32";
        case SampleFormat::F64: return "F64";
    }
    return "?";
}

constexpr bool is_capturable(SampleFormat format) {
    return format == SampleFormat::I16 || format == SampleFormat::U16 || format == SampleFormat::F32;
}

// One block of interleaved samples as a stream delivers it.
using InputBlock = std::variant<std::span<const std::int16_t>, std::span<const std::uint16_t>, std::span<const float>>;

}  // namespace pendro::audio
