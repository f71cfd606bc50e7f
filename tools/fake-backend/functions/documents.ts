// Documents: filling a template for a meeting.
import type { Row } from "../http";
import { isRecord, json } from "../http";
import type { BackendApi, BackendFunction, FunctionContext } from "../types";
import { readableMeeting } from "../tables/meetings";
import { failure, isText } from "./common";

export const assumptions = [
  "`fill-document` takes {template_document_id, meeting_id, counterparty_name, counterparty_email}: a fill template of the caller's (usage \"fill\", analyzed or filled) and a meeting the caller can read. It stores a new `document_fills` row for the caller and answers {fill}: \"filled\" with `filled_at` when every field got a value, else \"filling\".",
  "Filling is billed: a caller whose `account_balances` row is at or below 0 gets the out-of-credit answer (402 \"tier_cap_reached\", capability \"balance\"); a caller without a balance row is not limited in the fake.",
  "Which values the fill finds is scripted per document by tests (`scriptFill`); unscripted, the template's fields come back as they are.",
];

const fillScripts = new WeakMap<BackendApi, Map<string, Row[]>>();

/** The fields `fill-document` gives a fill of this template document. */
export function scriptFill(backend: BackendApi, documentId: string, fields: Row[]): void {
  const scripts = fillScripts.get(backend) ?? new Map<string, Row[]>();
  scripts.set(documentId, fields);
  fillScripts.set(backend, scripts);
}

const outOfCredit = () => json(402, { error: { code: "tier_cap_reached", message: "Out of credit", details: { capability: "balance" } } });
const hasNoCredit = (ctx: FunctionContext) => ctx.rows("account_balances").some((b) => b.user_id === ctx.user?.id && typeof b.balance_cents === "number" && b.balance_cents <= 0);

export const functions: Record<string, BackendFunction> = {
  "fill-document"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const input = isRecord(ctx.body) ? ctx.body : {};
    if (!readableMeeting(ctx, input.meeting_id)) return failure(404, "not_found", "Meeting not found");
    const template = ctx
      .rows("documents")
      .find((d) => d.id === input.template_document_id && d.owner_id === ctx.user?.id && d.usage === "fill" && (d.state === "analyzed" || d.state === "filled"));
    if (!template) return failure(404, "not_found", "Document not found");
    if (hasNoCredit(ctx)) return outOfCredit();
    const fields = fillScripts.get(ctx.backend)?.get(template.id as string) ?? (Array.isArray(template.fields) ? template.fields : []);
    const complete = fields.length > 0 && fields.every((f) => isRecord(f) && typeof f.value === "string" && f.value !== "");
    const [fill] = ctx.backend.insertRows("document_fills", [
      {
        owner_id: ctx.user.id,
        template_document_id: template.id,
        meeting_id: input.meeting_id,
        counterparty_name: isText(input.counterparty_name) ? input.counterparty_name : null,
        counterparty_email: isText(input.counterparty_email) ? input.counterparty_email : null,
        fields,
        state: complete ? "filled" : "filling",
        filled_at: complete ? new Date(ctx.now()).toISOString() : null,
      },
    ]);
    return json(200, { fill });
  },
};
