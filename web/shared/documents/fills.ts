// Fills of a document for one meeting: reading their fields, asking the
// backend to fill a template from a meeting, saving hand edits, and their
// files (signed links, download, deletion).
import { supabase } from "../../core/backend/client";
import { readAllRows } from "../../core/backend/read-all";
import { throwEdgeError } from "../../core/backend/edge-error";
import { isRecord } from "../../core/lib/is-record";
import { loadBinding } from "../../core/native/bridge";
import { isDesktopRuntime } from "../../core/native/ipc";

export type FieldAudience = "self" | "recipient" | "either";
export type FieldType = "text" | "date" | "currency" | "signature" | "email" | "other";

export interface DocumentField {
  label: string;
  description: string | null;
  type: FieldType;
  audience: FieldAudience;
  value: string | null;
  inferred_value: string | null;
  inferred_source: string | null;
  needs_input: boolean;
  source_quote: string | null;
  position: unknown;
  widget_name: string | null;
}

export type FillState = "filling" | "filled" | "failed";

export interface DocumentFill {
  id: string;
  template_document_id: string;
  meeting_id: string | null;
  counterparty_name: string | null;
  counterparty_email: string | null;
  state: FillState;
  fields: DocumentField[];
  filled_storage_path: string | null;
  filled_at: string | null;
  last_error: string | null;
  created_at: string;
}

const TYPES: readonly FieldType[] = ["text", "date", "currency", "signature", "email", "other"];
const textOrNull = (value: unknown) => (typeof value === "string" ? value : null);

/** A stored `fields` value as a field list; anything unreadable is dropped or given its default. */
export function normalizeFillFields(value: unknown): DocumentField[] {
  if (!Array.isArray(value)) return [];
  return value.filter(isRecord).map((f) => ({
    label: typeof f.label === "string" ? f.label : "Untitled",
    description: textOrNull(f.description),
    type: TYPES.includes(f.type as FieldType) ? (f.type as FieldType) : "text",
    audience: f.audience === "recipient" || f.audience === "either" ? f.audience : "self",
    value: textOrNull(f.value),
    inferred_value: textOrNull(f.inferred_value),
    inferred_source: textOrNull(f.inferred_source),
    needs_input: f.needs_input === true,
    source_quote: textOrNull(f.source_quote),
    position: f.position ?? null,
    widget_name: textOrNull(f.widget_name),
  }));
}

export const isFilled = (field: Pick<DocumentField, "value">) => typeof field.value === "string" && field.value !== "";

function toFill(row: unknown): DocumentFill {
  const r = isRecord(row) ? row : {};
  return { ...(r as unknown as DocumentFill), fields: normalizeFillFields(r.fields) };
}

export async function listMeetingFills(meetingId: string): Promise<DocumentFill[]> {
  const { data, error } = await supabase.from("document_fills").select("*").eq("meeting_id", meetingId).order("created_at", { ascending: false });
  if (error) throw new Error(`Couldn't load fills: ${error.message}`);
  return (data ?? []).map(toFill);
}

export async function listTemplateFills(templateDocumentId: string): Promise<DocumentFill[]> {
  // A template used over and over can have more fills than one read answers.
  const { data, error } = await readAllRows<unknown>(() =>
    supabase
      .from("document_fills")
      .select("*")
      .eq("template_document_id", templateDocumentId)
      .order("created_at", { ascending: false })
      .order("id", { ascending: false }),
  );
  if (error) throw new Error(`Couldn't load fills: ${error.message}`);
  return data.map(toFill);
}

export interface FillRequest {
  templateDocumentId: string;
  meetingId: string;
  counterpartyName?: string;
  counterpartyEmail?: string;
}

// One request per document, meeting and counterparty address while it runs: a
// second start (a redraw, another panel) must not bill a second fill.
const running = new Map<string, Promise<DocumentFill>>();

