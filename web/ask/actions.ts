// Carrying out what the assistant proposed, once the user pressed Run: the
// dispatch of the confirmed intents, and the drafted e-mail that opens in the
// compose dialog instead of being sent.
import { invokeFunction, readEdgeError } from "../core/backend/edge-error";
import { isRecord } from "../core/lib/is-record";
import type { ActionIntent, IntentOf } from "../shared/answer-stream/schemas";
import { useComposeStore } from "./compose-store";

export interface DispatchResult {
  intent_kind: string;
  connector_id: string | null;
  status: "applied" | "failed" | "skipped";
  external_url: string | null;
  ledger_id: string | null;
  error: string | null;
}

export interface DispatchAnswer {
  results: DispatchResult[];
  undo_window_ms: number;
}

/** Calls a backend function; a failure throws its decoded message. Answers the body as parsed (null when there is none). */
async function invoke(name: string, body: Record<string, unknown>): Promise<unknown> {
  const { data, error } = await invokeFunction(name, body);
  if (error) throw new Error((await readEdgeError(error)).message);
  return data;
}

const textOrNull = (value: unknown) => (typeof value === "string" ? value : null);

export function normalizeDispatchResult(entry: unknown): DispatchResult {
  const row = isRecord(entry) ? entry : {};
  return {
    intent_kind: typeof row.intent_kind === "string" ? row.intent_kind : "",
    connector_id: textOrNull(row.connector_id),
    status: row.status === "applied" || row.status === "failed" ? row.status : "skipped",
    external_url: textOrNull(row.external_url),
    ledger_id: textOrNull(row.ledger_id),
    error: textOrNull(row.error),
  };
}

/**
 * The run's key is the same on every retry of that run, so the backend answers
 * a retry whose first try did the work (its answer lost) without running again.
 */
export async function dispatchActions(intents: ActionIntent[], confirmExternal: boolean, idempotencyKey: string): Promise<DispatchAnswer> {
  const data = await invoke("dispatch-actions", { intents, confirm_external: confirmExternal, idempotency_key: idempotencyKey });
  const answer = isRecord(data) ? data : {};
  return {
    results: Array.isArray(answer.results) ? answer.results.map(normalizeDispatchResult) : [],
    undo_window_ms: typeof answer.undo_window_ms === "number" ? answer.undo_window_ms : 0,
  };
}

/** Where a drafted e-mail comes from, as the compose dialog names it: the one meeting the answer drew on, else the conversation. */
export function draftSourceLabel(sources: readonly unknown[] | undefined): string {
  const meetings = (sources ?? []).filter((s): s is { id: string; title: string } => isRecord(s) && typeof s.id === "string" && typeof s.title === "string");
  const title = meetings.length === 1 ? meetings[0]!.title.trim() : "";
  return title || "your conversation";
}

/** Opens the compose dialog with the first drafted e-mail of the list, if there is one. */
export function openDraftEmailIntent(intents: readonly ActionIntent[], source = draftSourceLabel(undefined)): void {
  const draft = intents.find((i): i is IntentOf<"draft_email"> => i.kind === "draft_email");
  if (!draft) return;
  useComposeStore.getState().openDraft({ to: draft.to, cc: draft.cc, subject: draft.subject, body: draft.body, source });
}
