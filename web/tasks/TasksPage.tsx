import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { AlertTriangle, Check, CheckCircle2, ChevronRight, Circle, Clock, Loader2, Mic, Search, X } from "lucide-react";
import { Badge, Button, Card, CardContent, EmptyState, Input, StatCard } from "../core/ui";
import { useAuthStore } from "../core/auth/store";
import { formatCount, formatDayLabel } from "../core/lib/format";
import { cn } from "../core/lib/cn";
import { toast } from "../core/toast/store";
import { useHighlightParam } from "../shared/lists/highlight";
import { usePagedRows } from "../shared/lists/paged-rows";
import { useLatestLoad } from "../core/lib/latest-load";
import { useListWindow, useRevealIndex, windowRowProps } from "../core/ui/virtual-rows";
import { actionItemStateChange, canChangeActionItem, writeActionItemState, type ActionItem, type ActionItemState } from "../shared/tasks/action-items";
import { loadActionItems, PRIORITY_DOT, TASK_FILTERS, type TaskFilter } from "./action-items";
import { AddTaskRow, DoneCheck, OwnTaskRow, type OwnTaskActions } from "./OwnTaskRow";
import { taskHighlightId } from "../shared/tasks/link";
import { groupTasksPage, type TasksPageEntry, type TasksPageGroup } from "./own-tasks";
import { countTasksPage, countTasksPageGroups, deleteTaskRow, loadOwnTasks, tasksOfItems, writeTask } from "./own-task-reads";
import { taskPatchColumns, type Task, type TaskPatch } from "./tasks-store";
import { ShowMore } from "../shared/lists/ShowMore";

const TASK_NOUN = ["task", "tasks"] as const;

type Entry =
  { kind: "group"; group: TasksPageGroup; count: number | null } | { kind: "row"; group: TasksPageGroup; entry: TasksPageEntry; first: boolean; last: boolean };

/** A row's and a group heading's height before they are measured. */
const ENTRY_PX = 64;
const entryEstimate = () => ENTRY_PX;

/** The id a row is highlighted by. */
const rowId = (e: Entry) => (e.kind !== "row" ? null : e.entry.kind === "item" ? e.entry.item.id : taskHighlightId(e.entry.task));

/** A task with a patch over it; a present but empty `dueAt` clears the due date. */
function patched(task: Task, patch: TaskPatch): Task {
  const { dueAt, ...rest } = { ...task, ...patch };
  return dueAt ? { ...rest, dueAt } : rest;
}

const statusChange = (task: Task): TaskPatch => ({ status: task.status === "done" ? "open" : "done" });
const statusColumns = (patch: TaskPatch) => ({ state: patch.status, completed_at: patch.status === "done" ? new Date().toISOString() : null });

