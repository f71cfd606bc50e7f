// The user's own context as the four `profiles` columns hold it, and one
// pure step per edit: each answers the whole columns to write, or null when
// there is nothing to write (what it acts on is no longer there).
import type { DismissedFact, PendingFact } from "../core/auth/profile";

export interface ContextColumns {
  businessContext: string | null;
  facts: Record<string, string>;
  pending: PendingFact[];
  dismissed: DismissedFact[];
}

export type ContextWrite = Partial<{
  business_context: string | null;
  profile_facts: Record<string, string>;
  profile_facts_pending: PendingFact[];
  profile_facts_dismissed: DismissedFact[];
}>;

const dropped = (key: string, value: string, now: string): DismissedFact => ({ key, value, dismissed_at: now });

export function saveBusinessContext(text: string): ContextWrite {
  const trimmed = text.trim();
  return { business_context: trimmed === "" ? null : trimmed };
}

/** The value is trimmed; callers refuse a blank one before. */
export function saveFact(columns: ContextColumns, key: string, value: string): ContextWrite {
  return { profile_facts: { ...columns.facts, [key]: value.trim() } };
}

export function removeFact(columns: ContextColumns, key: string, now: string): ContextWrite | null {
  if (!Object.hasOwn(columns.facts, key)) return null;
  const { [key]: value, ...rest } = columns.facts;
  return { profile_facts: rest, profile_facts_dismissed: [...columns.dismissed, dropped(key, value!, now)] };
}

/** Keeps the suggestion under its key, edited when an edit is given, replacing a fact of that key. */
export function keepSuggestion(columns: ContextColumns, id: string, edited?: string): ContextWrite | null {
  const suggestion = columns.pending.find((p) => p.id === id);
  if (!suggestion) return null;
  return {
    profile_facts: { ...columns.facts, [suggestion.key]: (edited ?? suggestion.value).trim() },
    profile_facts_pending: columns.pending.filter((p) => p.id !== id),
  };
}

/** Records the suggested value, never an edit of it. */
export function dropSuggestion(columns: ContextColumns, id: string, now: string): ContextWrite | null {
  const suggestion = columns.pending.find((p) => p.id === id);
  if (!suggestion) return null;
  return {
    profile_facts_pending: columns.pending.filter((p) => p.id !== id),
    profile_facts_dismissed: [...columns.dismissed, dropped(suggestion.key, suggestion.value, now)],
  };
}

/** Drops the suggestions the user saw, in queue order; later arrivals stay queued. */
export function dismissAll(columns: ContextColumns, shownIds: readonly string[], now: string): ContextWrite | null {
  const shown = new Set(shownIds);
  const taken = columns.pending.filter((p) => shown.has(p.id));
  if (taken.length === 0) return null;
  return {
    profile_facts_pending: columns.pending.filter((p) => !shown.has(p.id)),
    profile_facts_dismissed: [...columns.dismissed, ...taken.map((p) => dropped(p.key, p.value, now))],
  };
}

const sameEntry = (a: DismissedFact, b: DismissedFact) => a.key === b.key && a.value === b.value && a.dismissed_at === b.dismissed_at;

/** Removes the entry shown at `index` while it is still there, else the first equal to it. */
export function allowAgain(columns: ContextColumns, index: number, shown: DismissedFact): ContextWrite | null {
  const at = columns.dismissed[index] && sameEntry(columns.dismissed[index], shown) ? index : columns.dismissed.findIndex((d) => sameEntry(d, shown));
  if (at < 0) return null;
  return { profile_facts_dismissed: columns.dismissed.filter((_, i) => i !== at) };
}
