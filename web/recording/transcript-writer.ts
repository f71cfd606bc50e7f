// The one writer of a recording's transcript rows, in the main window. It
// belongs to the recording, not to the live page: it stores every final line
// and stamps the meeting's capture metadata whether or not the page is open,
// keeps listening after a stop until the recording is finished, and hands the
// page the lines it has seen.
import { create } from "zustand";
import { supabase } from "../core/backend/client";
import { joinUserStores } from "../core/auth/user-stores";
import { listenNative } from "../core/native/desktop";
import { isMainWindow } from "../core/native/window-role";
import { isRecord } from "../core/lib/is-record";
import { insertTranscriptRow, nextChunkIndex, readRowAt, rowOfSegment } from "../shared/meetings/transcript-lines";
import { listenTranscriptEvents, type TranscriptMetadata, type TranscriptSegment, type TranscriptSubscription } from "./bridge";
import { forgetLostSources, resetLostSources, watchCaptureDevices } from "./capture-devices";

/** The longest a stopped session's transcript may stay open before the shell says it ended. */
export const TRANSCRIPT_END_LIMIT_MS = 30_000;
export const INSERT_ATTEMPTS = 3;
const INSERT_RETRY_MS = 400;
const INDEX_RETRY_MS = 2_000;
/** After a finish that gave up on the transcript's end, how long late lines are still stored. */
const LATE_LINES_LIMIT_MS = 5 * 60_000;
/** The longest a finish waits for the lines in flight. */
export const DRAIN_LIMIT_MS = 10_000;

export type LineState = "waiting" | "storing" | "stored" | "failed";

export interface LiveLine {
  /** This window's own key of the line. */
  id: number;
  segment: TranscriptSegment;
  chunkIndex: number | null;
  state: LineState;
}

interface MeetingCapture {
  /** The writer's own list, changed in place (see watchLiveLines); one object per line, replaced when the line changes. */
  lines: readonly LiveLine[];
  systemAudioSilent: boolean;
  transcriptionDropped: boolean;
}

interface WriterStoreState {
  captures: Record<string, MeetingCapture>;
}

const EMPTY: MeetingCapture = { lines: [], systemAudioSilent: false, transcriptionDropped: false };

/** What the writers have seen, per meeting: for the live page to show. */
export const useTranscriptWriterStore = create<WriterStoreState>()(() => ({ captures: {} }));

export function captureOf(state: WriterStoreState, meetingId: string): MeetingCapture {
  return state.captures[meetingId] ?? EMPTY;
}

const wait = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

let lineIds = 0;

type LineWatcher = (line: LiveLine) => void;
const lineWatchers = new Map<string, Set<LineWatcher>>();

/**
 * Each line of the meeting's capture as it is added or changes, for a view
 * that keeps its own list: a long recording's list is never copied for a
 * change of one line. Lines already there are read from `captureOf`.
 */
export function watchLiveLines(meetingId: string, watcher: LineWatcher): () => void {
  let set = lineWatchers.get(meetingId);
  if (!set) lineWatchers.set(meetingId, (set = new Set()));
  set.add(watcher);
  return () => {
    set.delete(watcher);
    if (set.size === 0 && lineWatchers.get(meetingId) === set) lineWatchers.delete(meetingId);
  };
}

export interface DrainOutcome {
  /** Live lines of this window's recording that are stored. */
  stored: number;
  /** Live lines that could not be stored. */
  unsaved: number;
  /** The backend's next index when the writer first read it: the rows stored before it attached. */
  before: number | null;
}

class TranscriptWriter {
  private closed = false;
  /** The next index to give; null while it is being read from the backend. */
  private next: number | null = null;
  private first: number | null = null;
  /** One past the highest index given so far. */
  private given = 0;
  private reading: Promise<void> | null = null;
  private readToken: object | null = null;
  private stamps: Promise<void> = Promise.resolve();
  private readonly busy = new Set<Promise<void>>();
  private readonly stopEvents: TranscriptSubscription;
  private stopSilent: (() => void) | null = null;
  private stopDevices: (() => void) | null = null;
  private gone = false;
  private tailTimer: ReturnType<typeof setTimeout> | null = null;
  /** The shell said the stopped session's transcript ended (`transcript_ended`); reset by a new capture. */
  private ended = false;
  private endWaiters: (() => void)[] = [];
  /** A finish has run: the writer closes once the transcript has ended. */
  private finished = false;
  private stopEnded: (() => void) | null = null;
  /** The capture's lines (an earlier writer's of this meeting first) and where each id sits in them. */
  private readonly list: LiveLine[];
  private readonly positions = new Map<number, number>();
  readonly ready: Promise<void>;

