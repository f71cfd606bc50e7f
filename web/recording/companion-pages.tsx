import { NotBuiltScreen } from "../core/frame/NotBuiltPage";

export function FloatingPillPage() {
  return <NotBuiltScreen name="Recording pill" />;
}

export function MeetingBannerPage() {
  return <NotBuiltScreen name="Meeting banner" />;
}

export function CopilotPopoutPage() {
  return <NotBuiltScreen name="Co-pilot" />;
}
