// The co-pilot's backend call and how its answers add up.
import { callLongFunction } from "../../core/backend/plain-http";

export interface CopilotState {
  suggestions: string[];
  actionItems: string[];
  decisions: string[];
  flags: string[];
}

export const EMPTY_COPILOT_STATE: CopilotState = Object.freeze({ suggestions: [], actionItems: [], decisions: [], flags: [] }) as CopilotState;

export interface CohostResult {
  suggestions: string[];
  new_action_items: string[];
  new_decisions: string[];
  new_flags: string[];
}

export const COPILOT_FIRST_POLL_DELAY_MS = 25_000;
export const COPILOT_POLL_INTERVAL_MS = 30_000;
export const COPILOT_MIN_FINALS = 4;
export const OWNERSHIP_HEARTBEAT_MS = 5_000;
export const OWNERSHIP_STALE_MS = 16_000;

export type CopilotMode = "own" | "mirror" | "off";

/** A list of texts from outside: anything but a list is empty, members that are no text are dropped. */
export function textList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];
}

/** Asks `meeting-cohost` with the lists held so far; throws with the HTTP status on a failed answer. */
export async function callMeetingCohost(
  meetingId: string,
  known: Pick<CopilotState, "actionItems" | "decisions" | "flags">,
  signal?: AbortSignal,
): Promise<CohostResult> {
  const answer = await callLongFunction<Record<string, unknown> | null>(
    "meeting-cohost",
    { meeting_id: meetingId, known: { action_items: known.actionItems, decisions: known.decisions, flags: known.flags } },
    signal,
  );
  const body = typeof answer === "object" && answer !== null ? answer : {};
  return {
    suggestions: textList(body.suggestions),
    new_action_items: textList(body.new_action_items),
    new_decisions: textList(body.new_decisions),
    new_flags: textList(body.new_flags),
  };
}

const itemKey = (text: string) => text.trim().toLowerCase().replace(/\s+/g, " ");

/** The held list, unchanged, followed by each new text (trimmed) whose key it doesn't hold yet. */
export function mergeUniqueItems(held: readonly string[], incoming: readonly string[]): string[] {
  const result = [...held];
  const keys = new Set(held.map(itemKey));
  for (const text of incoming) {
    const trimmed = text.trim();
    const key = itemKey(trimmed);
    if (trimmed === "" || keys.has(key)) continue;
    keys.add(key);
    result.push(trimmed);
  }
  return result;
}

/** An answer merged into the held state: suggestions replaced when new ones came, the rest accumulated. */
export function mergeCohostResult(held: CopilotState, result: CohostResult): CopilotState {
  return {
    suggestions: result.suggestions.length > 0 ? result.suggestions : held.suggestions,
    actionItems: mergeUniqueItems(held.actionItems, result.new_action_items),
    decisions: mergeUniqueItems(held.decisions, result.new_decisions),
    flags: mergeUniqueItems(held.flags, result.new_flags),
  };
}
