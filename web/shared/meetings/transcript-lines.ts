// A transcript line: the `transcripts` row as the backend stores it, every
// read and write of that table, the turning of a speech segment into a row and
// back, and who spoke as a given viewer reads it. The live sheet, the recording's
// writer, the transcript page, the review and the shared page all go through here.
import { supabase } from "../../core/backend/client";
import { readAllRows } from "../../core/backend/read-all";

/** A line from the speech service: channel 0 is the microphone, 1 system audio, none a single mixed source. */
export interface TranscriptSegment {
  meeting_id: string;
  is_final: boolean;
  transcript: string;
  start_ms: number;
  end_ms: number;
  channel?: number;
}

export type TranscriptSource = "mic" | "system" | "mixed";

export interface TranscriptChunk {
  id: string;
  meeting_id: string;
  chunk_index: number;
  start_ms: number;
  end_ms: number;
  text: string;
  source: TranscriptSource | null;
  speaker_label: string | null;
}

/** What a row says of who spoke. */
export type LineSide = Pick<TranscriptChunk, "source" | "speaker_label">;

export type NewTranscriptRow = Omit<TranscriptChunk, "id" | "source"> & { source: TranscriptSource };

const NEXT_INDEX_ATTEMPTS = 3;
const NEXT_INDEX_RETRY_MS = 500;

// ---- segment ⇄ row

/** The side a segment is stored with: the microphone as "You", system audio as "Other", any other channel mixed and unlabelled. */
export function sideOfSegment(segment: Pick<TranscriptSegment, "channel">): { source: TranscriptSource; speaker_label: string | null } {
  if (segment.channel === 0) return { source: "mic", speaker_label: "You" };
  if (segment.channel === 1) return { source: "system", speaker_label: "Other" };
  return { source: "mixed", speaker_label: null };
}

/** The row a final segment is stored as, at the given chunk index. */
export function rowOfSegment(segment: TranscriptSegment, meetingId: string, chunkIndex: number): NewTranscriptRow {
  return {
    meeting_id: meetingId,
    chunk_index: chunkIndex,
    start_ms: segment.start_ms,
    end_ms: segment.end_ms,
    text: segment.transcript,
    ...sideOfSegment(segment),
  };
}

/** A stored row as a final segment: its source as the channel, none for a mixed or unknown one. */
export function segmentOfRow(row: TranscriptChunk, meetingId: string): TranscriptSegment {
  const segment: TranscriptSegment = { meeting_id: meetingId, is_final: true, transcript: row.text, start_ms: row.start_ms, end_ms: row.end_ms };
  const channel = row.source === "system" ? 1 : row.source === "mic" ? 0 : undefined;
  if (channel !== undefined) segment.channel = channel;
  return segment;
}

// ---- who spoke

/** The first word of the profile's full name; "You" without one. */
export function ownerNameOf(fullName: string | null | undefined): string {
  const first = (fullName ?? "").split(" ").find((word) => word !== "");
  return first ?? "You";
}

export interface TranscriptViewer {
  /** The viewer owns the meeting: the stored "You" is the viewer's own word. */
  owns: boolean;
  /** The owner's side as this viewer names it (the owner's first name for the owner, else as the viewer may read the owner). */
  ownerName: string;
}

/**
 * Who spoke a line, as the viewer reads it. A label wins, but the owner's
 * "You" is the owner's name to anyone else. Without a label the source
 * decides, as the recording would have labelled it: system audio is "Other",
 * the microphone the owner; a mixed line is the owner's for the owner and
 * "Speaker" to anyone else.
 */
export function speakerOf(row: LineSide, viewer: TranscriptViewer): string {
  const label = row.speaker_label;
  if (label === "You") return viewer.owns ? "You" : viewer.ownerName;
  if (label !== null) return label;
  if (row.source === "system") return "Other";
  if (row.source === "mic" || viewer.owns) return viewer.ownerName;
  return "Speaker";
}

// ---- the table

/** How many transcript rows the meeting has, or null when that can't be read. */
export async function countTranscripts(meetingId: string): Promise<number | null> {
  try {
    const { count, error } = await supabase.from("transcripts").select("id", { count: "exact", head: true }).eq("meeting_id", meetingId);
    return error || typeof count !== "number" ? null : count;
  } catch {
    return null;
  }
}

