import { NotBuiltPage } from "../core/frame/NotBuiltPage";
export { MeetingRoute } from "./meeting-route";

export function MeetingsPage() {
  return <NotBuiltPage name="Meetings" />;
}


export function TranscriptPage() {
  return <NotBuiltPage name="Transcript" />;
}

export function SharedInboxPage() {
  return <NotBuiltPage name="Shared with me" />;
}

export function SharedMeetingPage() {
  return <NotBuiltPage name="Shared meeting" />;
}
