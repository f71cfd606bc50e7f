// Which window polls the co-pilot for a meeting, told between windows: the
// pop-out announces "owned" every heartbeat and "released" when it stops;
// the live page watches, and drops an owner it hasn't heard for too long.
import { emitNative, nativeEventsReady } from "../../core/native/desktop";
import { isDesktopRuntime } from "../../core/native/ipc";
import { followNative } from "../../core/native/use-native-event";
import { OWNERSHIP_HEARTBEAT_MS, OWNERSHIP_STALE_MS, textList, type CopilotState } from "./cohost";

export const COHOST_OWNERSHIP_EVENT = "cohost_ownership";
export const COPILOT_STATE_EVENT = "copilot_state";

export interface CohostOwnershipPayload {
  state: "owned" | "released";
  meetingId: string;
}

export interface CopilotStatePayload {
  meetingId: string;
  copilot: CopilotState;
}

const noop = () => undefined;
const ignore = () => undefined;
const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null;

const sendOwnership = (state: CohostOwnershipPayload["state"], meetingId: string) =>
  emitNative(COHOST_OWNERSHIP_EVENT, { state, meetingId } satisfies CohostOwnershipPayload);

/** Announces ownership now and every heartbeat; the stop sends "released", unless it came before anything was sent. */
export function announceCopilotOwnership(meetingId: string): () => void {
  if (!isDesktopRuntime()) return noop;
  let stopped = false;
  let loaded = false;
  let timer: ReturnType<typeof setInterval> | undefined;
  nativeEventsReady().then(() => {
    if (stopped) return;
    loaded = true;
    const beat = () => void sendOwnership("owned", meetingId).catch(ignore);
    beat();
    timer = setInterval(beat, OWNERSHIP_HEARTBEAT_MS);
  }, ignore);
  return () => {
    if (stopped) return;
    stopped = true;
    clearInterval(timer);
    if (loaded) void sendOwnership("released", meetingId).catch(ignore);
  };
}

/** Tells `onChange` whenever the view of whether another window owns the meeting's co-pilot changes. */
export function watchCopilotOwnership(meetingId: string, onChange: (owned: boolean) => void): () => void {
  if (!isDesktopRuntime()) return noop;
  let owned = false;
  let lastOwnedAt = 0;
  const view = (next: boolean) => {
    if (next === owned) return;
    owned = next;
    onChange(next);
  };
  const unfollow = followNative<unknown>(COHOST_OWNERSHIP_EVENT, ({ payload }) => {
    if (!isRecord(payload) || payload.meetingId !== meetingId) return;
    if (payload.state === "owned") {
      lastOwnedAt = Date.now();
      view(true);
    } else view(false);
  });
  const timer = setInterval(() => {
    if (owned && Date.now() - lastOwnedAt > OWNERSHIP_STALE_MS) view(false);
  }, OWNERSHIP_HEARTBEAT_MS);
  return () => {
    clearInterval(timer);
    unfollow();
  };
}

/** Sends "released" once; settles when it has gone out. */
export async function releaseCopilotOwnership(meetingId: string): Promise<void> {
  await sendOwnership("released", meetingId);
}

export async function publishCopilotState(meetingId: string, copilot: CopilotState): Promise<void> {
  await emitNative(COPILOT_STATE_EVENT, { meetingId, copilot } satisfies CopilotStatePayload);
}

/** Follows the owner's published lists for one meeting; a stop before the listener is in place still ends it. */
export function listenCopilotState(meetingId: string, onState: (copilot: CopilotState) => void): () => void {
  if (!isDesktopRuntime()) return noop;
  return followNative<unknown>(COPILOT_STATE_EVENT, ({ payload }) => {
    if (!isRecord(payload) || payload.meetingId !== meetingId || !isRecord(payload.copilot)) return;
    const copilot = payload.copilot;
    onState({
      suggestions: textList(copilot.suggestions),
      actionItems: textList(copilot.actionItems),
      decisions: textList(copilot.decisions),
      flags: textList(copilot.flags),
    });
  });
}
