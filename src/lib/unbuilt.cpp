/*
 * Fails both recording calls at once with a fixed message, leaving the app untouched.
 */
#include "lib/unbuilt.h"

namespace pendro {

namespace {
Error unbuilt(std::string_view what) { return Error{std::string(what) + " is not built yet in this version"}; }
}  // namespace

Result<RecordingStarted> UnbuiltRecording::start_recording(App&, StartRecordingArgs) { return unbuilt("recording"); }
// Starting never succeeds, so there is nothing to stop.
Result<RecordingStopped> UnbuiltRecording::stop_recording_sync(App&) { return Error{"no recording in progress"}; }

}  // namespace pendro
