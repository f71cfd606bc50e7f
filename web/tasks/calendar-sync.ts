import { syncCalendar, useCalendarStore } from "./calendar-store";

export const CALENDAR_SYNC_INTERVAL_MS = 900_000;

/** A sync answers how many rows it made or changed and how many it removed; zero of both leaves the loaded rows as they are. */
function wroteNothing(answer: unknown): boolean {
  if (typeof answer !== "object" || answer === null) return false;
  const { synced, removed } = answer as { synced?: unknown; removed?: unknown };
  return synced === 0 && removed === 0;
}

/**
 * Syncs the connected calendars now and every 15 minutes, reloading the
 * calendar store after each success that wrote something (a heavy user's
 * calendar is thousands of rows, read for nothing otherwise); a failure is
 * only logged, and the next tick tries again. Answers the stop; a sync that
 * ends after it reloads nothing.
 */
export function startCalendarSync(): () => void {
  let stopped = false;
  const run = () =>
    syncCalendar().then(
      (answer) => {
        if (!stopped && !wroteNothing(answer)) void useCalendarStore.getState().load();
      },
      (error: unknown) => console.debug("calendar sync failed", error),
    );
  void run();
  const timer = setInterval(run, CALENDAR_SYNC_INTERVAL_MS);
  return () => {
    stopped = true;
    clearInterval(timer);
  };
}
