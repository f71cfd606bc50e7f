// Documents: analysing an upload and filling a template for a meeting. Both
// functions are deterministic stand-ins for the hosted AI work; tests replace
// them (backend.functions.set) for the other outcomes.
import type { Row } from "../http";
import { isRecord, json } from "../http";
import type { BackendApi, BackendFunction, FunctionContext } from "../types";
import { documentObjectPath } from "../tables/documents";
import { readableMeeting } from "../tables/meetings";
import { failure, isText } from "./common";

export const assumptions = [
  '`analyze-document` takes {document_id} of a document of the caller\'s whose file is in storage at "{owner id}/{document id}.{format}" (the path it derives; a row whose `storage_path` is not that path has no file to read); it writes the analysis into the row and answers {document}. The fake\'s stand-in always finds the same fields (one of each audience), a summary, one question, a business-context summary for usage "context", and a native (not scanned) PDF; a row whose file is missing becomes "failed" with `last_error`.',
  "Analysis is billed like filling: a caller whose balance is at or below 0 gets the out-of-credit answer and the row is left as it was.",
  '`fill-document` takes {template_document_id, meeting_id, counterparty_name, counterparty_email}: a fill template of the caller\'s (usage "fill", analyzed or filled) and a meeting the caller can read. It stores a new `document_fills` row for the caller (its `owner_id`, a column of the fake\'s own), renders the filled file as a PDF at "{user id}/fills/{fill id}.pdf" (one page per ten fields, at least one) and answers {fill}: "filled" with `filled_at` when every field got a value, else "filling".',
  'Filling is billed: a caller whose `account_balances` row is at or below 0 gets the out-of-credit answer (402 "tier_cap_reached", capability "balance"); a caller without a balance row is not limited in the fake.',
  "Which values the fill finds is scripted per document by tests (`scriptFill`); unscripted, the template's fields come back as they are.",
  "`extract-field` takes {meeting_id, field {label, description, type, audience}, tail_text} for a meeting the caller can read and answers {found, value, source_quote}; it writes nothing (the front end stores the capture). Billed like filling (out of credit at a balance at or below 0). What it finds is scripted per test (`scriptExtract`); unscripted, nothing is found.",
];

const fillScripts = new WeakMap<BackendApi, Map<string, Row[]>>();

/** The fields `fill-document` gives a fill of this template document. */
export function scriptFill(backend: BackendApi, documentId: string, fields: Row[]): void {
  const scripts = fillScripts.get(backend) ?? new Map<string, Row[]>();
  scripts.set(documentId, fields);
  fillScripts.set(backend, scripts);
}

export interface ExtractAnswer {
  found: boolean;
  value?: string;
  source_quote?: string | null;
}

const extractScripts = new WeakMap<BackendApi, (body: Row) => ExtractAnswer>();

/** What `extract-field` answers for each request body; without a script it finds nothing. */
export function scriptExtract(backend: BackendApi, answer: ExtractAnswer | ((body: Row) => ExtractAnswer)): void {
  extractScripts.set(backend, typeof answer === "function" ? answer : () => answer);
}

const outOfCredit = () => json(402, { error: { code: "tier_cap_reached", message: "Out of credit", details: { capability: "balance" } } });
const hasNoCredit = (ctx: FunctionContext) =>
  ctx.rows("account_balances").some((b) => b.user_id === ctx.user?.id && typeof b.balance_cents === "number" && b.balance_cents <= 0);

/** The fields the stand-in analysis finds: one the user supplies, one the other party does, one either. */
export const ANALYZED_FIELDS: Row[] = [
  {
    label: "Your company",
    description: "Legal name of your company",
    type: "text",
    audience: "self",
    value: null,
    needs_input: true,
    inferred_value: null,
    inferred_source: null,
    source_quote: null,
    position: { page: 1, x: 72, y: 700 },
    widget_name: "company",
  },
  {
    label: "Client name",
    description: null,
    type: "text",
    audience: "recipient",
    value: null,
    needs_input: true,
    inferred_value: null,
    inferred_source: null,
    source_quote: null,
    position: { page: 1, x: 72, y: 650 },
    widget_name: "client",
  },
  {
    label: "Start date",
    description: null,
    type: "date",
    audience: "either",
    value: null,
    needs_input: true,
    inferred_value: "2026-01-05",
    inferred_source: "document",
    source_quote: "Work begins on January 5",
    position: { page: 1, x: 72, y: 600 },
    widget_name: "start",
  },
];

