export { MeetingRoute } from "./meeting-route";
export { MeetingsPage } from "./MeetingsPage";
export { TranscriptPage } from "./TranscriptPage";
export { SharedInboxPage, SharedMeetingPage } from "./shared-pages";