export function TasksPage() {
  const [counts, setCounts] = useState<Record<TaskFilter, number> | null>(null);
  const [filter, setFilter] = useState<TaskFilter>("open");
  const [typed, setTyped] = useState("");
  // A keystroke paints the field first; the list, its reads and counts follow it.
  const search = useDeferredValue(typed);
  // A reload after a failed write waits for the writes still in flight, so a
  // row whose write then lands isn't shown in its old state (nothing else would correct it).
  const writing = useRef(0);
  const reloadWanted = useRef(false);
  const holdBack = useCallback(() => {
    if (writing.current === 0) return false;
    reloadWanted.current = true;
    return true;
  }, []);
  const onError = useCallback((message: string) => toast.error("Couldn't load tasks", message), []);

  const loadCounts = useCallback(async () => {
    const read = await countTasksPage();
    if (read) setCounts(read);
  }, []);

  // Each change of the filter or the search starts again from the newest, for both kinds.
  const readItems = useCallback((offset: number) => loadActionItems(filter, search, offset), [filter, search]);
  const readTasks = useCallback((offset: number) => loadOwnTasks(filter, search, offset), [filter, search]);
  const { rows, setRows, total, loading, loadingMore, reload: load, loadMore } = usePagedRows(readItems, { onError, holdBack });
  const ownPaged = usePagedRows(readTasks, { onError, holdBack });
  const { rows: own, setRows: setOwn, setTotal: setOwnTotal, reload: reloadOwn } = ownPaged;

  // The group headings' counts, over everything of both kinds the filter and search match.
  const [groupCounts, setGroupCounts] = useState<Record<TasksPageGroup, number> | null>(null);
  const groupLoads = useLatestLoad();
  const loadGroupCounts = useCallback(async () => {
    const current = groupLoads.start();
    const read = await countTasksPageGroups(filter, search);
    if (current()) setGroupCounts(read);
  }, [groupLoads, filter, search]);
  const countAll = useCallback(() => {
    void loadCounts();
    void loadGroupCounts();
  }, [loadCounts, loadGroupCounts]);

  useEffect(() => {
    void loadCounts();
  }, [loadCounts]);
  // Another filter or search: the headings wait for their own counts, not the last ones'.
  useEffect(() => {
    setGroupCounts(null);
    void loadGroupCounts();
  }, [loadGroupCounts]);

  // The tasks that the accepted items read so far were accepted into: their rows check them off and show their due dates.
  const [linked, setLinked] = useState<ReadonlyMap<string, Task>>(new Map());
  const asked = useRef(new Set<string>());
  useEffect(() => {
    const ids = rows.filter((r) => r.state === "accepted" && !asked.current.has(r.id)).map((r) => r.id);
    if (ids.length === 0) return;
    for (const id of ids) asked.current.add(id);
    void tasksOfItems(ids).then((found) => {
      if (found?.size) setLinked((map) => new Map([...map, ...found]));
      // A failed read is asked again with the next rows.
      if (!found) for (const id of ids) asked.current.delete(id);
    });
  }, [rows]);
  const reloadLinked = useCallback(async () => {
    const found = await tasksOfItems([...asked.current]);
    if (found) setLinked(found);
  }, []);

  /** Counts again after a write; after a refused one reloads what is shown, once the writes in flight are answered. */
  const written = useCallback(
    (title: string, error: string | null) => {
      writing.current--;
      if (error) {
        toast.error(title, error);
        reloadWanted.current = true;
      }
      countAll();
      if (writing.current === 0 && reloadWanted.current) {
        reloadWanted.current = false;
        void load();
        void reloadOwn();
        void reloadLinked();
      }
    },
    [countAll, load, reloadOwn, reloadLinked],
  );

  const updateState = useCallback(
    async (id: string, state: ActionItemState) => {
      const change = actionItemStateChange(state);
      setRows((list) => list.map((row) => (row.id === id ? { ...row, ...change } : row)));
      writing.current++;
      const error = await writeActionItemState(id, change).catch((e: unknown) => (e instanceof Error ? e.message : String(e)));
      written("Couldn't update task", error);
    },
    [setRows, written],
  );

  // The own tasks' changes: shown at once, then written; a refusal toasts and reloads.
  const changeTask = useCallback(
    async (task: Task, patch: TaskPatch, columns: Record<string, unknown>, title: string) => {
      setOwn((list) => list.map((t) => (t.id === task.id ? patched(t, patch) : t)));
      if (task.sourceActionItemId) setLinked((map) => new Map(map).set(task.sourceActionItemId!, patched(task, patch)));
      if (Object.keys(columns).length === 0) return;
      writing.current++;
      written(title, await writeTask(task.id, columns));
    },
    [setOwn, written],
  );
  const taskActions = useMemo<OwnTaskActions>(
    () => ({
      toggle: (task) => {
        const patch = statusChange(task);
        void changeTask(task, patch, statusColumns(patch), "Couldn't update task");
      },
      update: (task, patch) => void changeTask(task, patch, taskPatchColumns(patch), "Couldn't update task"),
      remove: async (task) => {
        setOwn((list) => list.filter((t) => t.id !== task.id));
        setOwnTotal((n) => n - 1);
        writing.current++;
        written("Couldn't delete task", await deleteTaskRow(task.id));
      },
    }),
    [changeTask, setOwn, setOwnTotal, written],
  );
  const added = useCallback(
    (task: Task) => {
      setOwn((list) => [task, ...list.filter((t) => t.id !== task.id)]);
      setOwnTotal((n) => n + 1);
      countAll();
    },
    [setOwn, setOwnTotal, countAll],
  );

  const now = new Date();
  // eslint-disable-next-line react-hooks/exhaustive-deps -- `now` is this render's clock: the groups follow the rows and the filter
  const groups = useMemo(() => groupTasksPage(rows, own, filter, search, now), [rows, own, filter, search]);
  const entries = useMemo(
    () =>
      groups.flatMap(({ group, entries: list }): Entry[] => [
        { kind: "group", group, count: groupCounts ? groupCounts[group] : null },
        ...list.map((entry, i): Entry => ({ kind: "row", group, entry, first: i === 0, last: i === list.length - 1 })),
      ]),
    [groups, groupCounts],
  );
  const more = rows.length < total || ownPaged.more;
  const reading = loadingMore || ownPaged.loadingMore;
  const showMore = () => {
    if (rows.length < total) void loadMore();
    if (ownPaged.more) void ownPaged.loadMore();
  };
  // Stable while the entries are: a new key function has the virtualizer place every row again.
  const entryKey = useCallback(
    (index: number) => {
      const at = entries[index]!;
      return at.kind === "group" ? `group:${at.group}` : at.entry.kind === "item" ? at.entry.item.id : `task-${at.entry.task.id}`;
    },
    [entries],
  );
  const view = useListWindow<HTMLDivElement>(entries.length, { estimateSize: entryEstimate, getItemKey: entryKey });
  const firstRead = loading || ownPaged.loading;
  const listed = useCallback((id: string) => entries.some((e) => rowId(e) === id), [entries]);
  const { highlightId, register } = useHighlightParam(firstRead ? null : listed);
  useRevealIndex(view, highlightId ? entries.findIndex((e) => rowId(e) === highlightId) : -1);
  const nothingLoaded = rows.length === 0 && own.length === 0 && !more;

  return (
    <div className="flex flex-col gap-4 p-6" data-page="Tasks">
      <div className="grid grid-cols-4 gap-3">
        <StatCard label="Open" value={counts ? formatCount(counts.open) : "—"} hint="across all meetings" />
        <StatCard label="Today" value={counts ? formatCount(counts.today) : "—"} hint="due within today" />
        <StatCard label="Overdue" value={counts ? formatCount(counts.overdue) : "—"} hint="past due · act first" accent={(counts?.overdue ?? 0) > 0} />
        <StatCard label="Dismissed" value={counts ? formatCount(counts.dismissed) : "—"} hint="opted not to do" />
      </div>
      <div className="flex items-center gap-2">
        {TASK_FILTERS.map((f) => (
          <Button key={f.key} size="sm" variant={filter === f.key ? "default" : "ghost"} aria-pressed={filter === f.key} onClick={() => setFilter(f.key)}>
            {f.label}
          </Button>
        ))}
        <div className="relative ml-auto w-64">
          <Search className="pointer-events-none absolute left-2 top-1/2 size-4 -translate-y-1/2 text-muted-foreground" aria-hidden />
          <Input className="pl-8" aria-label="Search tasks" placeholder="Search tasks…" value={typed} onChange={(e) => setTyped(e.target.value)} />
        </div>
      </div>
      <AddTaskRow onAdded={added} />
      {firstRead && nothingLoaded ? (
        <Card>
          <CardContent className="flex items-center justify-center gap-2 py-12 text-sm text-muted-foreground">
            <Loader2 className="size-4 animate-spin" aria-hidden />
            Loading tasks…
          </CardContent>
        </Card>
      ) : groups.length === 0 && !more ? (
        <EmptyState
          icon={<CheckCircle2 className="size-5" aria-hidden />}
          title={filter === "dismissed" ? "Nothing dismissed" : nothingLoaded && !search ? "No tasks yet" : "Nothing matches"}
          description={nothingLoaded && !search ? "Record a meeting and Pendro will surface action items here." : "Try a different filter or clear the search."}
        />
      ) : (
        <>
          {/* Only the rows in view are drawn: a heavy user's thousands of items stay a frame or two. */}
          <div ref={view.listRef} style={view.listStyle}>
            {view.rows.map((at) => {
              const entry = entries[at.index]!;
              return (
                <div key={at.key} {...windowRowProps(at)}>
                  {entry.kind === "group" ? (
                    <GroupHeading group={entry.group} count={entry.count} />
                  ) : (
                    <div
                      data-group={entry.group}
                      className={cn(
                        "border-x border-b border-border bg-card text-card-foreground",
                        entry.first && "rounded-t-xl border-t",
                        entry.last && "mb-4 rounded-b-xl shadow-sm",
                      )}
                    >
                      {entry.entry.kind === "item" ? (
                        <TasksPageItemRow
                          item={entry.entry.item}
                          task={linked.get(entry.entry.item.id)}
                          register={register}
                          onUpdateState={updateState}
                          onToggleTask={taskActions.toggle}
                        />
                      ) : (
                        <OwnTaskRow task={entry.entry.task} register={register} actions={taskActions} />
                      )}
                    </div>
                  )}
                </div>
              );
            })}
          </div>
          <ShowMore
            more={more}
            reading={reading}
            disabled={reading || firstRead}
            shown={rows.length + own.length}
            entries={entries.length}
            noun={TASK_NOUN}
            onMore={showMore}
          />
        </>
      )}
    </div>
  );
}

