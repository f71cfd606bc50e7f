// The front end's one doorway to a recording: the shell's recording commands
// and transcript events, the control server's stop route, and the backend
// calls around a capture (the speech key, keyword hints, the closing of a
// finished meeting; transcript rows through shared/meetings/transcript-lines).
import { supabase } from "../core/backend/client";
import { readWholeBodyError } from "../core/backend/edge-error";
import { isRecord } from "../core/lib/is-record";
import * as desktop from "../core/native/desktop";
import { listenNative } from "../core/native/desktop";
import type { RecordingStarted, RecordingStopped } from "../core/native/desktop";
import { errorMessage } from "../core/lib/errors";
import { getControlServerInfo } from "./background";
import type { TranscriptMetadata } from "../shared/meetings/transcripts";
import type { TranscriptSegment } from "../shared/meetings/transcript-lines";

export type { RecordingStarted, RecordingStopped };
export { probeMic, openMicPrivacySettings, getAudioLevel } from "../core/native/desktop";
export {
  MEETING_UPDATE_TIMEOUT_MS,
  finalizeMeeting,
  type FinalizeOptions,
  type FinalizeProgress,
  type FinalizeResult,
  type TranscriptMetadata,
} from "../shared/meetings/transcripts";
export { countTranscripts, loadTranscripts, nextChunkIndex, type TranscriptChunk, type TranscriptSegment } from "../shared/meetings/transcript-lines";

export const MAX_KEYWORD_HINTS = 50;
export const RECENT_ACTION_ITEMS = 20;
const HINT_MIN = 2;
const HINT_MAX = 40;

export const KEYWORD_STOP_WORDS: ReadonlySet<string> = new Set([
  "The",
  "A",
  "An",
  "And",
  "Or",
  "But",
  "If",
  "When",
  "Where",
  "What",
  "Why",
  "How",
  "This",
  "That",
  "These",
  "Those",
  "I",
  "You",
  "We",
  "They",
  "He",
  "She",
  "It",
  "Our",
  "Their",
  "His",
  "Her",
  "My",
  "Your",
  "Yes",
  "No",
  "Will",
  "Would",
  "Should",
  "Could",
  "Can",
  "May",
  "Might",
  "Must",
]);

const asError = (failure: unknown) => (failure instanceof Error ? failure : new Error(errorMessage(failure)));

/** Starts the shell's capture for the meeting; an empty hint list goes as null. */
export async function startRecordingCommand(
  meetingId: string,
  deepgramToken: string,
  keywords: string[],
  privacyMode = false,
  aecEnabled = true,
): Promise<RecordingStarted> {
  try {
    return await desktop.startRecording({ meetingId, deepgramToken, keywords: keywords.length ? keywords : null, privacyMode, aecEnabled });
  } catch (failure) {
    throw asError(failure);
  }
}

export async function stopRecordingCommand(): Promise<RecordingStopped> {
  try {
    return await desktop.stopRecording();
  } catch (failure) {
    throw asError(failure);
  }
}

export interface TranscriptHandlers {
  onSegment(segment: TranscriptSegment): void;
  onError?(payload: { meeting_id: string; message: string }): void;
  onConnected?(payload: { meeting_id: string }): void;
  onReconnecting?(payload: { meeting_id: string; attempt: number; max_attempts: number }): void;
  onMetadata?(metadata: TranscriptMetadata): void;
  /** The quick reconnects are spent: the shell keeps trying while the recording runs, holding the audio. */
  onRetrying?(payload: { meeting_id: string; message: string }): void;
  /** Audio that never reached the speech service (start in the capture's audio time). */
  onGap?(gap: TranscriptGapEvent): void;
}

export interface TranscriptGapEvent {
  meeting_id: string;
  start_ms: number;
  duration_ms: number;
}

export interface TranscriptSubscription {
  (): void;
  /** Settles once all the subscriptions are in place. */
  ready: Promise<void>;
}

