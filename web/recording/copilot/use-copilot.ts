// The co-pilot of one host (the live page or the pop-out): in own mode it
// polls `meeting-cohost` on its schedule and publishes what it holds; in
// mirror mode it shows what the owner publishes. What it holds, the count at
// its last successful call and a stop after 402 last as long as the host.
import { useEffect, useRef, useState } from "react";
import { reportError } from "../../core/crash/reporting";
import {
  COPILOT_FIRST_POLL_DELAY_MS,
  COPILOT_MIN_FINALS,
  COPILOT_POLL_INTERVAL_MS,
  EMPTY_COPILOT_STATE,
  callMeetingCohost,
  mergeCohostResult,
  type CopilotMode,
  type CopilotState,
} from "./cohost";
import { listenCopilotState, publishCopilotState } from "./ownership";

export interface Copilot {
  copilot: CopilotState;
  busy: boolean;
}

const ignore = () => undefined;

export function useCopilot(meetingId: string | null | undefined, mode: CopilotMode, transcriptCount: number): Copilot {
  const [copilot, setCopilot] = useState<CopilotState>(EMPTY_COPILOT_STATE);
  const [busy, setBusy] = useState(false);
  const held = useRef<CopilotState>(EMPTY_COPILOT_STATE);
  const countAtLastSuccess = useRef(0);
  const stopped = useRef(false);
  // The call in flight, by its abort handle: null when none is.
  const inFlight = useRef<AbortController | null>(null);
  const mounted = useRef(true);
  const count = useRef(transcriptCount);
  count.current = transcriptCount;

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (!meetingId || mode === "off") return;
    if (mode === "mirror") {
      setBusy(false);
      return listenCopilotState(meetingId, (state) => {
        held.current = state;
        if (mounted.current) setCopilot(state);
      });
    }

    const tryCall = async () => {
      const noted = count.current;
      if (stopped.current || inFlight.current || noted <= countAtLastSuccess.current || noted < COPILOT_MIN_FINALS) return;
      const call = new AbortController();
      inFlight.current = call;
      setBusy(true);
      try {
        const result = await callMeetingCohost(meetingId, held.current, call.signal);
        // An answer for a meeting or a mode this host has left is no longer ours.
        if (call.signal.aborted) return;
        countAtLastSuccess.current = noted;
        const merged = mergeCohostResult(held.current, result);
        held.current = merged;
        if (mounted.current) setCopilot(merged);
        publishCopilotState(meetingId, merged).catch(ignore);
      } catch (failure) {
        if (call.signal.aborted) return;
        if ((failure as { status?: unknown }).status === 402) stopped.current = true;
        reportError("renderer.manual", failure, { flow: "meeting_cohost", step: "poll" }, { meeting_id: meetingId });
      } finally {
        if (inFlight.current === call) {
          inFlight.current = null;
          if (mounted.current) setBusy(false);
        }
      }
    };

    const first = setTimeout(() => void tryCall(), COPILOT_FIRST_POLL_DELAY_MS);
    const every = setInterval(() => void tryCall(), COPILOT_POLL_INTERVAL_MS);
    return () => {
      clearTimeout(first);
      clearInterval(every);
      inFlight.current?.abort();
      inFlight.current = null;
      if (mounted.current) setBusy(false);
    };
  }, [meetingId, mode]);

  return { copilot, busy };
}
