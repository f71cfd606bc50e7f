// What the fills cards and the viewer decide about a fill, kept apart from
// the viewer's module (which carries the PDF renderer): the counterparty of a
// meeting, availability, the viewer's mode and description, the file name.
import { errorMessage } from "../core/lib/errors";
import { toast } from "../core/toast/store";
import { downloadFill, isFilled, type DocumentFill } from "../shared/documents/fills";

type Participant = { name?: unknown; email?: unknown; external?: unknown };

/** The meeting's other party: the first participant not marked as our own side (`external` false). */
export function counterpartyOf(participants: unknown): { name: string; email: string } {
  const list = Array.isArray(participants) ? (participants as unknown[]) : [];
  const other = list.find((p): p is Participant => typeof p === "object" && p !== null && (p as Participant).external !== false);
  const text = (value: unknown) => (typeof value === "string" ? value : "");
  return other ? { name: text(other.name), email: text(other.email) } : { name: "", email: "" };
}

export const isWordFill = (fill: Pick<DocumentFill, "filled_storage_path">) => (fill.filled_storage_path ?? "").toLowerCase().endsWith(".docx");

/** Viewable and downloadable: filled, with a stored file. */
export const hasFillFile = (fill: Pick<DocumentFill, "state" | "filled_storage_path">) => fill.state === "filled" && !!fill.filled_storage_path;

export function filledCount(fill: Pick<DocumentFill, "fields">): { filled: number; total: number } {
  const fields = Array.isArray(fill.fields) ? fill.fields : [];
  return { filled: fields.filter(isFilled).length, total: fields.length };
}

export function fillDescription(fill: Pick<DocumentFill, "fields">): string {
  const { filled, total } = filledCount(fill);
  return `Filled form · ${filled}/${total} fields`;
}

export type FillViewMode = "fields" | "pdf";

/** The field list when there is no file to render, it is a Word file, or rendering failed. */
export function fillViewMode(fill: Pick<DocumentFill, "state" | "filled_storage_path">, renderFailed: boolean): FillViewMode {
  return !hasFillFile(fill) || isWordFill(fill) || renderFailed ? "fields" : "pdf";
}

export function fillFieldListNotice(isDocx: boolean, hasFile: boolean): string {
  if (isDocx) return "Word (.docx) forms can't preview inline — download to open it. Here's what was filled:";
  if (hasFile) return "Couldn't render the PDF here — download to open it. Here's what was filled:";
  return "No rendered file yet — re-run the fill. Here's what was captured:";
}

const namePart = (text: string | null | undefined, fallback: string) => (text ?? "").replace(/[^A-Za-z0-9\-_ ]/g, "").trim() || fallback;

/** "{document} — {counterparty} {date}.pdf" (".docx" for a Word fill); the date as the backend stored it. */
export function fillFileName(documentName: string, fill: Pick<DocumentFill, "counterparty_name" | "filled_at" | "created_at" | "filled_storage_path">): string {
  const date = (fill.filled_at ?? fill.created_at ?? "").slice(0, 10) || "fill";
  return `${namePart(documentName, "document")} — ${namePart(fill.counterparty_name, "fill")} ${date}.${isWordFill(fill) ? "docx" : "pdf"}`;
}

/** Saves the fill under its readable name: "Downloaded" with the saved path, nothing when cancelled or in a browser. */
export async function downloadFillAs(fill: DocumentFill, documentName: string): Promise<void> {
  try {
    const path = await downloadFill(fill, fillFileName(documentName, fill));
    if (path) toast.success("Downloaded", path);
  } catch (error) {
    toast.error("Couldn't download", errorMessage(error));
  }
}
