// A scripted stand-in for the shell's recorder: one session at a time, the
// recording commands' answers and refusals, the events a session emits, the
// last lines a stopped session still delivers and the end of its transcript,
// and the control server's local stop route on a real socket. Both fake shells (the browser flows' and the
// jsdom tests') put it behind their commands.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { randomBytes } from "node:crypto";

export interface RecordingStarted {
  sample_rate: number;
  channels: number;
  started_at_unix_ms: number;
  system_audio: boolean;
}

export interface StartArgs {
  meetingId?: unknown;
  deepgramToken?: unknown;
  keywords?: unknown;
  privacyMode?: unknown;
  aecEnabled?: unknown;
}

type Emit = (event: string, payload: unknown) => unknown;

/** How long a stopped session may still deliver its last lines. */
export const STOPPED_TAIL_MS = 3_000;
/** How long after `transcript_ended` a quit still hands the meeting to the page, which may be completing it. */
export const PAGE_FINISH_GRACE_MS = 30_000;
export const NO_KEY = "Live transcription unavailable — Pendro can only record while Deepgram is reachable.";

export interface SegmentOptions {
  channel?: 0 | 1;
  start_ms?: number;
  end_ms?: number;
}

export class FakeRecorder {
  /** What the next start answers (besides `started_at_unix_ms`, taken from the clock). */
  startAnswer: Omit<RecordingStarted, "started_at_unix_ms"> = { sample_rate: 48_000, channels: 2, system_audio: true };
  /** The next stop's duration; measured from the start when null. */
  nextStopSeconds: number | null = null;
  /** Every start's arguments, in order. */
  readonly starts: StartArgs[] = [];
  stops = 0;
  /** The meetings that `quit_finish_done` reported finished, in order. */
  readonly quitFinished: string[] = [];
  /** The stop route's requests: method and whether the token matched. */
  readonly routeRequests: { method: string; token: "right" | "wrong" | "missing" }[] = [];
  /** While set, starts wait for it before answering. */
  holdStart: Promise<unknown> | null = null;
  /** While set, the stop route waits for it before stopping (a stall). */
  holdRoute: Promise<unknown> | null = null;
  /** A stop failure the route answers with 500 instead of stopping. */
  routeFailure: string | null = null;
  /**
   * While set, a stop leaves the session's transcript open: its last lines may
   * come until `end()` emits `transcript_ended`. Otherwise the stop ends it at once.
   */
  holdEnd = false;

  private session: { meetingId: string; answer: RecordingStarted; at: number } | null = null;
  private stopped: { meetingId: string; at: number; ended: boolean; endedAt?: number } | null = null;
  private server: Server | null = null;
  private info: { port: number; token: string } | null = null;
  private offset = 0;

  constructor(
    private readonly emit: Emit,
    private readonly now: () => number = Date.now,
  ) {}

  /** Forgets every session, script and count; the control route stays where it is. */
  reset(): void {
    this.startAnswer = { sample_rate: 48_000, channels: 2, system_audio: true };
    this.nextStopSeconds = null;
    this.starts.length = 0;
    this.stops = 0;
    this.quitFinished.length = 0;
    this.routeRequests.length = 0;
    this.holdStart = this.holdRoute = null;
    this.routeFailure = null;
    this.holdEnd = false;
    this.session = this.stopped = null;
  }

  meetingId(): string | null {
    return this.session?.meetingId ?? null;
  }

  async start(args: StartArgs): Promise<RecordingStarted> {
    this.starts.push(args);
    if (this.holdStart) await this.holdStart;
    const meetingId = typeof args.meetingId === "string" ? args.meetingId : "";
    if (this.session?.meetingId === meetingId) return this.session.answer;
    if (this.session) throw "recording is already in progress";
    if (typeof args.deepgramToken !== "string" || !args.deepgramToken) throw NO_KEY;
    const answer = { ...this.startAnswer, started_at_unix_ms: this.now() };
    this.session = { meetingId, answer, at: this.now() };
    this.offset = 0;
    await this.emit("session_state", { active: true, meeting_id: meetingId });
    await this.emit("transcript_connected", { meeting_id: meetingId });
    return answer;
  }

  async stop(): Promise<{ duration_seconds: number; channels: number }> {
    this.stops++;
    const session = this.session;
    if (!session) throw "no recording in progress";
    this.session = null;
    this.stopped = { meetingId: session.meetingId, at: this.now(), ended: false };
    const duration = this.nextStopSeconds ?? (this.now() - session.at) / 1000;
    this.nextStopSeconds = null;
    await this.emit("session_state", { active: false, meeting_id: null });
    await this.emit("audio_level", 0);
    if (!this.holdEnd) await this.end();
    return { duration_seconds: duration, channels: session.answer.channels };
  }

  /**
   * A quit during the session, while a stopped session's transcript is
   * still open (an End draining), or soon after it ended (the page may still
   * be completing the meeting), as the shell's exit does it:
   * `quitting_while_recording` to the pages, then the stop of a running
   * session. The answer tells whether the page reported the meeting finished
   * (`quit_finish_done`) within the deadline.
   */
  async quit(deadlineMs = 2_800): Promise<boolean> {
    const stopped = this.stopped;
    const ending = stopped && (!stopped.ended || this.now() - (stopped.endedAt ?? 0) < PAGE_FINISH_GRACE_MS);
    const meetingId = this.session?.meetingId ?? (ending ? stopped.meetingId : null);
    if (!meetingId) throw new Error("fake recorder: no session to quit during");
    await this.emit("quitting_while_recording", { deadline_ms: deadlineMs, meeting_id: meetingId });
    if (this.session) await this.stop();
    for (const until = Date.now() + deadlineMs; Date.now() < until; await new Promise((r) => setTimeout(r, 10)))
      if (this.quitFinished.includes(meetingId)) return true;
    return false;
  }

