// The meetings area's face. It owns the meetings list, the transcript page,
// shares (store, dialog, card, the shared inbox and shared meeting page),
// asking about a meeting, and the review with its side panels; each page is
// its own chunk.
export { MeetingReviewPage, MeetingsPage, SharedInboxPage, SharedMeetingPage, TranscriptPage } from "./Pages";
export { useSharesStore } from "./shares-store";
export { meetingOwnerName, useMeetingOwnerName } from "./owner-name";