  constructor(readonly meetingId: string) {
    this.list = [...captureOf(useTranscriptWriterStore.getState(), meetingId).lines];
    this.list.forEach((line, i) => this.positions.set(line.id, i));
    this.patch({ lines: this.list });
    this.stopEvents = listenTranscriptEvents(meetingId, {
      onSegment: (segment) => {
        if (segment.is_final) this.onFinal(segment);
      },
      onError: () => this.patch({ transcriptionDropped: true }),
      onMetadata: (metadata) => this.stamp("deepgram metadata stamp failed", (m) => withDeepgramSegment(m, metadata)),
      onGap: (gap) => this.stamp("transcript gap stamp failed", (m) => withTranscriptGap(m, gap)),
    });
    // The event names no meeting: it is the capture started last.
    const silent = listenNative<unknown>("system_audio_silent", () => {
      if (latestStarted !== this.meetingId) return;
      this.patch({ systemAudioSilent: true });
      this.stamp("system_audio_silent stamp failed", (m) => ({ ...m, system_audio_silent: true }));
    }).then(
      (stop) => (this.gone ? stop() : (this.stopSilent = stop)),
      (failure: unknown) => console.warn("system_audio_silent subscription failed", failure),
    );
    const ended = listenNative<unknown>("transcript_ended", ({ payload }) => {
      if (isRecord(payload) && payload.meeting_id === this.meetingId) this.onEnded();
    }).then(
      (stop) => (this.gone ? stop() : (this.stopEnded = stop)),
      (failure: unknown) => console.warn("transcript_ended subscription failed", failure),
    );
    const devices = watchCaptureDevices(meetingId).then(
      (stop) => (this.gone ? stop() : (this.stopDevices = stop)),
      (failure: unknown) => console.warn("capture device subscription failed", failure),
    );
    this.ready = Promise.all([this.stopEvents.ready, silent, ended, devices]).then(() => undefined);
    this.readIndex();
  }

  /** A new capture of the meeting begins (a start, a resume, a return): the counter goes on from the larger of its own and the backend's. */
  restart(): void {
    if (this.tailTimer) clearTimeout(this.tailTimer);
    this.tailTimer = null;
    this.ended = false;
    this.finished = false;
    this.readIndex();
  }

  private readIndex(): void {
    this.next = null;
    const token = {};
    this.readToken = token;
    this.reading = (async () => {
      for (;;) {
        if (this.closed) return;
        try {
          const stored = await nextChunkIndex(this.meetingId);
          this.first ??= stored;
          // A later read started meanwhile: it decides.
          if (this.readToken !== token) return;
          this.next = Math.max(this.given, stored);
          this.reading = null;
          this.assignWaiting();
          return;
        } catch {
          // Lines keep waiting: an index given without knowing the stored ones would collide.
          await wait(INDEX_RETRY_MS);
        }
      }
    })();
  }

  private onFinal(segment: TranscriptSegment): void {
    if (this.closed) return;
    const line: LiveLine = { id: ++lineIds, segment, chunkIndex: null, state: "waiting" };
    this.positions.set(line.id, this.list.length);
    this.list.push(line);
    this.announce(line);
    this.assignWaiting();
  }

  private assignWaiting(): void {
    if (this.next === null) return;
    for (const line of this.lines())
      if (line.state === "waiting" && line.chunkIndex === null) {
        const index = this.next++;
        this.given = Math.max(this.given, this.next);
        this.setLine(line.id, { chunkIndex: index, state: "storing" });
        this.track(this.store(line.id, index, 1));
      }
  }

  private track(work: Promise<void>): void {
    this.busy.add(work);
    void work.finally(() => this.busy.delete(work));
  }

  private async store(id: number, index: number, attempt: number): Promise<void> {
    const line = this.lineOf(id);
    if (!line) return;
    const row = rowOfSegment(line.segment, this.meetingId, index);
    const outcome = await insertTranscriptRow(row);
    if (outcome.stored) return this.setLine(id, { state: "stored" });
    if (outcome.code === "23505") {
      // The index is taken: by this very line when an earlier try landed unanswered, else by another row.
      const data = await readRowAt(this.meetingId, index);
      if (data && data.text === row.text && data.start_ms === row.start_ms) return this.setLine(id, { state: "stored" });
      if (data) {
        this.setLine(id, { chunkIndex: null, state: "waiting" });
        this.readIndex();
        return;
      }
    }
    if (attempt >= INSERT_ATTEMPTS) return this.setLine(id, { state: "failed" });
    await wait(INSERT_RETRY_MS * attempt);
    return this.store(id, index, attempt + 1);
  }

