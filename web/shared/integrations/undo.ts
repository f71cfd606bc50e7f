// Undoing one write in a connected service, for the ask drawer's results and
// the meeting's CRM panel alike.
import { invokeFunction, readEdgeError } from "../../core/backend/edge-error";
import { isRecord } from "../../core/lib/is-record";

/**
 * True only when the backend answered `undone: true`; a failed call throws the
 * message `readEdgeError` decodes (a text body cut at 200 characters).
 */
export async function undoIntegrationWrite(writeId: string): Promise<boolean> {
  const { data, error } = await invokeFunction("undo-integration-write", { write_id: writeId });
  if (error) throw new Error((await readEdgeError(error)).message);
  return isRecord(data) && data.undone === true;
}
