// Writes of the user's context. Each rewrites whole `profiles` columns, so
// they go one at a time, each computed from the columns read just before it:
// a write never undoes the one before, nor erases suggestions the backend
// queued since the page loaded.
import { supabase } from "../core/backend/client";
import { useAuthStore } from "../core/auth/store";
import { normalizeDismissedFacts, normalizePendingFacts, normalizeProfileFacts } from "../core/auth/profile";
import type { ContextColumns, ContextWrite } from "./context-facts";

const CONTEXT_COLUMNS = "business_context, profile_facts, profile_facts_pending, profile_facts_dismissed";

/** A refused read or write: its message is the backend's. */
export class ContextWriteError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "ContextWriteError";
  }
}

let queue: Promise<unknown> = Promise.resolve();

async function readColumns(profileId: string): Promise<ContextColumns> {
  const { data, error } = await supabase.from("profiles").select(CONTEXT_COLUMNS).eq("id", profileId).single();
  if (error || !data) throw new ContextWriteError(error?.message ?? "Profile not found");
  const row = data as Record<string, unknown>;
  return {
    businessContext: typeof row.business_context === "string" ? row.business_context : null,
    facts: normalizeProfileFacts(row.profile_facts),
    pending: normalizePendingFacts(row.profile_facts_pending),
    dismissed: normalizeDismissedFacts(row.profile_facts_dismissed),
  };
}

async function writeNow(profileId: string, change: (columns: ContextColumns) => ContextWrite | null): Promise<void> {
  const columns = await readColumns(profileId);
  const write = change(columns);
  if (write) {
    const { error } = await supabase.from("profiles").update(write).eq("id", profileId);
    if (error) throw new ContextWriteError(error.message);
  }
}

/**
 * Runs one context edit after every edit before it has ended. Does nothing
 * without a profile; fails with the backend's message.
 */
export function writeContext(change: (columns: ContextColumns) => ContextWrite | null): Promise<void> {
  const profileId = useAuthStore.getState().profile?.id;
  if (!profileId) return Promise.resolve();
  const run = queue.then(() => writeNow(profileId, change));
  // The caller doesn't wait for the reload; the next write does, so reloads land in order.
  queue = run.then(() => useAuthStore.getState().refreshProfile()).catch(() => undefined);
  return run;
}