export function fillDocument(request: FillRequest): Promise<DocumentFill> {
  const key = JSON.stringify([request.templateDocumentId, request.meetingId, (request.counterpartyEmail ?? "").trim().toLowerCase()]);
  const shared = running.get(key);
  if (shared) return shared;
  const started = (async () => {
    const { data, error } = await supabase.functions.invoke("fill-document", {
      body: {
        template_document_id: request.templateDocumentId,
        meeting_id: request.meetingId,
        counterparty_name: request.counterpartyName ?? null,
        counterparty_email: request.counterpartyEmail ?? null,
      },
    });
    if (error) return throwEdgeError(error, "Fill failed");
    if (!isRecord(data) || !isRecord(data.fill)) throw new Error("Fill failed: no row returned");
    return toFill(data.fill);
  })().finally(() => running.delete(key));
  running.set(key, started);
  return started;
}

/** Stores the fields; the fill is "filled" once every value is a non-empty text. */
export async function saveFillFields(fillId: string, fields: DocumentField[]): Promise<DocumentFill> {
  const complete = fields.every(isFilled);
  const { data, error } = await supabase
    .from("document_fills")
    .update({ fields, state: complete ? "filled" : "filling", filled_at: complete ? new Date().toISOString() : null })
    .eq("id", fillId)
    .select("*")
    .single();
  if (error) throw new Error(`Couldn't save: ${error.message}`);
  return toFill(data);
}

const BUCKET = "documents";

/** A link to a file of the bucket, valid for an hour. It is a bearer credential: never logged or shown. */
export async function signDocumentUrl(path: string): Promise<string> {
  const { data, error } = await supabase.storage.from(BUCKET).createSignedUrl(path, 3600);
  if (error || !data?.signedUrl) throw new Error(`Couldn't sign URL: ${error?.message ?? "no link returned"}`);
  return data.signedUrl;
}

export function getFillFileUrl(fill: Pick<DocumentFill, "filled_storage_path">): Promise<string> {
  if (!fill.filled_storage_path) return Promise.reject(new Error("This fill has no rendered PDF yet."));
  return signDocumentUrl(fill.filled_storage_path);
}

/** Saves the fill's file; the saved path, or null when cancelled or outside the shell (a link download). */
export async function downloadFill(fill: Pick<DocumentFill, "filled_storage_path">, suggestedName: string): Promise<string | null> {
  const url = await getFillFileUrl(fill);
  if (!isDesktopRuntime()) {
    const link = document.createElement("a");
    link.href = url;
    link.target = "_blank";
    link.rel = "noopener noreferrer";
    link.download = suggestedName;
    link.style.display = "none";
    document.body.appendChild(link);
    link.click();
    link.remove();
    return null;
  }
  const [dialog, fs] = await Promise.all([loadBinding("dialog"), loadBinding("fs")]);
  const word = (fill.filled_storage_path ?? "").toLowerCase().endsWith(".docx");
  const extension = word ? "docx" : "pdf";
  const path = await dialog.save({
    defaultPath: `${suggestedName.replace(/\.(pdf|docx)$/i, "")}.${extension}`,
    filters: [{ name: word ? "Word Document" : "PDF", extensions: [extension] }],
  });
  if (!path) return null;
  const answer = await fetch(url);
  // Only the status: the link itself must never reach a message.
  if (!answer.ok) throw new Error(`Couldn't fetch file (HTTP ${answer.status})`);
  await fs.writeFile(path, new Uint8Array(await answer.arrayBuffer()));
  return path;
}

/**
 * Deletes a row, then the file its column names (best effort): a failed
 * deletion keeps both, where the other order left a row without its file.
 */
export async function deleteRowThenFile(table: "documents" | "document_fills", pathColumn: string, id: string, failure: string): Promise<void> {
  const { data: found } = await supabase.from(table).select(pathColumn).eq("id", id).maybeSingle();
  const { error } = await supabase.from(table).delete().eq("id", id);
  if (error) throw new Error(`${failure}: ${error.message}`);
  const path = isRecord(found) ? found[pathColumn] : null;
  if (typeof path === "string" && path !== "" && path !== "pending") await supabase.storage.from(BUCKET).remove([path]);
}

export const deleteFill = (fillId: string) => deleteRowThenFile("document_fills", "filled_storage_path", fillId, "Couldn't delete fill");
