import { useEffect, useRef } from "react";
import { useAuthStore } from "../auth/store";
import { isTourSeen, useTourStore } from "./store";

export const MEETING_TOUR_DELAY_MS = 1200;

/** Starts the meeting tour a moment after the live page shows, once per appearance, for a user who hasn't seen it. */
export function MeetingTourAutostart() {
  const userId = useAuthStore((s) => s.user?.id ?? null);
  const activeTour = useTourStore((s) => s.activeTour);
  const started = useRef(false);

  useEffect(() => {
    const blocked = () => started.current || useTourStore.getState().activeTour !== null || isTourSeen("meeting", userId);
    if (blocked()) return;
    const timer = setTimeout(() => {
      if (blocked()) return;
      started.current = true;
      useTourStore.getState().start("meeting", userId);
    }, MEETING_TOUR_DELAY_MS);
    return () => clearTimeout(timer);
  }, [activeTour, userId]);

  return null;
}
