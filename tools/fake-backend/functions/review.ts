// Meeting review: summaries, drafts and research.
import type { Row } from "../http";
import { isRecord, json } from "../http";
import type { BackendApi, BackendFunction } from "../types";
import { readableMeeting } from "../tables/meetings";
import { failure, isText, meetingIdOf } from "./common";

export const assumptions = [
  "`summarize-meeting` takes {meeting_id} of a meeting the caller can read, stores the summary (with `generated_at`) and the meeting's action items, and answers {summary, meeting_title?}. What it writes is scripted per meeting by tests (`scriptSummary`); unscripted, a short text and no items.",
  "`embed-meeting-transcripts` takes {meeting_id} and answers {ok}; nothing the front end reads changes.",
  "`draft-email` takes {meeting_id, action_item_id, recipient_name?, item_title} of an item the caller can read and answers {subject, body}.",
  '`research-question` takes {meeting_id, question, source, depth} of a meeting the caller can read, stores a "pending" finding with them and answers {finding_id} at once; the agent later updates the row to an answered state or "failed". The fake\'s agent is the test: it answers or fails the row with `backend.updateRows`, which reaches realtime.',
];

export interface SummaryScript {
  summary_text?: string;
  decisions?: unknown[];
  open_questions?: unknown[];
  meeting_title?: string;
  action_items?: Row[];
}

const summaryScripts = new WeakMap<BackendApi, Map<string, SummaryScript>>();

/** What `summarize-meeting` writes and answers for a meeting of this backend. */
export function scriptSummary(backend: BackendApi, meetingId: string, script: SummaryScript): void {
  const scripts = summaryScripts.get(backend) ?? new Map<string, SummaryScript>();
  scripts.set(meetingId, script);
  summaryScripts.set(backend, scripts);
}

export const functions: Record<string, BackendFunction> = {
  "summarize-meeting"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const id = meetingIdOf(ctx.body);
    if (!id || !readableMeeting(ctx, id)) return failure(404, "not_found", "Meeting not found");
    const script = summaryScripts.get(ctx.backend)?.get(id) ?? {};
    ctx.backend.deleteRows("summaries", (r) => r.meeting_id === id);
    const [summary] = ctx.backend.insertRows("summaries", [
      {
        meeting_id: id,
        summary_text: script.summary_text ?? "A short meeting.",
        decisions: script.decisions ?? [],
        open_questions: script.open_questions ?? [],
        generated_at: new Date(ctx.now()).toISOString(),
      },
    ]);
    if (script.action_items?.length)
      ctx.backend.insertRows(
        "action_items",
        script.action_items.map((item) => ({ ...item, meeting_id: id })),
      );
    return json(200, script.meeting_title ? { summary, meeting_title: script.meeting_title } : { summary });
  },
  "embed-meeting-transcripts"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const id = meetingIdOf(ctx.body);
    if (!id || !readableMeeting(ctx, id)) return failure(404, "not_found", "Meeting not found");
    return json(200, { ok: true });
  },
  "draft-email"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const input = isRecord(ctx.body) ? ctx.body : {};
    const item = ctx.rows("action_items").find((r) => r.id === input.action_item_id);
    if (!item || !readableMeeting(ctx, item.meeting_id)) return failure(404, "not_found", "Action item not found");
    const name = typeof input.recipient_name === "string" ? input.recipient_name : "there";
    return json(200, { subject: `About: ${String(input.item_title ?? item.title)}`, body: `Dear ${name},\n\nDrafted for you.` });
  },
  "research-question"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const input = isRecord(ctx.body) ? ctx.body : {};
    if (!isText(input.meeting_id) || !readableMeeting(ctx, input.meeting_id)) return failure(404, "not_found", "Meeting not found");
    const question = isText(input.question) ? input.question.trim() : "";
    if (question.length < 3 || question.length > 500) return failure(400, "invalid_request", "question must be 3 to 500 characters");
    if (input.source !== "open_question" && input.source !== "custom") return failure(400, "invalid_request", "unknown source");
    if (input.depth !== "quick" && input.depth !== "deep") return failure(400, "invalid_request", "unknown depth");
    const [row] = ctx.backend.insertRows("research_findings", [
      { meeting_id: input.meeting_id, user_id: ctx.user.id, question: input.question, source: input.source, depth: input.depth, state: "pending" },
    ]);
    return json(200, { finding_id: row!.id });
  },
};
