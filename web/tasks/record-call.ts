// The record button of a calendar call: opens the call's link (when it has a
// safe one) and the record launcher with its title, then ignores presses for
// a moment, so a double click opens neither twice.
import { useCallback, useEffect, useRef, useState } from "react";
import { useRecordLauncherStore } from "../shared/meetings/launcher-store";
import { meetingLinkHost, openMeetingLink } from "../shared/meetings/meeting-link";

export const RECORD_PRESS_PAUSE_MS = 800;

interface Call {
  title: string | null;
  meetingUrl: string | null;
}

/** The button's label and tooltip for a call. */
export function recordCallButton(call: Call): { label: string; tooltip: string } {
  return call.meetingUrl
    ? { label: "Open & Record", tooltip: `Open ${meetingLinkHost(call.meetingUrl)} in your browser and start recording` }
    : { label: "Record", tooltip: "Start recording this meeting" };
}

export function useRecordCallPress(): { busy: boolean; press(call: Call): void } {
  const [busy, setBusy] = useState(false);
  const held = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const press = useCallback((call: Call) => {
    if (held.current) return;
    held.current = true;
    setBusy(true);
    if (call.meetingUrl) void openMeetingLink(call.meetingUrl);
    useRecordLauncherStore.getState().open(call.title || null);
    timer.current = setTimeout(() => {
      held.current = false;
      timer.current = null;
      setBusy(false);
    }, RECORD_PRESS_PAUSE_MS);
  }, []);
  return { busy, press };
}
