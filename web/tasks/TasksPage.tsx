import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { AlertTriangle, Check, CheckCircle2, ChevronRight, Circle, Clock, Loader2, Mic, Search, X } from "lucide-react";
import { Badge, Button, Card, CardContent, EmptyState, Input, StatCard } from "../core/ui";
import { useAuthStore } from "../core/auth/store";
import { formatDayLabel } from "../core/lib/format";
import { cn } from "../core/lib/cn";
import { useLatestLoad } from "../core/lib/latest-load";
import { toast } from "../core/toast/store";
import { useHighlightParam } from "../shared/lists/highlight";
import {
  actionItemCounts,
  actionItemStateChange,
  canChangeActionItem,
  loadActionItems,
  PRIORITY_DOT,
  TASK_FILTERS,
  writeActionItemState,
  type ActionItem,
  type ActionItemState,
  type TaskFilter,
} from "./action-items";
import { AddTaskRow, OwnTaskRow } from "./OwnTaskRow";
import { groupTasksPage, taskCounts, tasksNotStoodFor } from "./own-tasks";
import { useTasksStore } from "./stores";

export function TasksPage() {
  const [rows, setRows] = useState<ActionItem[]>([]);
  const [loading, setLoading] = useState(true);
  const [filter, setFilter] = useState<TaskFilter>("open");
  const [search, setSearch] = useState("");
  const { register } = useHighlightParam();
  const tasks = useTasksStore((s) => s.tasks);
  const loads = useLatestLoad();
  // A reload after a failed write waits for the writes still in flight, so a
  // row whose write then lands isn't shown in its old state (nothing else would correct it).
  const writing = useRef(0);
  const reloadWanted = useRef(false);

  const load = useCallback(async () => {
    const current = loads.start();
    setLoading(true);
    const { rows: read, error } = await loadActionItems().catch((e: unknown) => ({ rows: [], error: e instanceof Error ? e.message : String(e) }));
    if (!current()) return;
    if (writing.current > 0 && !error) {
      reloadWanted.current = true;
      return;
    }
    if (error) toast.error("Couldn't load tasks", error);
    else setRows(read);
    setLoading(false);
  }, [loads]);

  useEffect(() => {
    void load();
  }, [load]);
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
      if (writing.current === 0 && reloadWanted.current) {
        reloadWanted.current = false;
        void load();
      }
    },
    [load],
  );

  const now = new Date();
  const own = useMemo(() => tasksNotStoodFor(tasks, rows), [tasks, rows]);
  const counts = useMemo(() => {
    const [items, mine] = [actionItemCounts(rows, now), taskCounts(own, now)];
    return { open: items.open + mine.open, today: items.today + mine.today, overdue: items.overdue + mine.overdue, dismissed: items.dismissed + mine.dismissed };
  }, [rows, own]);
  const groups = useMemo(() => groupTasksPage(rows, own, filter, search, now), [rows, own, filter, search]);
  const nothingLoaded = rows.length === 0 && own.length === 0;

  return (
    <div className="flex flex-col gap-4 p-6" data-page="Tasks">
      <div className="grid grid-cols-4 gap-3">
        <StatCard label="Open" value={counts.open} hint="across all meetings" />
        <StatCard label="Today" value={counts.today} hint="due within today" />
        <StatCard label="Overdue" value={counts.overdue} hint="past due · act first" accent={counts.overdue > 0} />
        <StatCard label="Dismissed" value={counts.dismissed} hint="opted not to do" />
      </div>
      <div className="flex items-center gap-2">
        {TASK_FILTERS.map((f) => (
          <Button key={f.key} size="sm" variant={filter === f.key ? "default" : "ghost"} aria-pressed={filter === f.key} onClick={() => setFilter(f.key)}>
            {f.label}
          </Button>
        ))}
        <div className="relative ml-auto w-64">
          <Search className="pointer-events-none absolute left-2 top-1/2 size-4 -translate-y-1/2 text-muted-foreground" aria-hidden />
          <Input className="pl-8" placeholder="Search tasks…" value={search} onChange={(e) => setSearch(e.target.value)} />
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
      ) : groups.length === 0 ? (
        <EmptyState
          icon={<CheckCircle2 className="size-5" aria-hidden />}
          title={filter === "dismissed" ? "Nothing dismissed" : nothingLoaded ? "No tasks yet" : "Nothing matches"}
          description={nothingLoaded ? "Record a meeting and Pendro will surface action items here." : "Try a different filter or clear the search."}
        />
      ) : (
        groups.map(({ group, entries }) => (
          <section key={group} data-testid="due-group" data-group={group}>
            <h2 className={cn("mb-2 flex items-center gap-1.5 text-xs font-semibold uppercase tracking-widest", group === "Overdue" ? "text-pendro-spring" : "text-muted-foreground")}>
              {group === "Overdue" && <AlertTriangle className="size-3.5" aria-hidden />}
              <span data-testid="group-label">{group.toUpperCase()}</span>
              <span className="ml-auto" data-testid="group-count">
                {entries.length}
              </span>
            </h2>
            <Card>
              <CardContent className="divide-y divide-border p-0">
                {entries.map((entry) =>
                  entry.kind === "item" ? (
                    <TasksPageItemRow key={entry.item.id} item={entry.item} register={register} onUpdateState={updateState} />
                  ) : (
                    <OwnTaskRow key={`task-${entry.task.id}`} task={entry.task} register={register} />
                  ),
                )}
              </CardContent>
            </Card>
          </section>
        ))
      )}
    </div>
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