  /** Waits for the lines in flight, tries the failed ones once more, and tells how it went. */
  async drain(limitMs = DRAIN_LIMIT_MS): Promise<DrainOutcome> {
    const deadline = Date.now() + limitMs;
    const settle = async () => {
      while (Date.now() < deadline && this.lines().some((l) => l.state === "waiting" || l.state === "storing")) {
        const pending = [...this.busy, ...(this.reading ? [this.reading] : [])];
        await Promise.race([Promise.all(pending), wait(Math.min(250, Math.max(0, deadline - Date.now())))]);
      }
    };
    await settle();
    for (const line of this.lines())
      if (line.state === "failed" && line.chunkIndex !== null) {
        this.setLine(line.id, { state: "storing" });
        this.track(this.store(line.id, line.chunkIndex, 1));
      }
    await settle();
    const lines = this.lines();
    return {
      stored: lines.filter((l) => l.state === "stored").length,
      unsaved: lines.filter((l) => l.state !== "stored").length,
      before: this.first,
    };
  }

  private onEnded(): void {
    this.ended = true;
    // The backend's reaper reads it: a meeting left "recording" whose session ended cleanly is complete.
    const at = new Date().toISOString();
    this.stamp("transcript end stamp failed", (m) => ({ ...m, transcript_ended_at: at }));
    this.endWaiters.splice(0).forEach((done) => done());
    if (this.finished) this.closeWhenStored();
  }

  /** Settles once the stopped session's transcript has ended, or after the limit; true when it ended. */
  async transcriptEnded(limitMs = TRANSCRIPT_END_LIMIT_MS): Promise<boolean> {
    if (this.ended) return true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const ended = new Promise<boolean>((resolve) => this.endWaiters.push(() => resolve(true)));
    const limit = new Promise<boolean>((resolve) => (timer = setTimeout(() => resolve(false), Math.max(0, limitMs))));
    try {
      return await Promise.race([ended, limit]);
    } finally {
      clearTimeout(timer);
    }
  }

  /**
   * The recording is finished: the writer stays until the transcript has
   * ended (a finish that gave up waiting still stores what comes late), then
   * closes once its last lines are stored.
   */
  closeAfterEnd(stoppedAt: number): void {
    this.finished = true;
    if (this.tailTimer) clearTimeout(this.tailTimer);
    if (this.ended) return this.closeWhenStored();
    this.tailTimer = setTimeout(() => this.closeWhenStored(), Math.max(0, stoppedAt + LATE_LINES_LIMIT_MS - Date.now()));
  }

  private closeWhenStored(): void {
    if (this.tailTimer) clearTimeout(this.tailTimer);
    this.tailTimer = null;
    void this.drain().then(() => {
      if (this.finished && writers.get(this.meetingId) === this) closeWriter(this.meetingId);
    });
  }

  close(): void {
    this.closed = true;
    this.gone = true;
    if (this.tailTimer) clearTimeout(this.tailTimer);
    this.stopEvents();
    this.stopSilent?.();
    this.stopEnded?.();
    this.stopDevices?.();
    forgetLostSources(this.meetingId);
    this.endWaiters.splice(0).forEach((done) => done());
  }

  /** One read-modify-write of the meeting's metadata after another, so neither loses the other's keys. */
  private stamp(failure: string, change: (metadata: Record<string, unknown>) => Record<string, unknown>): void {
    this.stamps = this.stamps.then(async () => {
      try {
        const { data, error } = await supabase.from("meetings").select("metadata").eq("id", this.meetingId).maybeSingle<{ metadata: unknown }>();
        if (error || !data) throw error ?? new Error("meeting not found");
        const { error: written } = await supabase
          .from("meetings")
          .update({ metadata: change(isRecord(data.metadata) ? data.metadata : {}) })
          .eq("id", this.meetingId);
        if (written) throw written;
      } catch (error) {
        console.warn(failure, error);
      }
    });
  }

  /** Waits for the metadata stamps queued so far. */
  stamped(): Promise<void> {
    return this.stamps;
  }

