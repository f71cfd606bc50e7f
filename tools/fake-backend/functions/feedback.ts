// Feedback and crash reports.
import { isRecord, json } from "../http";
import { beforeSecondFactor } from "../rules";
import type { BackendFunction } from "../types";

export const assumptions = [
  "`report-crash` stores the report as sent; the front end ignores the answer.",
  "`submit-feedback` stores the caller's message in their thread; the answer names the new row.",
];

export const functions: Record<string, BackendFunction> = {
  /** Stores the report as sent; the front end ignores the answer. */
  // A crash on the challenge page must still be reported; it reads none of the user's data.
  "report-crash": beforeSecondFactor((ctx) => {
    ctx.backend.crashReports.push({ user_id: ctx.user?.id ?? null, body: ctx.body });
    return json(200, { ok: true });
  }),
  /** Stores the caller's message in their thread; the answer names the new row. */
  "submit-feedback"(ctx) {
    if (!ctx.user) return json(401, { error: { code: "unauthorized", message: "Not signed in", details: null } });
    const input = isRecord(ctx.body) ? ctx.body : {};
    const body = typeof input.body === "string" ? input.body.trim() : "";
    if (!body) return json(400, { error: { code: "invalid_request", message: "body is required", details: null } });
    const text = (value: unknown) => (typeof value === "string" ? value : null);
    const [row] = ctx.backend.insertRows("feedback_messages", [
      { user_id: ctx.user.id, author: "user", body, page_path: text(input.pagePath), page_label: text(input.pageLabel) },
    ]);
    return json(200, { feedbackId: row!.id });
  },
};
