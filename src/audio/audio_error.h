#pragma once
// The recording's failures. They leave the native side only as their text.

#include <string>
#include <utility>

namespace pendro::audio {

enum class AudioErrorKind {
    NoSoundServer,
    NoInputDevice,
    QueryConfig,
    BuildStream,
    PlayStream,
    AlreadyRecording,
    NotRecording
};

class AudioError {
public:
    AudioError(AudioErrorKind kind, std::string library_text = {}) : kind_(kind), detail_(std::move(library_text)) {}

    AudioErrorKind kind() const { return kind_; }
    // The library's own text, for the kinds that carry one.
    const std::string& detail() const { return detail_; }
    std::string text() const;

private:
    AudioErrorKind kind_;
    std::string detail_;
};

}  // namespace pendro::audio
