// The meetings area's routes; each page is its own chunk, loaded when first shown.
import { lazy, Suspense, type ComponentType } from "react";
import { Loader2 } from "lucide-react";

function lazyPage(load: () => Promise<ComponentType>): ComponentType {
  const Page = lazy(async () => ({ default: await load() }));
  return function LazyPage() {
    return (
      <Suspense
        fallback={
          <div className="flex justify-center p-10" aria-busy="true">
            <Loader2 className="size-6 animate-spin text-muted-foreground" aria-label="Loading" />
          </div>
        }
      >
        <Page />
      </Suspense>
    );
  };
}

export const MeetingsPage = lazyPage(() => import("./MeetingsPage").then((m) => m.MeetingsPage));
export const TranscriptPage = lazyPage(() => import("./TranscriptPage").then((m) => m.TranscriptPage));
export const SharedInboxPage = lazyPage(() => import("./shared-pages").then((m) => m.SharedInboxPage));
export const SharedMeetingPage = lazyPage(() => import("./shared-pages").then((m) => m.SharedMeetingPage));
// The review has no frame of its own: the meeting route shows it inside its Suspense.
export const MeetingReviewPage = lazy(() => import("./MeetingReviewPage").then((m) => ({ default: m.MeetingReviewPage })));
