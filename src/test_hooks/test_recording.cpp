/*
 * Plays the part of a recording without audio, so that windows and pages see a session begin and
 * end. meeting_ marks the session as active, RECORDING mirrors it for the rest of the program, and
 * events announce both changes. mutex_ is held through the emits and window calls, so nothing they
 * run on the same thread may call back into this object.
 */
#include "test_hooks/test_recording.h"

#include "app/app.h"
#include "base/recording_state.h"

namespace pendro::test_hooks {

Result<RecordingStarted> TestRecording::start_recording(App& app, StartRecordingArgs args) {
    std::lock_guard lock(mutex_);
    if (meeting_) {
        // Starting the active meeting again returns the first start's values; any other meeting is
        // refused.
        if (*meeting_ == args.meeting_id) return *started_;
        return Error{"recording is already in progress"};
    }
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    started_ = RecordingStarted{48000, 2, now.count(), true};
    meeting_ = args.meeting_id;
    RECORDING = true;
    app.services().windows.spawn_pill_refresh(app);
    app.events().emit("session_state", {{"active", true}, {"meeting_id", args.meeting_id}});
    return *started_;
}

Result<RecordingStopped> TestRecording::stop_recording_sync(App& app) {
    std::lock_guard lock(mutex_);
    if (!meeting_) return Error{"no recording in progress"};
    // Taken out before the reset because transcript_ended still needs the id.
    const std::string meeting_id = std::move(*meeting_);
    meeting_.reset();
    RECORDING = false;
    app.events().emit("session_state", {{"active", false}, {"meeting_id", nullptr}});
    // No audio, so no tail: the transcript ends with the stop.
    app.events().emit("transcript_ended", {{"meeting_id", meeting_id}});
    app.services().windows.hide_recording_pill(app);
    app.services().windows.hide_copilot_popout(app);
    return RecordingStopped{1.0, 2};
}

std::optional<std::string> TestRecording::current_session_meeting_id() {
    std::lock_guard lock(mutex_);
    return meeting_;
}

}  // namespace pendro::test_hooks
