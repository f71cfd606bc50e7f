// Tests about other parts of the frame mark the main tour as seen up front:
// its overlay would otherwise take every click a few moments after sign-in.
import type { BrowserContext } from "playwright-core";

export function markMainTourSeen(context: BrowserContext, userIds: string[]): Promise<void> {
  return markToursSeen(context, ["main"], userIds);
}

/** The meeting tour too, for flows on the live recording page. */
export function markMainAndMeetingToursSeen(context: BrowserContext, userIds: string[]): Promise<void> {
  return markToursSeen(context, ["main", "meeting"], userIds);
}

async function markToursSeen(context: BrowserContext, tours: string[], userIds: string[]): Promise<void> {
  await context.addInitScript(
    ([names, ids]) => {
      try {
        for (const name of names) for (const id of ids) localStorage.setItem(`pendro.tour.${name}.seen.${id}`, "2026-01-01T00:00:00.000Z");
      } catch {
        // Pages without storage (about:blank) have no tour either.
      }
    },
    [tours, userIds] as const,
  );
}
