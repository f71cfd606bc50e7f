// The recording area's face. It owns recording: the recording bridge, the
// transcript writer and the finish step, the live page, the co-pilot, the
// meeting assistant chat, the record launcher, the companion windows' pages
// and the background jobs.
export { AttachDocumentPicker } from "./AttachDocumentPicker";
export { RecordLauncher, ReturnToRecordingButton } from "./RecordLauncher";
export {
  ASK_SCOPE_COPY,
  ASK_SCOPE_OPTIONS,
  ChatMessageList,
  MEETING_CHAT_SUGGESTIONS,
  meetingAssistantStream,
  streamMeetingAssistant,
  useMeetingAssistantChat,
  type AskScope,
  type AssistantStream,
  type MeetingAssistantChat,
} from "./assistant";
export {
  backfillMeetingEmbeddings,
  ensureHardwareProbe,
  listenForMicOn,
  resurfaceMicPrompt,
  startPreMeetingNotifier,
  takePendingMeetingNav,
  warmControlServerInfo,
} from "./background";
export { CopilotPopoutPage, FloatingPillPage, LiveRecordingPage, MeetingBannerPage } from "./Pages";
export { listenForQuit } from "./quit";
export { attachRunningRecording } from "./transcript-writer";
