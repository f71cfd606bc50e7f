import { syncCalendar, useCalendarStore } from "./calendar-store";

export const CALENDAR_SYNC_INTERVAL_MS = 900_000;

/**
 * Syncs the connected calendars now and every 15 minutes, reloading the
 * calendar store after each success; a failure is only logged, and the next
 * tick tries again. Answers the stop; a sync that ends after it reloads nothing.
 */
export function startCalendarSync(): () => void {
  let stopped = false;
  const run = () =>
    syncCalendar().then(
      () => {
        if (!stopped) void useCalendarStore.getState().load();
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