/** Follows the transcript events of one meeting; the answer ends them all. */
export function listenTranscriptEvents(meetingId: string, handlers: TranscriptHandlers): TranscriptSubscription {
  const ours = (payload: unknown): payload is { meeting_id: string } => isRecord(payload) && payload.meeting_id === meetingId;
  const pairs: [string, ((payload: never) => void) | undefined][] = [
    ["transcript_partial", handlers.onSegment],
    ["transcript_final", handlers.onSegment],
    ["transcript_error", handlers.onError],
    ["transcript_connected", handlers.onConnected],
    ["transcript_reconnecting", handlers.onReconnecting],
    ["transcript_metadata", handlers.onMetadata],
    ["transcript_retrying", handlers.onRetrying],
    ["transcript_gap", handlers.onGap],
  ];
  let gone = false;
  const ends: (() => void)[] = [];
  const ready = Promise.all(
    pairs.map(async ([event, handler]) => {
      if (!handler) return;
      try {
        const end = await listenNative<unknown>(event, ({ payload }) => {
          if (ours(payload)) (handler as (p: unknown) => void)(payload);
        });
        // Ended before the shell's event facility answered: end it at once.
        if (gone) end();
        else ends.push(end);
      } catch (failure) {
        console.warn(`${event} subscription failed`, failure);
      }
    }),
  ).then(() => undefined);
  const stop = (() => {
    gone = true;
    ends.splice(0).forEach((end) => end());
  }) as TranscriptSubscription;
  stop.ready = ready;
  return stop;
}

/** A speech-to-text key from the backend, for `start_recording`. */
export async function fetchTranscriptionKey(): Promise<string> {
  const { data, error } = await supabase.functions.invoke<{ key?: unknown }>("deepgram-token", { body: {} });
  const key = isRecord(data) ? data.key : undefined;
  if (!error && typeof key === "string" && key !== "") return key;
  throw new Error(`Couldn't start transcription: ${(await readWholeBodyError(error, "unknown error")).message}`);
}

/** Distinct capitalised words and two-letter acronyms of a text, in order, without stop words. */
export function extractKeywords(text: string): string[] {
  const found: string[] = [];
  for (const word of text.match(/[A-Za-z0-9_]+/g) ?? []) {
    if (!/^[A-Za-z0-9]+$/.test(word)) continue;
    const keyword = (/^[A-Z]/.test(word) && word.length >= 3) || /^[A-Z]{2}$/.test(word);
    if (keyword && !KEYWORD_STOP_WORDS.has(word) && !found.includes(word)) found.push(word);
  }
  return found;
}

interface AccountEmbed {
  name?: unknown;
  durable_facts?: unknown;
}

/** Up to 50 hints for the speech service from the profile's facts, the tagged account and recent action items; never fails. */
export async function buildKeywordHints(userId: string, meetingId: string): Promise<string[]> {
  try {
    const [profile, meeting, items] = await Promise.all([
      supabase.from("profiles").select("profile_facts, business_context").eq("id", userId).maybeSingle<{ profile_facts: unknown }>(),
      supabase.from("meetings").select("account_id, accounts(name, durable_facts)").eq("id", meetingId).maybeSingle<{ accounts: AccountEmbed | null }>(),
      supabase.from("action_items").select("title").order("created_at", { ascending: false }).limit(RECENT_ACTION_ITEMS).returns<{ title: unknown }[]>(),
    ]);
    const candidates = new Set<string>();
    const add = (...texts: string[]) => texts.forEach((t) => candidates.add(t));
    const facts = profile.error ? null : profile.data?.profile_facts;
    if (isRecord(facts))
      for (const [key, value] of Object.entries(facts)) {
        add(key.replace(/_/g, " ").trim());
        if (typeof value === "string") add(...extractKeywords(value));
      }
    const account = meeting.error ? null : meeting.data?.accounts;
    if (isRecord(account)) {
      if (typeof account.name === "string" && account.name) add(account.name);
      if (isRecord(account.durable_facts))
        for (const value of Object.values(account.durable_facts)) if (typeof value === "string") add(...extractKeywords(value));
    }
    for (const item of items.error ? [] : (items.data ?? [])) if (typeof item.title === "string") add(...extractKeywords(item.title));
    return [...candidates]
      .map((c) => c.trim())
      .filter((c) => c.length >= HINT_MIN && c.length <= HINT_MAX)
      .slice(0, MAX_KEYWORD_HINTS);
  } catch {
    return [];
  }
}

/** Stops whatever recording runs, through the control server's local route. */
export async function stopViaControlServer(): Promise<RecordingStopped> {
  let response: Response;
  try {
    const { port, token } = await getControlServerInfo();
    response = await fetch(`http://127.0.0.1:${port}/stop_recording`, {
      method: "POST",
      headers: { "x-pendro-token": token, "content-type": "application/json" },
    });
  } catch (failure) {
    throw asError(failure);
  }
  if (!response.ok) {
    const text = await response.text().catch(() => "");
    throw new Error(`stop_recording http ${response.status}: ${text.slice(0, 200) || response.statusText}`);
  }
  return (await response.json()) as RecordingStopped;
}
