// Meeting review: summaries and research findings.
import type { TableSpec } from "../types";
import { caller, emptyList, now, nothing, uuid } from "./columns";
import { readableMeeting } from "./meetings";

export const assumptions = [
  "`summaries` hold one row per meeting, written only by `summarize-meeting`; a client reads a row exactly when it can read its meeting.",
  "`research_findings` are written only by the backend's research agent; a client reads a finding exactly when it can read its meeting.",
];

export const tables: Record<string, TableSpec> = {
  summaries: {
    columns: { meeting_id: nothing, summary_text: nothing, decisions: emptyList, open_questions: emptyList, generated_at: nothing, created_at: now },
    primaryKey: ["meeting_id"],
    references: { meeting_id: "meetings" },
    readOnly: true,
    read: (ctx, row) => readableMeeting(ctx, row.meeting_id),
  },
  research_findings: {
    columns: {
      id: uuid,
      meeting_id: nothing,
      user_id: caller,
      question: () => "",
      source: () => "custom",
      depth: () => "quick",
      state: () => "pending",
      answer: nothing,
      citations: emptyList,
      web_search_count: nothing,
      billed_cents: nothing,
      error_message: nothing,
      created_at: now,
    },
    primaryKey: ["id"],
    references: { meeting_id: "meetings" },
    readOnly: true,
    read: (ctx, row) => readableMeeting(ctx, row.meeting_id),
  },
};
