// Meetings and transcripts: the recording's procedures and functions.
import { isRecord, json } from "../http";
import type { BackendFunction, Procedure } from "../types";
import { readableMeeting } from "../tables/meetings";

export const assumptions = [
  "`reap_stale_recordings` marks the caller's meetings left \"recording\" as \"failed\", sparing `p_exclude_meeting_id`; one whose session ended cleanly (metadata `transcript_ended_at`, stamped by the page, not before `recording_started_at`) and which has stored lines is marked \"completed\" instead.",
  "`log_audit` records one audit event of the caller; an actor other than the caller is refused.",
  "`deepgram-token` answers {key} for a signed-in caller; `meeting-finalize` takes {meeting_id} of a meeting the caller can read and answers at once (its summarising is the backend's; the fake changes nothing).",
];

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
    return completed + ctx.backend.updateRows("meetings", stale, { status: "failed" }).length;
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
