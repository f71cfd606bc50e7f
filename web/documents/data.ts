// The documents' data: uploading and analysing, the usage and meeting of a
// document, templates, saving its fields, and deleting. A meeting's fills
// and their files live beside it in web/shared/documents/fills.ts.
import { supabase } from "../core/backend/client";
import { readAllRows } from "../core/backend/read-all";
import { throwEdgeError } from "../core/backend/edge-error";
import { ATTACHMENT_MIME_TYPES, MAX_ATTACHMENT_BYTES, formatFileSize } from "../shared/mail/attachments";
import { deleteRowThenFile, isFilled, type DocumentField } from "../shared/documents/fills";
import type { Document } from "./store";

export const MAX_DOCUMENT_BYTES = MAX_ATTACHMENT_BYTES;
export const DOCX_MIME_TYPE = ATTACHMENT_MIME_TYPES.docx!;
const PDF_MIME_TYPE = ATTACHMENT_MIME_TYPES.pdf!;
const BUCKET = "documents";

export interface PickedFile {
  name: string;
  /** As the platform reports it; may be empty. */
  type: string;
  size: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

export interface UploadKind {
  format: "pdf" | "docx";
  contentType: string;
  /** The file's name without one final ".pdf" or ".docx". */
  name: string;
}

/** What a file uploads as; fails for anything but a PDF or a Word file, or one over the limit. */
export function uploadKind(file: Pick<PickedFile, "name" | "type" | "size">): UploadKind {
  const lower = file.name.toLowerCase();
  const pdf = file.type === PDF_MIME_TYPE || lower.endsWith(".pdf");
  const docx = file.type === DOCX_MIME_TYPE || lower.endsWith(".docx");
  if (!pdf && !docx) throw new Error("Only PDF and Word (.docx) files are supported.");
  if (file.size > MAX_DOCUMENT_BYTES) throw new Error(`File is too large (${formatFileSize(file.size)}). Max: ${formatFileSize(MAX_DOCUMENT_BYTES)}.`);
  return { format: docx ? "docx" : "pdf", contentType: docx ? DOCX_MIME_TYPE : PDF_MIME_TYPE, name: stripDocumentExtension(file.name) };
}

export const stripDocumentExtension = (name: string) => name.replace(/\.(pdf|docx)$/i, "");

async function readDocument(id: string): Promise<Document | null> {
  const { data } = await supabase.from("documents").select("*").eq("id", id).maybeSingle();
  return (data as Document | null) ?? null;
}

async function analyze(id: string): Promise<void> {
  const { error } = await supabase.functions.invoke("analyze-document", { body: { document_id: id } });
  if (error) await throwEdgeError(error, "Analysis failed");
}

async function removeRowAndFile(id: string, path: string): Promise<void> {
  await supabase.from("documents").delete().eq("id", id);
  await supabase.storage.from(BUCKET).remove([path]);
}

/** Stores the file, asks for its analysis and answers the row as the analysis left it. */
export async function uploadDocument(file: PickedFile, options: { isBusinessContext?: boolean } = {}): Promise<Document> {
  const kind = uploadKind(file);
  const { data: auth, error: authError } = await supabase.auth.getUser();
  if (authError || !auth.user) throw new Error("Not signed in");
  const userId = auth.user.id;
  const { data: inserted, error: insertError } = await supabase
    .from("documents")
    .insert({
      owner_id: userId,
      name: kind.name,
      format: kind.format,
      storage_path: "pending",
      size_bytes: file.size,
      state: "uploaded",
      usage: options.isBusinessContext ? "context" : "fill",
    })
    .select("*")
    .single();
  if (insertError || !inserted) throw new Error(`Couldn't create document row: ${insertError?.message ?? "no row returned"}`);
  const row = inserted as Document;
  const path = `${userId}/${row.id}.${kind.format}`;
  // Bytes, not the File: storage-js would send a File as a multipart part of the platform's type.
  const bytes = new Uint8Array(await file.arrayBuffer());
  const { error: uploadError } = await supabase.storage.from(BUCKET).upload(path, bytes, { contentType: kind.contentType, upsert: true });
  if (uploadError) {
    await removeRowAndFile(row.id, path);
    throw new Error(`Upload failed: ${uploadError.message}`);
  }
  // A row left "pending" would point the analysis at no file: undo it all instead.
  const { data: updated, error: pathError } = await supabase.from("documents").update({ storage_path: path }).eq("id", row.id).select("id");
  if (pathError || !updated?.length) {
    await removeRowAndFile(row.id, path);
    throw new Error(`Upload failed: ${pathError?.message ?? "the document row is gone"}`);
  }
  await analyze(row.id);
  return (await readDocument(row.id)) ?? { ...row, storage_path: path };
}

export async function reanalyzeDocument(id: string): Promise<Document> {
  await analyze(id);
  const row = await readDocument(id);
  if (!row) throw new Error("Document not found after re-analysis");
  return row;
}

export async function setDocumentUsage(id: string, toContext: boolean): Promise<Document> {
  const patch = toContext ? { usage: "context" } : { usage: "fill", business_context_summary: null };
  const { data, error } = await supabase.from("documents").update(patch).eq("id", id).select("*").maybeSingle();
  if (error || !data) throw new Error(`Couldn't update: ${error?.message ?? "no row returned"}`);
  const row = data as Document;
  if (toContext && row.state === "analyzed" && !row.business_context_summary) return reanalyzeDocument(id);
  return row;
}

export async function attachDocumentToMeeting(id: string, meetingId: string): Promise<Document> {
  const { data, error } = await supabase.from("documents").update({ meeting_id: meetingId }).eq("id", id).select("*").maybeSingle();
  if (error || !data) throw new Error(`Couldn't attach: ${error?.message ?? "no row returned"}`);
  return data as Document;
}

/** Every analysed fill document of the user, in any workspace. */
export async function listFillTemplates(): Promise<Document[]> {
  // Every one, a range at a time: there can be more than one read answers.
  const { data, error } = await readAllRows<Document>(() =>
    supabase
      .from("documents")
      .select("*")
      .eq("usage", "fill")
      .in("state", ["analyzed", "filled"])
      .order("created_at", { ascending: false })
      .order("id", { ascending: false }),
  );
  if (error) throw new Error(`Couldn't load documents: ${error.message}`);
  return data;
}

/** Stores the fields; the document is "filled" once every value is a non-empty text. */
export async function saveDocumentFields(id: string, fields: DocumentField[]): Promise<Document> {
  const complete = fields.every(isFilled);
  const { data, error } = await supabase
    .from("documents")
    .update({ fields, state: complete ? "filled" : "analyzed", filled_at: complete ? new Date().toISOString() : null })
    .eq("id", id)
    .select("*")
    .maybeSingle();
  if (error || !data) throw new Error(`Couldn't save: ${error?.message ?? "no row returned"}`);
  return data as Document;
}

/** The row first, then its file; a "pending" path has none. */
export const deleteDocument = (id: string) => deleteRowThenFile("documents", "storage_path", id, "Couldn't delete");