  /** Ends the stopped session's transcript (`transcript_ended`), as the shell does after its last line. */
  async end(): Promise<void> {
    const stopped = this.stopped;
    if (!stopped || stopped.ended) throw new Error("fake recorder: no stopped session whose transcript is open");
    stopped.ended = true;
    stopped.endedAt = this.now();
    await this.emit("transcript_ended", { meeting_id: stopped.meetingId });
  }

  /**
   * The meeting whose lines may come now: the running session's, or a stopped
   * one's while its transcript is open, and for a moment after its stop.
   */
  private speaking(): string {
    if (this.session) return this.session.meetingId;
    if (this.stopped && (!this.stopped.ended || this.now() - this.stopped.at <= STOPPED_TAIL_MS)) return this.stopped.meetingId;
    throw new Error("fake recorder: no session to speak in");
  }

  private segment(transcript: string, isFinal: boolean, options: SegmentOptions) {
    const start = options.start_ms ?? this.offset;
    const end = options.end_ms ?? start + 1_000;
    if (isFinal) this.offset = end;
    return {
      meeting_id: this.speaking(),
      is_final: isFinal,
      transcript,
      start_ms: start,
      end_ms: end,
      ...(options.channel === undefined ? {} : { channel: options.channel }),
    };
  }

  async final(transcript: string, options: SegmentOptions = {}): Promise<void> {
    await this.emit("transcript_final", this.segment(transcript, true, options));
  }

  async partial(transcript: string, options: SegmentOptions = {}): Promise<void> {
    await this.emit("transcript_partial", this.segment(transcript, false, options));
  }

  async metadata(requestId: string, durationSeconds: number, channels = 2): Promise<void> {
    await this.emit("transcript_metadata", { meeting_id: this.speaking(), request_id: requestId, duration_seconds: durationSeconds, channels });
  }

  async level(value: number): Promise<void> {
    await this.emit("audio_level", value);
  }

  async systemAudioSilent(): Promise<void> {
    await this.emit("system_audio_silent", null);
  }

  async transcriptError(message: string): Promise<void> {
    await this.emit("transcript_error", { meeting_id: this.speaking(), message });
  }

  async reconnecting(attempt: number): Promise<void> {
    await this.emit("transcript_reconnecting", { meeting_id: this.speaking(), attempt, max_attempts: 3 });
  }

  /** The quick reconnects are spent; the shell goes on trying. */
  async retrying(message: string): Promise<void> {
    await this.emit("transcript_retrying", { meeting_id: this.speaking(), message });
  }

  /** Audio that never reached the speech service. */
  async gap(startMs: number, durationMs: number): Promise<void> {
    await this.emit("transcript_gap", { meeting_id: this.speaking(), start_ms: startMs, duration_ms: durationMs });
  }

  /** The control server's port and token, its route listening on 127.0.0.1 from the first ask. */
  async controlServerInfo(): Promise<{ port: number; token: string }> {
    if (this.info) return this.info;
    const token = randomBytes(32).toString("hex");
    const server = createServer((req, res) => void this.route(req, res, token));
    await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
    this.server = server;
    this.info = { port: (server.address() as AddressInfo).port, token };
    return this.info;
  }

  private async route(req: IncomingMessage, res: ServerResponse, token: string): Promise<void> {
    // Every answer allows any origin, as the real route does.
    const cors = { "access-control-allow-origin": "*", vary: "origin, access-control-request-method, access-control-request-headers" };
    const text = (status: number, body: string) => {
      res.writeHead(status, { ...cors, "content-type": "text/plain; charset=utf-8" });
      res.end(body);
    };
    for await (const chunk of req) void chunk;
    if (new URL(req.url ?? "/", "http://127.0.0.1").pathname !== "/stop_recording") return text(404, "");
    const given = req.headers["x-pendro-token"];
    this.routeRequests.push({ method: req.method ?? "", token: given === undefined ? "missing" : given === token ? "right" : "wrong" });
    if (req.method === "OPTIONS") {
      res.writeHead(200, { ...cors, "access-control-allow-methods": "*", "access-control-allow-headers": "*" });
      return void res.end();
    }
    if (req.method !== "POST") return text(405, "");
    if (given !== token) return text(401, "bad token");
    if (this.holdRoute) await this.holdRoute;
    if (this.routeFailure) return text(500, this.routeFailure);
    try {
      const stopped = await this.stop();
      res.writeHead(200, { ...cors, "content-type": "application/json" });
      res.end(JSON.stringify(stopped));
    } catch (failure) {
      text(500, String(failure));
    }
  }

  /** The shell's commands that this recorder answers, for a fake shell's `answer`. */
  commands(): Record<string, (args: Record<string, unknown>) => unknown> {
    return {
      start_recording: (args) => this.start(args),
      stop_recording: () => this.stop(),
      current_session_meeting_id: () => this.meetingId(),
      get_control_server_info: () => this.controlServerInfo(),
      get_audio_level: () => (this.session ? 0.3 : 0),
      quit_finish_done: (args) => {
        if (typeof args.meetingId !== "string") throw "missing meetingId";
        this.quitFinished.push(args.meetingId);
        return null;
      },
    };
  }

  async close(): Promise<void> {
    const server = this.server;
    this.server = null;
    if (server) await new Promise<void>((resolve) => server.close(() => resolve()));
  }
}
