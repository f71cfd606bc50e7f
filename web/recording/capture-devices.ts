// Which of a recording's sound sources the shell has lost and is reopening:
// the live page shows a notice while one is gone, and End says when one never
// came back. Held per meeting, whether or not the page is open.
import { create } from "zustand";
import { listenNative } from "../core/native/desktop";
import { isRecord } from "../core/lib/is-record";

export type CaptureSource = "microphone" | "system";

interface CaptureDevicesState {
  lost: Record<string, readonly CaptureSource[]>;
}

export const useCaptureDevicesStore = create<CaptureDevicesState>()(() => ({ lost: {} }));

const NONE: readonly CaptureSource[] = [];

export function lostSourcesOf(state: CaptureDevicesState, meetingId: string): readonly CaptureSource[] {
  return state.lost[meetingId] ?? NONE;
}

export const LOST_NOTICE: Record<CaptureSource, string> = {
  microphone: "Microphone lost — reconnecting…",
  system: "System audio lost — reconnecting…",
};

export const RESTORED_LINE: Record<CaptureSource, string> = {
  microphone: "Microphone reconnected",
  system: "System audio reconnected",
};

/** Where a source's sound comes from now that the shell has (re)opened it on `device`. */
export function nowFromLine(source: CaptureSource, device: string): string {
  return `${source === "microphone" ? "Microphone" : "System audio"} now from ${device}`;
}

/** The finish's words for sources that were still gone at End. */
export function neverCameBack(sources: readonly CaptureSource[]): string {
  const names = sources.map((s) => (s === "microphone" ? "the microphone" : "system audio"));
  const joined = names.length > 1 ? `${names.slice(0, -1).join(", ")} and ${names.at(-1)!}` : (names[0] ?? "");
  return `Meeting saved, but ${joined} never came back`;
}

function setLost(meetingId: string, change: (sources: readonly CaptureSource[]) => readonly CaptureSource[]): void {
  useCaptureDevicesStore.setState((s) => ({ lost: { ...s.lost, [meetingId]: change(lostSourcesOf(s, meetingId)) } }));
}

function sourceOf(payload: unknown, meetingId: string): CaptureSource | null {
  if (!isRecord(payload) || payload.meeting_id !== meetingId) return null;
  return payload.source === "microphone" || payload.source === "system" ? payload.source : null;
}

/** A new capture of the meeting opens every source afresh. */
export function resetLostSources(meetingId: string): void {
  if (lostSourcesOf(useCaptureDevicesStore.getState(), meetingId).length > 0) setLost(meetingId, () => NONE);
}

export function forgetLostSources(meetingId: string): void {
  useCaptureDevicesStore.setState((s) => {
    const { [meetingId]: _gone, ...rest } = s.lost;
    return { lost: rest };
  });
}

/** Follows the shell's device events for the meeting; settles once both are subscribed, with the unsubscribe. */
export async function watchCaptureDevices(meetingId: string): Promise<() => void> {
  const stops = await Promise.all([
    listenNative<unknown>("capture_device_lost", ({ payload }) => {
      const source = sourceOf(payload, meetingId);
      if (source) setLost(meetingId, (sources) => (sources.includes(source) ? sources : [...sources, source]));
    }),
    listenNative<unknown>("capture_device_restored", ({ payload }) => {
      const source = sourceOf(payload, meetingId);
      if (source) setLost(meetingId, (sources) => sources.filter((s) => s !== source));
    }),
  ]);
  return () => stops.forEach((stop) => stop());
}
