// The recording area's pages, each its own chunk, loaded when first shown.
import { lazy, Suspense, type ComponentType } from "react";

// Pure: an entry that never shows the live page (the companions') drops it.
const LivePage = /* @__PURE__ */ lazy(() => import("./live/LiveRecordingPage").then((m) => ({ default: m.LiveRecordingPage })));

/** The live page; the meeting route shows it inside its own Suspense. */
export function LiveRecordingPage({ meetingId }: { meetingId: string }) {
  return <LivePage meetingId={meetingId} />;
}

// A companion window draws nothing until its page has loaded: its background stays see-through.
function companion(load: () => Promise<ComponentType>): ComponentType {
  const Page = lazy(async () => ({ default: await load() }));
  return function CompanionPage() {
    return (
      <Suspense fallback={null}>
        <Page />
      </Suspense>
    );
  };
}

export const FloatingPillPage = companion(() => import("./CompanionPages").then((m) => m.FloatingPillPage));
export const MeetingBannerPage = companion(() => import("./CompanionPages").then((m) => m.MeetingBannerPage));
export const CopilotPopoutPage = companion(() => import("./CopilotPopoutPage").then((m) => m.CopilotPopoutPage));
