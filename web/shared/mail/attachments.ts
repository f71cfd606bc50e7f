// What an e-mail can carry: documents and filled documents kept in the
// backend (sent by id) and files from the user's computer (sent as base64).
import { supabase } from "../../core/backend/client";
import { readAllRows } from "../../core/backend/read-all";
import { isRecord } from "../../core/lib/is-record";
import { bytesToBase64 } from "../../core/lib/base64";
import { loadBinding } from "../../core/native/bridge";
import { isDesktopRuntime } from "../../core/native/ipc";
import type { AttachmentInput } from "./email";

export interface AttachmentOption {
  key: string;
  kind: "fill" | "document";
  id: string;
  name: string;
  fromThisMeeting: boolean;
  input: AttachmentInput;
}

export interface LocalAttachment {
  name: string;
  sizeBytes: number;
  input: { name: string; mime_type: string; data: string };
}

export interface ComposeAttachment {
  key: string;
  name: string;
  /** Local files only. */
  sizeLabel?: string;
  input: AttachmentInput;
}

export const MAX_ATTACHMENT_BYTES = 25 * 1024 * 1024;

/** Names the type only; any file may be attached. */
export const ATTACHMENT_MIME_TYPES: Readonly<Record<string, string>> = {
  pdf: "application/pdf",
  doc: "application/msword",
  docx: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
  xls: "application/vnd.ms-excel",
  xlsx: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
  ppt: "application/vnd.ms-powerpoint",
  pptx: "application/vnd.openxmlformats-officedocument.presentationml.presentation",
  txt: "text/plain",
  csv: "text/csv",
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  zip: "application/zip",
};

export function mimeTypeForFileName(name: string): string {
  const extension = name.slice(name.lastIndexOf(".") + 1).toLowerCase();
  return Object.hasOwn(ATTACHMENT_MIME_TYPES, extension) ? ATTACHMENT_MIME_TYPES[extension]! : "application/octet-stream";
}

/** 1023B, 1.5KB, 25.0MB: one decimal always, no space. */
export function formatFileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes}B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)}KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)}MB`;
}

const text = (value: unknown): string | null => (typeof value === "string" ? value : null);

/**
 * The rows the attachment list is made of: every document and filled document, newest first. No owner or
 * workspace filter: the backend's row rules decide what is listed. Every one, a range at a time: a long-kept
 * library holds more than one read answers.
 */
export function readAttachmentRows() {
  return Promise.all([
    readAllRows<unknown>(() =>
      supabase
        .from("documents")
        .select("id, name, meeting_id, created_at")
        .neq("storage_path", "pending")
        .order("created_at", { ascending: false })
        .order("id", { ascending: false }),
    ),
    readAllRows<unknown>(() =>
      supabase
        .from("document_fills")
        .select("id, template_document_id, counterparty_name, filled_storage_path, state, meeting_id, created_at")
        .eq("state", "filled")
        .not("filled_storage_path", "is", null)
        .order("created_at", { ascending: false })
        .order("id", { ascending: false }),
    ),
  ]);
}

/**
 * Every document and filled document the backend lets the user read: this
 * meeting's first, then the others; within each, fills before documents, newest first.
 */
export async function listEmailAttachments(meetingId?: string): Promise<AttachmentOption[]> {
  const [documents, fills] = await readAttachmentRows();
  if (documents.error) throw new Error(`Couldn't load documents: ${documents.error.message}`);
  let fillRows: unknown[] = [];
  if (fills.error) console.warn("listEmailAttachments: fills query failed", fills.error.message);
  else fillRows = fills.data;

  const documentRows = documents.data.filter(isRecord).filter((d) => typeof d.id === "string");
  const names = new Map<string, string>();
  for (const d of documentRows) names.set(d.id as string, text(d.name) ?? "Document");
  const ours = (row: Record<string, unknown>) => meetingId !== undefined && row.meeting_id === meetingId;

  const options: AttachmentOption[] = [];
  for (const f of fillRows.filter(isRecord)) {
    if (typeof f.id !== "string") continue;
    const template = typeof f.template_document_id === "string" ? names.get(f.template_document_id) : undefined;
    const base = template ?? "Filled document";
    const counterparty = text(f.counterparty_name);
    options.push({
      key: `fill:${f.id}`,
      kind: "fill",
      id: f.id,
      name: counterparty ? `${base} — ${counterparty}` : base,
      fromThisMeeting: ours(f),
      input: { fill_id: f.id },
    });
  }
  for (const d of documentRows) {
    const id = d.id as string;
    options.push({ key: `document:${id}`, kind: "document", id, name: names.get(id)!, fromThisMeeting: ours(d), input: { document_id: id } });
  }
  return [...options.filter((o) => o.fromThisMeeting), ...options.filter((o) => !o.fromThisMeeting)];
}

/**
 * A one-file chooser outside the shell. A cancelled chooser sends no event,
 * so once the window has focus back for 400 ms without a choice, it gives nothing.
 */
export function pickBrowserFile(): Promise<File | null> {
  return new Promise((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    let settled = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const settle = (file: File | null) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      window.removeEventListener("focus", onFocus);
      resolve(file);
    };
    const onFocus = () => {
      clearTimeout(timer);
      timer = setTimeout(() => settle(null), 400);
    };
    input.addEventListener("change", () => settle(input.files?.[0] ?? null));
    window.addEventListener("focus", onFocus);
    input.click();
  });
}

/** The last segment of a path the shell's dialog returned, either separator. */
function fileNameOf(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1) || "attachment";
}

function checkSize(size: number): void {
  if (size === 0) throw new Error("That file is empty.");
  if (size > MAX_ATTACHMENT_BYTES) throw new Error(`File is too large (${formatFileSize(size)}). Max: ${formatFileSize(MAX_ATTACHMENT_BYTES)}.`);
}

function localAttachment(name: string, bytes: Uint8Array): LocalAttachment {
  return { name, sizeBytes: bytes.length, input: { name, mime_type: mimeTypeForFileName(name), data: bytesToBase64(bytes) } };
}

/** One file from the user's computer, or null when none was chosen; fails for an empty or too large file. */
export async function pickLocalAttachment(): Promise<LocalAttachment | null> {
  if (isDesktopRuntime()) {
    const [dialog, fs] = await Promise.all([loadBinding("dialog"), loadBinding("fs")]);
    const picked: unknown = await dialog.open({});
    const path = Array.isArray(picked) && picked.length === 1 ? picked[0] : picked;
    if (typeof path !== "string" || path === "") return null;
    // The shell lets this window read only the path its dialog returned.
    const bytes = await fs.readFile(path);
    checkSize(bytes.length);
    return localAttachment(fileNameOf(path), bytes);
  }
  const file = await pickBrowserFile();
  if (!file) return null;
  checkSize(file.size);
  return localAttachment(file.name, new Uint8Array(await file.arrayBuffer()));
}
