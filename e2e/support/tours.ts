// Tests about other parts of the frame mark the main tour as seen up front:
// its overlay would otherwise take every click a few moments after sign-in.
import type { BrowserContext } from "playwright-core";

export async function markMainTourSeen(context: BrowserContext, userIds: string[]): Promise<void> {
  await context.addInitScript((ids) => {
    try {
      for (const id of ids) localStorage.setItem(`pendro.tour.main.seen.${id}`, "2026-01-01T00:00:00.000Z");
    } catch {
      // Pages without storage (about:blank) have no tour either.
    }
  }, userIds);
}
