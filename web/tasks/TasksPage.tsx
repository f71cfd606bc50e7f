import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { AlertTriangle, Check, CheckCircle2, ChevronRight, Circle, Clock, Loader2, Mic, Search, X } from "lucide-react";
import { Badge, Button, Card, CardContent, EmptyState, Input, StatCard } from "../core/ui";
import { useAuthStore } from "../core/auth/store";
import { formatDayLabel } from "../core/lib/format";
import { cn } from "../core/lib/cn";
import { toast } from "../core/toast/store";
import { useHighlightParam } from "../shared/lists/highlight";
import { usePagedRows } from "../shared/lists/paged-rows";
import { useLatestLoad } from "../core/lib/latest-load";
import { useListWindow, useRevealIndex, windowRowProps } from "../core/ui/virtual-rows";
import { actionItemStateChange, canChangeActionItem, writeActionItemState, type ActionItem, type ActionItemState } from "../shared/tasks/action-items";
import {
  countActionItemGroups,
  countActionItems,
  loadActionItems,
  PRIORITY_DOT,
  readableActionItemIds,
  TASK_FILTERS,
  type DueGroup,
  type TaskFilter,
} from "./action-items";
import { AddTaskRow, OwnTaskRow } from "./OwnTaskRow";
import { taskHighlightId } from "../shared/tasks/link";
import { groupTasksPage, taskCounts, tasksCountedBeside, tasksNotStoodFor, type TasksPageEntry, type TasksPageGroup } from "./own-tasks";
import { useTasksStore } from "./tasks-store";
import { ShowMore } from "../shared/lists/ShowMore";

const TASK_NOUN = ["task", "tasks"] as const;

type Entry =
  { kind: "group"; group: TasksPageGroup; count: number | null } | { kind: "row"; group: TasksPageGroup; entry: TasksPageEntry; first: boolean; last: boolean };

/** A row's and a group heading's height before they are measured. */
const ENTRY_PX = 64;
const entryEstimate = () => ENTRY_PX;

