import { NotBuiltPage } from "../core/frame/NotBuiltPage";

export function MeetingsPage() {
  return <NotBuiltPage name="Meetings" />;
}

export function MeetingRoute() {
  return <NotBuiltPage name="Meeting" />;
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
