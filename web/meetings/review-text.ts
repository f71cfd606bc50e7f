// What the review page derives from a meeting, its summary and its items.
import { formatDuration, nameInitials } from "../core/lib/format";
import type { Meeting } from "../shared/meetings/meetings-store";
import type { ReviewItem } from "./action-items";

export interface Summary {
  meeting_id: string;
  summary_text: string | null;
  decisions: unknown;
  open_questions: unknown;
  generated_at: string | null;
}

export function stringItems(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

export interface Participant {
  name: string;
  initials: string;
}

export function mapParticipants(value: unknown): Participant[] {
  if (!Array.isArray(value)) return [];
  const out: Participant[] = [];
  for (const p of value) {
    if (typeof p !== "object" || p === null) continue;
    const { name, initials } = p as { name?: unknown; initials?: unknown };
    if (typeof name !== "string") continue;
    out.push({ name, initials: typeof initials === "string" ? initials : nameInitials(name, "") });
  }
  return out;
}

export function meetingStart(m: Meeting): Date {
  return new Date(m.recording_started_at ?? m.starts_at ?? m.created_at);
}

export function meetingMinutes(seconds: number | null | undefined): number | null {
  if (!seconds) return null;
  return Math.max(1, Math.round(seconds / 60));
}

export function wordCount(texts: string[]): number {
  return texts.reduce((n, t) => n + t.split(/\s+/).filter(Boolean).length, 0);
}

export function peopleLabel(participants: unknown): string {
  const n = mapParticipants(participants).length + 1;
  return `${n} ${n === 1 ? "person" : "people"}`;
}

const ONE_CHANNEL =
  "System audio wasn't captured for this recording, so only your microphone was transcribed. The other participants may be missing, and anything the mic picked up from them is attributed to you.";
const SILENT =
  "System audio was on but no call audio came through, so only your microphone was captured and the other side wasn't separated. For future calls, check your output device (and that participants aren't muted) before recording.";

/** The one-sided warning's text, or null when the recording isn't one-sided. */
export function oneSidedText(m: Meeting): string | null {
  if (m.kind === "solo") return null;
  const meta = m.metadata ?? {};
  if (meta.deepgram_channels === 1) return ONE_CHANNEL;
  if (meta.system_audio_silent === true) return SILENT;
  return null;
}

/** The milliseconds of the recording that were never transcribed: the sum of the meeting's `transcript_gaps`. */
export function untranscribedMs(m: Meeting): number {
  const gaps = m.metadata?.transcript_gaps;
  if (!Array.isArray(gaps)) return 0;
  let total = 0;
  for (const gap of gaps) {
    const duration = typeof gap === "object" && gap !== null ? (gap as { duration_ms?: unknown }).duration_ms : undefined;
    if (typeof duration === "number" && Number.isFinite(duration) && duration > 0) total += duration;
  }
  return total;
}

/** Whether a gap of unknown length is listed (`duration_ms` null): the recording stopped with nothing to say how much followed. */
export function endMayBeMissing(m: Meeting): boolean {
  const gaps = m.metadata?.transcript_gaps;
  return Array.isArray(gaps) && gaps.some((gap) => typeof gap === "object" && gap !== null && (gap as { duration_ms?: unknown }).duration_ms === null);
}

/** The review's note on what wasn't transcribed, or null when everything was. */
export function untranscribedText(m: Meeting): string | null {
  const ms = untranscribedMs(m);
  const unknown = endMayBeMissing(m);
  // A loss of unknown length is said to be so, never given a figure.
  if (ms <= 0) return unknown ? "The recording stopped unexpectedly, so the end of this meeting may be missing from the transcript and the summary." : null;
  // Whole seconds, rounded up: a stretch under a second still shows.
  const known = `${formatDuration(Math.ceil(ms / 1000) * 1000)} of the recording couldn't be transcribed`;
  if (unknown) return `${known} and the end of this meeting may be missing, so what was said then isn't in the transcript or the summary.`;
  return `${known}, so what was said then is missing from the transcript and the summary.`;
}

const dueDay = (d: Date) => d.toLocaleDateString(undefined, { month: "short", day: "numeric" });

export function buildRecapText(summary: Summary | null, states: ReviewItem[], decisions: string[], questions: string[]): string {
  const lines: string[] = [];
  if (summary?.summary_text) lines.push(summary.summary_text, "");
  if (decisions.length) lines.push("Decisions:", ...decisions.map((d) => `• ${d}`), "");
  const kept = states.filter((s) => !s.dismissed);
  if (kept.length) {
    lines.push("Action items:");
    for (const s of kept) {
      const owner = s.item.proposed_owner ? ` (${s.item.proposed_owner})` : "";
      const due = s.dueAt ? ` — due ${dueDay(s.dueAt)}` : "";
      lines.push(`• ${s.item.title}${owner}${due}`);
    }
    lines.push("");
  }
  if (questions.length) lines.push("Open questions:", ...questions.map((q) => `• ${q}`), "");
  lines.push("Let me know if I missed anything.");
  return lines.join("\n").trim();
}