/**
 * The meeting's rows in order with `columns`, every one of them: a long
 * meeting holds more lines than one read answers. The id after the index keeps
 * the order stable across ranges, should rows share an index (or have none).
 */
function readAllTranscripts<T>(meetingId: string, columns = "*") {
  return readAllRows<T>(() =>
    supabase.from("transcripts").select(columns).eq("meeting_id", meetingId).order("chunk_index", { ascending: true }).order("id", { ascending: true }),
  );
}

/** The meeting's rows in order with `columns`, or null when they can't be read. */
async function readOrNull<T>(meetingId: string, columns?: string): Promise<T[] | null> {
  try {
    const { data, error } = await readAllTranscripts<T>(meetingId, columns);
    return error ? null : data;
  } catch {
    return null;
  }
}

/** The meeting's stored transcript lines in order. */
export async function loadTranscripts(meetingId: string): Promise<TranscriptChunk[]> {
  const { data, error } = await readAllTranscripts<TranscriptChunk>(meetingId);
  if (error) throw new Error(error.message);
  return data;
}

/** The meeting's stored transcript lines in order, or null when they can't be read. */
export function readTranscripts(meetingId: string): Promise<TranscriptChunk[] | null> {
  return readOrNull<TranscriptChunk>(meetingId);
}

/** What a reader that only shows the lines needs of a row. */
export type ShownTranscriptRow = Pick<TranscriptChunk, "id" | "start_ms" | "text" | "source" | "speaker_label">;

/** The meeting's lines in order with only the shown columns (a long transcript's payload is mostly the rest), or null when they can't be read. */
export function readShownTranscripts(meetingId: string): Promise<ShownTranscriptRow[] | null> {
  return readOrNull<ShownTranscriptRow>(meetingId, "id, start_ms, text, source, speaker_label");
}

/** The next free chunk index from the backend, or null when the read failed. */
async function readNextChunkIndex(meetingId: string): Promise<number | null> {
  try {
    const { data, error } = await supabase
      .from("transcripts")
      .select("chunk_index")
      .eq("meeting_id", meetingId)
      // Nulls last: a row without an index must not hide the highest one.
      .order("chunk_index", { ascending: false, nullsFirst: false })
      .limit(1)
      .maybeSingle<{ chunk_index: number | null }>();
    if (error) return null;
    return (data?.chunk_index ?? -1) + 1;
  } catch {
    return null;
  }
}

/**
 * The chunk index the meeting's next line takes: the highest stored plus one,
 * 0 without rows. A failed read is tried again and then thrown, never taken
 * for 0, since that would reuse indexes of rows already stored.
 */
export async function nextChunkIndex(meetingId: string, attempts = NEXT_INDEX_ATTEMPTS): Promise<number> {
  for (let attempt = 1; ; attempt++) {
    const next = await readNextChunkIndex(meetingId);
    if (next !== null) return next;
    if (attempt >= attempts) throw new Error("Couldn't read the meeting's transcript position");
    await new Promise((r) => setTimeout(r, NEXT_INDEX_RETRY_MS * attempt));
  }
}

export type InsertOutcome = { stored: true } | { stored: false; code: string | undefined };

/** Stores one row; a refusal answers the backend's code, a failed request none. */
export async function insertTranscriptRow(row: NewTranscriptRow): Promise<InsertOutcome> {
  try {
    const { error } = await supabase.from("transcripts").insert(row);
    if (!error) return { stored: true };
    console.warn("transcript insert failed", error);
    return { stored: false, code: error.code };
  } catch (failure) {
    console.warn("transcript insert failed", failure);
    return { stored: false, code: undefined };
  }
}

/** The text and start of the row holding the meeting's chunk index; null when there is none or the read is refused. */
export async function readRowAt(meetingId: string, chunkIndex: number): Promise<{ text: string; start_ms: number } | null> {
  const { data } = await supabase
    .from("transcripts")
    .select("text, start_ms")
    .eq("meeting_id", meetingId)
    .eq("chunk_index", chunkIndex)
    .maybeSingle<{ text: string; start_ms: number }>();
  return data ?? null;
}
