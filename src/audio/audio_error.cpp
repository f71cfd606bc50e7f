/*
 * Maps each failure kind to its message, appending the stored library text for the three
 * configuration and stream kinds.
 */
#include "audio/audio_error.h"

namespace pendro::audio {

std::string AudioError::text() const {
    switch (kind_) {
        case AudioErrorKind::NoSoundServer: return "Couldn't reach the sound server (PulseAudio or PipeWire)";
        case AudioErrorKind::NoInputDevice: return "no input device available";
        case AudioErrorKind::QueryConfig: return "could not query audio device config: " + detail_;
        case AudioErrorKind::BuildStream: return "could not build audio stream: " + detail_;
        case AudioErrorKind::PlayStream: return "could not start audio stream: " + detail_;
        case AudioErrorKind::AlreadyRecording: return "recording is already in progress";
        case AudioErrorKind::NotRecording: return "no recording in progress";
    }
    // Reached only if kind_ holds no listed value; having no default case lets compilers warn when
    // a new kind is left out.
    return "audio error";
}

}  // namespace pendro::audio
