// An action item as the front end reads and writes it, for the review that
// decides it and the dashboard and tasks page that list it: the row, its
// reads, and the one write of its state.
import { supabase } from "../../core/backend/client";
import { errorMessage } from "../../core/lib/errors";

export type ActionItemState = "pending" | "accepted" | "dismissed";
export type ActionItemPriority = "high" | "medium" | "low";

export interface ActionItem {
  id: string;
  meeting_id: string;
  title: string;
  action_type: string | null;
  source_quote: string | null;
  proposed_owner: string | null;
  proposed_due_at: string | null;
  priority: ActionItemPriority;
  state: ActionItemState;
  accepted_at: string | null;
  dismissed_at: string | null;
  task_id: string | null;
  recipient_name: string | null;
  recipient_email: string | null;
  created_at: string;
  /** Its meeting's title and owner, when read with `ACTION_ITEMS_SELECT`. */
  meetings?: { title: string | null; owner_id: string | null } | null;
}

/** The owner rides along so a page offers changes only on the caller's own meetings. */
export const ACTION_ITEMS_SELECT = "*, meetings ( title, owner_id )";

export function canChangeActionItem(item: ActionItem, userId: string | null | undefined): boolean {
  return !!userId && item.meetings?.owner_id === userId;
}

/** A meeting's items in the order they were proposed; a refused read is none. */
export async function readMeetingActionItems(meetingId: string): Promise<ActionItem[]> {
  const { data, error } = await supabase.from("action_items").select("*").eq("meeting_id", meetingId).order("created_at", { ascending: true });
  return error ? [] : ((data ?? []) as ActionItem[]);
}

/** The row change of a new state: its own time stamp only, nothing else of the item. */
export function actionItemStateChange(state: ActionItemState, now = new Date()): Partial<ActionItem> {
  const at = now.toISOString();
  if (state === "accepted") return { state, accepted_at: at };
  if (state === "dismissed") return { state, dismissed_at: at };
  return { state };
}

/** A failure that says nothing of its own. */
export const TRY_AGAIN = "Try again in a moment.";
/** No row came back: the row rule hides an item the caller may not change instead of failing. */
export const CANT_CHANGE = "This action item can't be changed.";

/**
 * Writes a change of one item and asks for the row back. Answers null once
 * the row is stored, else why not: never an empty text, since nothing was
 * stored.
 */
export async function writeActionItemState(id: string, change: Partial<ActionItem>): Promise<string | null> {
  try {
    const { data, error } = await supabase.from("action_items").update(change).eq("id", id).select("id");
    if (error) return error.message || TRY_AGAIN;
    return (data ?? []).length === 0 ? CANT_CHANGE : null;
  } catch (failure) {
    return errorMessage(failure) || TRY_AGAIN;
  }
}