/** A minimal valid PDF of `pages` blank pages, each with its number written on it. */
export function generatePdf(pages: number): Uint8Array {
  const objects: string[] = ["<< /Type /Catalog /Pages 2 0 R >>", ""];
  const kids: string[] = [];
  for (let i = 0; i < pages; i++) {
    const page = objects.length + 1;
    const content = `BT /F1 24 Tf 72 720 Td (Page ${i + 1}) Tj ET`;
    objects.push(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents ${page + 1} 0 R /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>`,
    );
    objects.push(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
    kids.push(`${page} 0 R`);
  }
  objects[1] = `<< /Type /Pages /Kids [${kids.join(" ")}] /Count ${pages} >>`;
  let out = "%PDF-1.4\n";
  const offsets = objects.map((body, i) => {
    const at = out.length;
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, "0")} 00000 n \n`).join("")}`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return new TextEncoder().encode(out);
}

export const functions: Record<string, BackendFunction> = {
  "analyze-document"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const input = isRecord(ctx.body) ? ctx.body : {};
    const doc = ctx.rows("documents").find((d) => d.id === input.document_id && d.owner_id === ctx.user?.id);
    if (!doc) return failure(404, "not_found", "Document not found");
    if (hasNoCredit(ctx)) return outOfCredit();
    const path = documentObjectPath(doc);
    if (doc.storage_path !== path || !ctx.backend.getObject("documents", path)) {
      const [failed] = ctx.backend.updateRows("documents", (d) => d.id === doc.id, {
        state: "failed",
        last_error: "The uploaded file was not found in storage.",
      });
      return failure(422, "file_missing", String(failed?.last_error));
    }
    const [document] = ctx.backend.updateRows("documents", (d) => d.id === doc.id, {
      state: "analyzed",
      fields: ANALYZED_FIELDS.map((f) => ({ ...f })),
      questions: ["Who signs for the client?"],
      summary_text: `${String(doc.name)}: a services agreement between your company and a client.`,
      business_context_summary: doc.usage === "context" ? `${String(doc.name)} describes the services your company sells.` : null,
      pdf_is_scanned: false,
      last_error: null,
      filled_at: null,
    });
    return json(200, { document });
  },

  "fill-document"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const input = isRecord(ctx.body) ? ctx.body : {};
    if (!readableMeeting(ctx, input.meeting_id)) return failure(404, "not_found", "Meeting not found");
    const template = ctx
      .rows("documents")
      .find(
        (d) => d.id === input.template_document_id && d.owner_id === ctx.user?.id && d.usage === "fill" && (d.state === "analyzed" || d.state === "filled"),
      );
    if (!template) return failure(404, "not_found", "Document not found");
    if (hasNoCredit(ctx)) return outOfCredit();
    const fields = fillScripts.get(ctx.backend)?.get(template.id as string) ?? (Array.isArray(template.fields) ? template.fields : []);
    const complete = fields.length > 0 && fields.every((f) => isRecord(f) && typeof f.value === "string" && f.value !== "");
    const id = crypto.randomUUID();
    const filledPath = `${ctx.user.id}/fills/${id}.pdf`;
    ctx.backend.putObject("documents", filledPath, generatePdf(Math.max(1, Math.ceil(fields.length / 10))), "application/pdf", ctx.user.id);
    const [fill] = ctx.backend.insertRows("document_fills", [
      {
        id,
        owner_id: ctx.user.id,
        template_document_id: template.id,
        meeting_id: input.meeting_id,
        counterparty_name: isText(input.counterparty_name) ? input.counterparty_name : null,
        counterparty_email: isText(input.counterparty_email) ? input.counterparty_email : null,
        fields,
        state: complete ? "filled" : "filling",
        filled_at: complete ? new Date(ctx.now()).toISOString() : null,
        filled_storage_path: filledPath,
      },
    ]);
    return json(200, { fill });
  },

  "extract-field"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const input = isRecord(ctx.body) ? ctx.body : {};
    if (!readableMeeting(ctx, input.meeting_id)) return failure(404, "not_found", "Meeting not found");
    if (!isRecord(input.field) || !isText(input.field.label)) return failure(400, "bad_request", "field.label is required");
    if (hasNoCredit(ctx)) return outOfCredit();
    return json(200, extractScripts.get(ctx.backend)?.(input) ?? { found: false });
  },
};
