// Background runs that let the backend fill the brain: extraction of the
// summarised meetings it hasn't recorded yet, then synthesis of insights; and
// e-mail extraction after an ingest. They show and log nothing.
import { supabase } from "../core/backend/client";
import { readAllRows } from "../core/backend/read-all";
import { extractEmailOnce, extractMeetingBrain, synthesizeBrain } from "./data";

export const CATCH_UP_LIMIT = 50;

// Once per page load and window, whoever signs in later.
let catchUpStarted = false;

export async function runBrainCatchUp(): Promise<void> {
  if (catchUpStarted) return;
  catchUpStarted = true;
  await extractPendingMeetings(CATCH_UP_LIMIT).catch(() => undefined);
  await synthesizeBrain("personal").catch(() => undefined);
}

/**
 * Sends the user's own summarised meetings without a brain cursor to
 * extraction, oldest summary first, one after another; a 402 ends
 * the run, any other failure moves on. Only a failed `summaries` read fails it.
 * A meeting shared with the user is someone else's: it never goes into their brain.
 */
export async function extractPendingMeetings(limit: number): Promise<void> {
  const { data: auth } = await supabase.auth.getSession();
  const userId = auth.session?.user.id;
  if (!userId) return;
  // Both whole, a range at a time: a long-time user has more summarised meetings than one read answers.
  const summaries = await readAllRows<{ meeting_id: unknown; meeting: { owner_id?: unknown } | null }>(() =>
    supabase
      .from("summaries")
      .select("meeting_id, meeting:meetings(owner_id)")
      .not("generated_at", "is", null)
      .order("created_at", { ascending: true })
      .order("meeting_id", { ascending: true }),
  );
  if (summaries.error) throw summaries.error;
  const summarised = new Set<string>();
  for (const row of summaries.data)
    if (typeof row.meeting_id === "string" && row.meeting_id !== "" && row.meeting?.owner_id === userId) summarised.add(row.meeting_id);
  const cursors = await readAllRows<{ source_key: unknown }>(() =>
    supabase.from("brain_source_cursors").select("source_key").eq("source_type", "meeting").order("id", { ascending: true }),
  );
  // Without the cursors every summarised meeting counts as pending.
  const done = new Set(cursors.error ? [] : cursors.data.map((row) => row.source_key));
  const pending = [...summarised].filter((id) => !done.has(id)).slice(0, limit);
  for (const id of pending) {
    try {
      await extractMeetingBrain(id);
    } catch (error) {
      if ((error as { status?: unknown }).status === 402) return;
    }
  }
}

/** Asks `email-extract` until it has nothing more (skipped, or 0 processed), fails, or `maxCalls` were made. */
export async function runEmailExtract(maxCalls = 3): Promise<void> {
  for (let call = 0; call < maxCalls; call++) {
    try {
      const answer = await extractEmailOnce();
      if (answer?.skipped || answer?.emails_processed === 0) return;
    } catch {
      return;
    }
  }
}
