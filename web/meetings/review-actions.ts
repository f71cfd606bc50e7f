// The review's action-item decisions: accept (a task and, when asked, a hold),
// dismiss, a sent e-mail's item marked done, and a voice memo's items taken
// once on their own. Each change shows at once and goes back when its write
// is refused.
import { useCallback, useEffect, useRef, type Dispatch, type SetStateAction } from "react";
import { useAuthStore } from "../core/auth/store";
import { toast } from "../core/toast/store";
import type { Meeting } from "../shared/meetings/meetings-store";
import { TRY_AGAIN, CANT_CHANGE, writeActionItemState } from "../shared/tasks/action-items";
import { useCalendarStore, useTasksStore } from "../tasks";
import { conflictDescription, hasTimeOfDay, holdStart, isEmailItem, soloCapturedDescription, type ReviewItem } from "./action-items";

const taskFor = (itemId: string) => useTasksStore.getState().tasks.find((t) => t.sourceActionItemId === itemId);
const holdFor = (itemId: string) => useCalendarStore.getState().events.find((e) => e.sourceActionItemId === itemId);

/** The item's task: the one already made for it, else a new one from the review's choices. */
async function taskForItem(s: ReviewItem, meeting: Meeting) {
  return (
    taskFor(s.item.id) ??
    (await useTasksStore.getState().addTask({
      title: s.item.title,
      dueAt: s.dueAt,
      dueIsDateOnly: s.dueAt !== null && !hasTimeOfDay(s.dueAt),
      priority: s.priority,
      sourceLabel: meeting.title ?? undefined,
      sourceMeetingId: meeting.id,
      sourceActionItemId: s.item.id,
    }))
  );
}

/** Removes the task and the hold an accept made before its item's write was refused, so a retry makes them once. */
async function undoMade(made: { task: string | null; hold: string | null }): Promise<void> {
  await Promise.all([
    made.task ? useTasksStore.getState().deleteTask(made.task) : undefined,
    made.hold ? useCalendarStore.getState().deleteEvent(made.hold, { leaveNoRow: true }) : undefined,
  ]);
}

export interface ReviewActions {
  patchState(itemId: string, patch: Partial<ReviewItem>): void;
  accept(itemId: string): Promise<void>;
  dismiss(itemId: string): Promise<void>;
  acceptAll(): void;
  markEmailDone(itemId: string | null): Promise<void>;
}