function GroupHeading({ group, count }: { group: TasksPageGroup; count: number | null }) {
  return (
    <h2
      data-testid="due-group"
      data-group={group}
      className={cn(
        "mb-2 flex items-center gap-1.5 text-xs font-semibold uppercase tracking-widest",
        group === "Overdue" ? "text-pendro-spring" : "text-muted-foreground",
      )}
    >
      {group === "Overdue" && <AlertTriangle className="size-3.5" aria-hidden />}
      <span data-testid="group-label">{group.toUpperCase()}</span>
      <span className="ml-auto" data-testid="group-count">
        {count === null ? "—" : formatCount(count)}
      </span>
    </h2>
  );
}

export function TasksPageItemRow({
  item,
  task,
  register,
  onUpdateState,
  onToggleTask,
}: {
  item: ActionItem;
  /** The user's task the item was accepted into, when there is one. */
  task?: Task | undefined;
  register(id: string): (element: HTMLElement | null) => void;
  onUpdateState(id: string, state: ActionItemState): void;
  onToggleTask?(task: Task): void;
}) {
  const navigate = useNavigate();
  // Only the meeting's owner may change its items: others see them as they are.
  const mine = useAuthStore((s) => canChangeActionItem(item, s.user?.id));
  const dismissed = item.state === "dismissed";
  // An accepted item's task is checked off here; its due date is the task's.
  const ownTask = item.state === "accepted" ? task : undefined;
  const done = ownTask?.status === "done";
  const due = ownTask ? ownTask.dueAt : item.proposed_due_at;
  return (
    <div ref={register(item.id)} data-highlight-id={item.id} data-testid="task-row" className="flex items-start gap-3 px-4 py-3">
      <div className="pt-0.5">
        {ownTask ? (
          <DoneCheck title={item.title} done={done} onToggle={() => onToggleTask?.(ownTask)} />
        ) : item.state === "accepted" && mine ? (
          <button type="button" title="Dismiss" aria-label="Dismiss" onClick={() => onUpdateState(item.id, "dismissed")}>
            <Circle className="size-4 text-pendro-spring [stroke-dasharray:3_3]" aria-hidden />
          </button>
        ) : dismissed && mine ? (
          <button type="button" title="Restore" aria-label="Restore" onClick={() => onUpdateState(item.id, "accepted")}>
            <X className="size-4 text-muted-foreground" aria-hidden />
          </button>
        ) : (
          <Circle className={cn("size-4 text-muted-foreground/50", item.state !== "accepted" && "[stroke-dasharray:3_3]")} aria-hidden />
        )}
      </div>
      <div className="min-w-0 flex-1">
        <div className={cn("text-sm", dismissed || done ? "text-muted-foreground line-through" : "text-pendro-cream")} data-testid="task-title">
          {item.title}
        </div>
        <div className="mt-0.5 flex items-center gap-1.5 text-xs text-muted-foreground">
          <span className={cn("inline-block size-1.5 rounded-full", PRIORITY_DOT[item.priority])} aria-hidden />
          <button type="button" className="flex min-w-0 items-center gap-1 hover:text-pendro-cream" onClick={() => navigate(`/meeting/${item.meeting_id}`)}>
            <Mic className="size-3 shrink-0" aria-hidden />
            <span className="max-w-64 truncate">{item.meetings?.title || "Meeting"}</span>
            <ChevronRight className="size-3 shrink-0" aria-hidden />
          </button>
          {due && (
            <>
              <span>·</span>
              <Clock className="size-3" aria-hidden />
              <span data-testid="task-due">{formatDayLabel(due)}</span>
            </>
          )}
          {item.proposed_owner && (
            <>
              <span>·</span>
              <span>owner: {item.proposed_owner}</span>
            </>
          )}
        </div>
      </div>
      {ownTask && mine && (
        <Button size="sm" variant="ghost" title="Dismiss" aria-label="Dismiss" onClick={() => onUpdateState(item.id, "dismissed")}>
          <X className="size-3" aria-hidden />
        </Button>
      )}
      {item.state === "pending" && (
        <div className="flex items-center gap-2">
          <Badge variant="warning">Awaiting</Badge>
          {mine && (
            <>
              <Button size="sm" variant="outline" onClick={() => onUpdateState(item.id, "accepted")}>
                <Check className="size-3" aria-hidden />
                Accept
              </Button>
              <Button size="sm" variant="ghost" onClick={() => onUpdateState(item.id, "dismissed")}>
                <X className="size-3" aria-hidden />
                Skip
              </Button>
            </>
          )}
        </div>
      )}
    </div>
  );
}