  private lines(): readonly LiveLine[] {
    return this.list;
  }

  private lineOf(id: number): LiveLine | undefined {
    const at = this.positions.get(id);
    return at === undefined ? undefined : this.list[at];
  }

  private setLine(id: number, change: Partial<LiveLine>): void {
    const at = this.positions.get(id);
    if (at === undefined) return;
    const line = { ...this.list[at]!, ...change };
    this.list[at] = line;
    this.announce(line);
  }

  private announce(line: LiveLine): void {
    lineWatchers.get(this.meetingId)?.forEach((watch) => watch(line));
  }

  private patch(change: Partial<MeetingCapture>): void {
    useTranscriptWriterStore.setState((s) => ({ captures: { ...s.captures, [this.meetingId]: { ...captureOf(s, this.meetingId), ...change } } }));
  }
}

interface DeepgramSegment {
  request_id: unknown;
  duration_seconds: unknown;
  channels: unknown;
}

/** The metadata with one more speech-service connection, listed once per request id, and the totals over the list. */
export function withDeepgramSegment(metadata: Record<string, unknown>, event: TranscriptMetadata): Record<string, unknown> {
  const listed: DeepgramSegment[] = Array.isArray(metadata.deepgram_segments) ? (metadata.deepgram_segments as DeepgramSegment[]) : [];
  const segments = listed.some((s) => isRecord(s) && s.request_id === event.request_id)
    ? listed
    : [...listed, { request_id: event.request_id, duration_seconds: event.duration_seconds, channels: event.channels }];
  const number = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
  return {
    ...metadata,
    deepgram_segments: segments,
    deepgram_request_id: event.request_id,
    deepgram_duration_seconds: segments.reduce((sum, s) => sum + number(isRecord(s) ? s.duration_seconds : 0), 0),
    deepgram_channels: Math.max(1, ...segments.map((s) => number(isRecord(s) ? s.channels : 0))),
  };
}

/** One stretch of a capture's audio that was never transcribed; start in the capture's audio time, as a line's. */
export interface TranscriptGap {
  start_ms: number;
  duration_ms: number;
}

/** The metadata with one more untranscribed stretch at the end of its `transcript_gaps` list. */
export function withTranscriptGap(metadata: Record<string, unknown>, gap: TranscriptGap): Record<string, unknown> {
  const listed: unknown[] = Array.isArray(metadata.transcript_gaps) ? metadata.transcript_gaps : [];
  return { ...metadata, transcript_gaps: [...listed, { start_ms: gap.start_ms, duration_ms: gap.duration_ms }] };
}

const writers = new Map<string, TranscriptWriter>();
let latestStarted: string | null = null;

/**
 * The meeting's writer in this window, made when first asked for and ready
 * once its subscriptions are in place. Only the main window writes; elsewhere
 * there is none.
 */
export async function openTranscriptWriter(meetingId: string): Promise<TranscriptWriter | null> {
  if (!isMainWindow()) return null;
  let writer = writers.get(meetingId);
  if (writer) writer.restart();
  else {
    writer = new TranscriptWriter(meetingId);
    writers.set(meetingId, writer);
  }
  await writer.ready;
  return writer;
}

/** The shell answered a start for the meeting: the events without a meeting id are its now, and its one-sided-audio flag starts afresh. */
export function captureStarted(meetingId: string): void {
  latestStarted = meetingId;
  resetLostSources(meetingId);
  const capture = useTranscriptWriterStore.getState().captures[meetingId];
  if (capture?.systemAudioSilent)
    useTranscriptWriterStore.setState((s) => ({ captures: { ...s.captures, [meetingId]: { ...capture, systemAudioSilent: false } } }));
}

export function transcriptWriter(meetingId: string): TranscriptWriter | null {
  return writers.get(meetingId) ?? null;
}

export function closeWriter(meetingId: string): void {
  writers.get(meetingId)?.close();
  writers.delete(meetingId);
}

/** At start-up of the main window: a session already running (the window reloaded) gets its writer again. */
export async function attachRunningRecording(runningMeetingId: () => Promise<string | null>): Promise<void> {
  if (!isMainWindow()) return;
  const id = await runningMeetingId().catch(() => null);
  if (!id) return;
  await openTranscriptWriter(id);
  latestStarted = id;
}

export type { TranscriptWriter };

joinUserStores("transcript-writers", () => {
  for (const id of [...writers.keys()]) closeWriter(id);
  useTranscriptWriterStore.setState({ captures: {} });
});
