// Meetings and transcripts: the recording's procedures and functions.
import { isRecord, json } from "../http";
import type { Row } from "../http";
import type { BackendFunction, Procedure, ProcedureContext } from "../types";
import { readableMeeting } from "../tables/meetings";

export const assumptions = [
  '`reap_stale_recordings` finishes the caller\'s meetings left "recording", sparing `p_exclude_meeting_id`: one without stored lines is marked "failed"; one whose session ended cleanly (metadata `transcript_ended_at`, stamped by the page, not before `recording_started_at`) and which has stored lines is marked "completed"; one with stored lines whose session did not end (the app was killed) is marked "completed" too, as interrupted. It answers {reaped: how many it changed, recovered: the ids of the interrupted ones}.',
  "An interrupted meeting's last stretch is made of the lines stored since its `recording_started_at` (all its lines when it has none; a stretch without lines lasted 0 and its gap starts at 0): `duration_seconds` becomes the earlier stretches' stored duration plus the stretch's last line's `end_ms`, `recording_ended_at` the time of the reap, and a gap of unknown length is appended to metadata `transcript_gaps` ([{start_ms, duration_ms}], offsets in the stretch's capture time like the lines'): {start_ms: that last line's end, duration_ms: null}. The lines tell the capture's clock only up to their ends, and a line's `created_at` is wall time (the start-up and the storing's delays are in it), so how much audio followed the last line can't be known.",
  "`log_audit` records one audit event of the caller; an actor other than the caller is refused.",
  "`deepgram-token` answers {key} for a signed-in caller; `meeting-finalize` takes {meeting_id} of a meeting the caller can read and answers at once (its summarising is the backend's; the fake changes nothing).",
];

const linesOf = (ctx: ProcedureContext, id: unknown) => ctx.backend.rows("transcripts").filter((t) => t.meeting_id === id);
const number = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
const instant = (value: unknown) => (typeof value === "string" ? Date.parse(value) : NaN);

/** A meeting whose app died mid-recording, finished from the lines it has. */
function interruptedFinish(meeting: Row, lines: Row[], now: number): Row {
  const started = instant(meeting.recording_started_at);
  const stretch = Number.isFinite(started) ? lines.filter((l) => instant(l.created_at) >= started) : lines;
  // Capture time only: the lines' ends. What followed the last one is of unknown length.
  const lastEnd = Math.max(0, ...stretch.map((l) => number(l.end_ms)));
  const metadata = isRecord(meeting.metadata) ? meeting.metadata : {};
  const gaps = Array.isArray(metadata.transcript_gaps) ? metadata.transcript_gaps : [];
  return {
    status: "completed",
    duration_seconds: Math.round(number(meeting.duration_seconds) + lastEnd / 1000),
    recording_ended_at: new Date(now).toISOString(),
    metadata: { ...metadata, transcript_gaps: [...gaps, { start_ms: lastEnd, duration_ms: null }] },
  };
}

export const procedures: Record<string, Procedure> = {
  reap_stale_recordings(ctx, args) {
    const spared = typeof args.p_exclude_meeting_id === "string" ? args.p_exclude_meeting_id : null;
    const stale = (row: Record<string, unknown>) => row.owner_id === ctx.user?.id && row.status === "recording" && row.id !== spared;
    const hasLines = (id: unknown) => ctx.backend.rows("transcripts").some((t) => t.meeting_id === id);
    const endedCleanly = (row: Record<string, unknown>) => {
      const ended = isRecord(row.metadata) ? row.metadata.transcript_ended_at : undefined;
      if (typeof ended !== "string") return false;
      const started = typeof row.recording_started_at === "string" ? Date.parse(row.recording_started_at) : -Infinity;
      return Date.parse(ended) >= started && hasLines(row.id);
    };
    const completed = ctx.backend.updateRows("meetings", (row) => stale(row) && endedCleanly(row), { status: "completed" }).length;
    const recovered: string[] = [];
    for (const row of ctx.rows("meetings").filter((r) => stale(r) && hasLines(r.id))) {
      ctx.backend.updateRows("meetings", (r) => r.id === row.id, interruptedFinish(row, linesOf(ctx, row.id), ctx.now()));
      recovered.push(row.id as string);
    }
    const failed = ctx.backend.updateRows("meetings", stale, { status: "failed" }).length;
    return { reaped: completed + recovered.length + failed, recovered };
  },
  log_audit(ctx, args) {
    if (!ctx.user) throw new Error("not signed in");
    if (args.p_actor_user_id !== ctx.user.id) throw new Error("the actor must be the caller");
    ctx.backend.insertRows("audit_events", [
      {
        actor_user_id: ctx.user.id,
        action: args.p_action ?? null,
        target_type: args.p_target_type ?? null,
        target_id: args.p_target_id ?? null,
        metadata: isRecord(args.p_metadata) ? args.p_metadata : {},
      },
    ]);
    return undefined;
  },
};

export const functions: Record<string, BackendFunction> = {
  "deepgram-token"(ctx) {
    if (!ctx.user) return json(401, { error: { code: "unauthorized", message: "Not signed in", details: null } });
    return json(200, { key: "fake-deepgram-key" });
  },
  "meeting-finalize"(ctx) {
    const id = isRecord(ctx.body) ? ctx.body.meeting_id : undefined;
    if (!ctx.user) return json(401, { error: { code: "unauthorized", message: "Not signed in", details: null } });
    if (!readableMeeting(ctx, id)) return json(404, { error: { code: "not_found", message: "Meeting not found", details: null } });
    return json(200, { ok: true, meeting_id: id });
  },
};