export function useReviewActions(
  meeting: Meeting | null,
  states: ReviewItem[],
  setStates: Dispatch<SetStateAction<ReviewItem[]>>,
  { loading, summarizing, userId }: { loading: boolean; summarizing: boolean; userId: string | null },
): ReviewActions {
  const statesRef = useRef(states);
  statesRef.current = states;
  const autoApplied = useRef(new Set<string>());

  const patchState = useCallback(
    (itemId: string, patch: Partial<ReviewItem>) => {
      setStates((list) => list.map((s) => (s.item.id === itemId ? { ...s, ...patch } : s)));
    },
    [setStates],
  );

  const accept = useCallback(
    async (itemId: string) => {
      const s = statesRef.current.find((x) => x.item.id === itemId);
      if (!s || s.applied || s.dismissed || isEmailItem(s.item) || !meeting || meeting.owner_id !== useAuthStore.getState().user?.id) return;
      statesRef.current = statesRef.current.map((x) => (x.item.id === itemId ? { ...x, applied: true } : x));
      patchState(itemId, { applied: true });
      let taskId: string | null = null;
      // What this attempt made, for undoing it when the item's write is refused.
      const made: { task: string | null; hold: string | null } = { task: null, hold: null };
      try {
        if (s.destinations.task) {
          const existing = taskFor(itemId);
          const task = existing ?? (await taskForItem(s, meeting));
          taskId = task.id;
          if (!existing) made.task = task.id;
        }
        // The hold follows its switch, which is off without a due date.
        if (s.destinations.calendar && s.dueAt && !holdFor(itemId)) {
          const startsAt = holdStart(s.dueAt);
          const endsAt = new Date(startsAt.getTime() + 60 * 60_000);
          const overlapping = useCalendarStore.getState().eventsOverlapping(startsAt, endsAt);
          if (overlapping.length) toast.warning("Calendar conflict", conflictDescription(overlapping.map((e) => e.title ?? "")));
          const hold = await useCalendarStore.getState().addEvent({
            title: s.item.title,
            notes: s.item.source_quote,
            startsAt,
            endsAt,
            sourceMeetingId: meeting.id,
            sourceActionItemId: itemId,
          });
          made.hold = hold.id;
        }
      } catch {
        await undoMade(made);
        patchState(itemId, { applied: false });
        return;
      }
      const failed = await writeActionItemState(itemId, {
        state: "accepted",
        accepted_at: new Date().toISOString(),
        priority: s.priority,
        proposed_due_at: s.dueAt ? s.dueAt.toISOString() : null,
        task_id: taskId,
      });
      if (failed) {
        await undoMade(made);
        patchState(itemId, { applied: false });
        toast.error("Couldn't save action item", failed);
      }
    },
    [meeting, patchState],
  );

  const dismiss = useCallback(
    async (itemId: string) => {
      const s = statesRef.current.find((x) => x.item.id === itemId);
      if (!s || s.applied || s.dismissed) return;
      statesRef.current = statesRef.current.map((x) => (x.item.id === itemId ? { ...x, dismissed: true } : x));
      patchState(itemId, { dismissed: true });
      const failed = await writeActionItemState(itemId, { state: "dismissed", dismissed_at: new Date().toISOString() });
      if (failed) {
        patchState(itemId, { dismissed: false });
        toast.error("Couldn't dismiss action item", failed);
      }
    },
    [patchState],
  );

  const acceptAll = () => {
    for (const s of statesRef.current) void accept(s.item.id);
  };

  const markEmailDone = async (itemId: string | null) => {
    if (!itemId) return;
    patchState(itemId, { applied: true });
    const failed = await writeActionItemState(itemId, { state: "accepted", accepted_at: new Date().toISOString() });
    if (failed) {
      patchState(itemId, { applied: false });
      // The mail went: a failure that names no cause of its own says so.
      toast.error("Couldn't mark the email done", failed === TRY_AGAIN || failed === CANT_CHANGE ? "It sent — but may show as pending on reload." : failed);
    }
  };

  // A voice memo's items become tasks (and timed reminders) once, after its summary.
  useEffect(() => {
    if (!meeting || meeting.kind !== "solo" || summarizing || states.length === 0 || loading || meeting.owner_id !== userId) return;
    if (autoApplied.current.has(meeting.id)) return;
    autoApplied.current.add(meeting.id);
    if (states.some((s) => s.applied || s.dismissed)) return;
    const list = states;
    void (async () => {
      let tasks = 0;
      let reminders = 0;
      for (const s of list) {
        if (isEmailItem(s.item)) continue;
        try {
          const task = await taskForItem(s, meeting);
          tasks++;
          let reminded = false;
          if (s.dueAt && hasTimeOfDay(s.dueAt)) {
            if (!holdFor(s.item.id))
              await useCalendarStore.getState().addEvent({
                title: s.item.title,
                notes: s.item.source_quote,
                startsAt: s.dueAt,
                endsAt: new Date(s.dueAt.getTime() + 30 * 60_000),
                sourceMeetingId: meeting.id,
                sourceActionItemId: s.item.id,
              });
            reminders++;
            reminded = true;
          }
          const failed = await writeActionItemState(s.item.id, {
            state: "accepted",
            accepted_at: new Date().toISOString(),
            priority: s.priority,
            proposed_due_at: s.dueAt ? s.dueAt.toISOString() : null,
            task_id: task.id,
          });
          if (failed) throw new Error(failed);
          patchState(s.item.id, { applied: true, destinations: { task: true, calendar: reminded } });
        } catch (failure) {
          console.warn("solo auto-apply failed for item", s.item.id, failure);
        }
      }
      if (tasks > 0 || reminders > 0) toast.success("Voice memo captured", soloCapturedDescription(tasks, reminders));
    })();
  }, [meeting, summarizing, states, loading, patchState, userId]);

  return { patchState, accept, dismiss, acceptAll, markEmailDone };
}