export function TasksPage() {
  const [itemCounts, setItemCounts] = useState<Record<TaskFilter, number> | null>(null);
  const [filter, setFilter] = useState<TaskFilter>("open");
  const [typed, setTyped] = useState("");
  // A keystroke paints the field first; the list, its reads and counts follow it.
  const search = useDeferredValue(typed);
  const { highlightId, register } = useHighlightParam();
  const tasks = useTasksStore((s) => s.tasks);
  // A reload after a failed write waits for the writes still in flight, so a
  // row whose write then lands isn't shown in its old state (nothing else would correct it).
  const writing = useRef(0);
  const reloadWanted = useRef(false);

  const loadCounts = useCallback(async () => {
    const read = await countActionItems().catch(() => null);
    if (read) setItemCounts(read);
  }, []);

  // Each change of the filter or the search starts again from the newest.
  const read = useCallback((offset: number) => loadActionItems(filter, search, offset), [filter, search]);
  const paged = usePagedRows(read, {
    onError: (message) => toast.error("Couldn't load tasks", message),
    holdBack: () => {
      if (writing.current === 0) return false;
      reloadWanted.current = true;
      return true;
    },
  });
  const { rows, setRows, total, loading, loadingMore, reload: load, loadMore } = paged;

  // The group headings' counts, over every item the filter and search match.
  const [groupCounts, setGroupCounts] = useState<Record<DueGroup, number> | null>(null);
  const groupLoads = useLatestLoad();
  const loadGroupCounts = useCallback(async () => {
    const current = groupLoads.start();
    const read = await countActionItemGroups(filter, search);
    if (current()) setGroupCounts(read);
  }, [groupLoads, filter, search]);
  const countAll = useCallback(() => {
    void loadCounts();
    void loadGroupCounts();
  }, [loadCounts, loadGroupCounts]);

  useEffect(() => {
    void loadCounts();
  }, [loadCounts]);
  useEffect(() => {
    void loadGroupCounts();
  }, [loadGroupCounts]);
  // Which of the own tasks' action items the backend holds for this user: those are counted as items.
  const [readableItems, setReadableItems] = useState<ReadonlySet<string> | null>(null);
  const sourceItems = useMemo(() => [...new Set(tasks.flatMap((t) => (t.sourceActionItemId ? [t.sourceActionItemId] : [])))].sort().join(","), [tasks]);
  useEffect(() => {
    let current = true;
    void readableActionItemIds(sourceItems ? sourceItems.split(",") : []).then((ids) => current && setReadableItems(ids));
    return () => {
      current = false;
    };
  }, [sourceItems]);
  // Ask and the meetings' follow-ups write tasks elsewhere; the page shows them as stored now.
  useEffect(() => {
    void useTasksStore.getState().load();
  }, []);

  const updateState = useCallback(
    async (id: string, state: ActionItemState) => {
      const change = actionItemStateChange(state);
      setRows((list) => list.map((row) => (row.id === id ? { ...row, ...change } : row)));
      writing.current++;
      const error = await writeActionItemState(id, change).catch((e: unknown) => (e instanceof Error ? e.message : String(e)));
      writing.current--;
      if (error) {
        toast.error("Couldn't update task", error);
        reloadWanted.current = true;
      }
      countAll();
      if (writing.current === 0 && reloadWanted.current) {
        reloadWanted.current = false;
        void load();
      }
    },
    [load, countAll, setRows],
  );

  const now = new Date();
  const own = useMemo(() => tasksNotStoodFor(tasks, rows), [tasks, rows]);
  // The action items' counts are the backend's, over every item, not the rows read so far.
  const counted = useMemo(() => (readableItems ? tasksCountedBeside(tasks, readableItems) : null), [tasks, readableItems]);
  const counts = useMemo(() => {
    if (!itemCounts || !counted) return null;
    const mine = taskCounts(counted, now);
    return {
      open: itemCounts.open + mine.open,
      today: itemCounts.today + mine.today,
      overdue: itemCounts.overdue + mine.overdue,
      dismissed: itemCounts.dismissed + mine.dismissed,
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `now` is this render's clock: the counts follow the rows, not each render
  }, [itemCounts, counted]);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- `now` is this render's clock: the groups follow the rows and the filter
  const groups = useMemo(() => groupTasksPage(rows, own, filter, search, now), [rows, own, filter, search]);
  // A heading counts every item of its group the backend holds, and the own tasks counted beside them.
  const headingCounts = useMemo(() => {
    if (!groupCounts || !counted) return null;
    const mine = new Map(groupTasksPage([], counted, filter, search, now).map((g) => [g.group, g.entries.length]));
    return (group: TasksPageGroup) => (group === "Done" ? 0 : groupCounts[group]) + (mine.get(group) ?? 0);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `now` is this render's clock: the headings follow the counts and the filter
  }, [groupCounts, counted, filter, search]);
  const entries = useMemo(
    () =>
      groups.flatMap(({ group, entries: list }): Entry[] => [
        { kind: "group", group, count: headingCounts ? headingCounts(group) : null },
        ...list.map((entry, i): Entry => ({ kind: "row", group, entry, first: i === 0, last: i === list.length - 1 })),
      ]),
    [groups, headingCounts],
  );
  const more = rows.length < total;
  // Stable while the entries are: a new key function has the virtualizer place every row again.
  const entryKey = useCallback(
    (index: number) => {
      const at = entries[index]!;
      return at.kind === "group" ? `group:${at.group}` : at.entry.kind === "item" ? at.entry.item.id : `task-${at.entry.task.id}`;
    },
    [entries],
  );
  const view = useListWindow<HTMLDivElement>(entries.length, { estimateSize: entryEstimate, getItemKey: entryKey });
  useRevealIndex(
    view,
    highlightId
      ? entries.findIndex((e) => e.kind === "row" && (e.entry.kind === "item" ? e.entry.item.id : taskHighlightId(e.entry.task)) === highlightId)
      : -1,
  );
  const nothingLoaded = rows.length === 0 && own.length === 0 && !more;

  return (
    <div className="flex flex-col gap-4 p-6" data-page="Tasks">
      <div className="grid grid-cols-4 gap-3">
        <StatCard label="Open" value={counts?.open ?? "—"} hint="across all meetings" />
        <StatCard label="Today" value={counts?.today ?? "—"} hint="due within today" />
        <StatCard label="Overdue" value={counts?.overdue ?? "—"} hint="past due · act first" accent={(counts?.overdue ?? 0) > 0} />
        <StatCard label="Dismissed" value={counts?.dismissed ?? "—"} hint="opted not to do" />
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
      <AddTaskRow />
      {loading && nothingLoaded ? (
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
                        <TasksPageItemRow item={entry.entry.item} register={register} onUpdateState={updateState} />
                      ) : (
                        <OwnTaskRow task={entry.entry.task} register={register} />
                      )}
                    </div>
                  )}
                </div>
              );
            })}
          </div>
          <ShowMore
            more={more}
            reading={loadingMore}
            disabled={loadingMore || loading}
            shown={rows.length}
            entries={entries.length}
            noun={TASK_NOUN}
            onMore={() => void loadMore()}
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
        {count ?? "—"}
      </span>
    </h2>
  );
}

export function TasksPageItemRow({
  item,
  register,
  onUpdateState,
}: {
  item: ActionItem;
  register(id: string): (element: HTMLElement | null) => void;
  onUpdateState(id: string, state: ActionItemState): void;
}) {
  const navigate = useNavigate();
  // Only the meeting's owner may change its items: others see them as they are.
  const mine = useAuthStore((s) => canChangeActionItem(item, s.user?.id));
  const dismissed = item.state === "dismissed";
  return (
    <div ref={register(item.id)} data-highlight-id={item.id} data-testid="task-row" className="flex items-start gap-3 px-4 py-3">
      <div className="pt-0.5">
        {item.state === "accepted" && mine ? (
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
        <div className={cn("text-sm", dismissed ? "text-muted-foreground line-through" : "text-pendro-cream")} data-testid="task-title">
          {item.title}
        </div>
        <div className="mt-0.5 flex items-center gap-1.5 text-xs text-muted-foreground">
          <span className={cn("inline-block size-1.5 rounded-full", PRIORITY_DOT[item.priority])} aria-hidden />
          <button type="button" className="flex min-w-0 items-center gap-1 hover:text-pendro-cream" onClick={() => navigate(`/meeting/${item.meeting_id}`)}>
            <Mic className="size-3 shrink-0" aria-hidden />
            <span className="max-w-64 truncate">{item.meetings?.title || "Meeting"}</span>
            <ChevronRight className="size-3 shrink-0" aria-hidden />
          </button>
          {item.proposed_due_at && (
            <>
              <span>·</span>
              <Clock className="size-3" aria-hidden />
              <span data-testid="task-due">{formatDayLabel(item.proposed_due_at)}</span>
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
