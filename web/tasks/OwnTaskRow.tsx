// The user's own task on the tasks page (done toggle, edit, delete), each
// change the page's to make, and the page's "Add task" row, which adds
// through the tasks store.
import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { CheckCircle2, ChevronRight, Circle, Clock, ListTodo, Loader2, Mic, Pencil, Plus, Trash2 } from "lucide-react";
import { Button, Card, CardContent, Input } from "../core/ui";
import { cn } from "../core/lib/cn";
import { formatDayLabel } from "../core/lib/format";
import { DueDatePicker } from "../shared/tasks/DueDatePicker";
import { taskHighlightId } from "../shared/tasks/link";
import { PRIORITY_DOT } from "./action-items";
import { useTasksStore, type Task, type TaskPatch, type TaskPriority } from "./tasks-store";

const PRIORITIES: readonly TaskPriority[] = ["high", "medium", "low"];

export function AddTaskRow({ onAdded }: { onAdded(task: Task): void }) {
  const [title, setTitle] = useState("");
  const [adding, setAdding] = useState(false);
  const trimmed = title.trim();
  const add = async () => {
    if (!trimmed || adding) return;
    setAdding(true);
    try {
      onAdded(await useTasksStore.getState().addTask({ title: trimmed }));
      setTitle("");
    } catch {
      // The store has said why; the text stays for another try.
    } finally {
      setAdding(false);
    }
  };
  return (
    <Card>
      <CardContent className="flex items-center gap-3 px-4 py-2">
        <Plus className="size-4 shrink-0 text-muted-foreground" aria-hidden />
        <Input
          aria-label="Add task"
          placeholder="Add task"
          className="h-9 border-transparent px-0 focus-visible:ring-0 focus-visible:ring-offset-0"
          value={title}
          disabled={adding}
          onChange={(e) => setTitle(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              void add();
            }
          }}
        />
        <Button size="sm" variant="outline" disabled={!trimmed || adding} onClick={() => void add()}>
          {adding && <Loader2 className="size-3 animate-spin" aria-hidden />}
          Add task
        </Button>
      </CardContent>
    </Card>
  );
}

/** The page's changes of an own task: each shown at once, then written. */
/** A task's done check: a checkbox named after the task. */
export function DoneCheck({ title, done, className, onToggle }: { title: string; done: boolean; className?: string; onToggle(): void }) {
  return (
    <button
      type="button"
      role="checkbox"
      aria-checked={done}
      aria-label={`Done ${title}`}
      title={done ? "Mark as not done" : "Mark as done"}
      className={className}
      onClick={onToggle}
    >
      {done ? <CheckCircle2 className="size-4 text-pendro-spring" aria-hidden /> : <Circle className="size-4 text-muted-foreground" aria-hidden />}
    </button>
  );
}

export interface OwnTaskActions {
  toggle(task: Task): void;
  update(task: Task, patch: TaskPatch): void;
  remove(task: Task): void;
}

export function OwnTaskRow({ task, register, actions }: { task: Task; register(id: string): (element: HTMLElement | null) => void; actions: OwnTaskActions }) {
  const navigate = useNavigate();
  const [editing, setEditing] = useState(false);
  // The editor takes the place of the Edit button: when it closes, focus goes back to the button.
  const edit = useRef<HTMLButtonElement>(null);
  const closedEditor = useRef(false);
  useEffect(() => {
    if (editing || !closedEditor.current) return;
    closedEditor.current = false;
    edit.current?.focus();
  }, [editing]);
  const closeEditor = () => {
    closedEditor.current = true;
    setEditing(false);
  };
  const done = task.status === "done";
  const dismissed = task.status === "dismissed";
  const highlightId = taskHighlightId(task);
  return (
    <div ref={register(highlightId)} data-highlight-id={highlightId} data-testid="own-task-row" className="flex items-start gap-3 px-4 py-3">
      <DoneCheck title={task.title} done={done} className="pt-0.5" onToggle={() => actions.toggle(task)} />
      {editing ? (
        <TaskEditor task={task} onSave={(patch) => actions.update(task, patch)} onClose={closeEditor} />
      ) : (
        <>
          <div className="min-w-0 flex-1">
            <div className={cn("text-sm", done || dismissed ? "text-muted-foreground line-through" : "text-pendro-cream")} data-testid="task-title">
              {task.title}
            </div>
            <div className="mt-0.5 flex items-center gap-1.5 text-xs text-muted-foreground">
              <span className={cn("inline-block size-1.5 rounded-full", PRIORITY_DOT[task.priority])} aria-hidden />
              {task.sourceMeetingId ? (
                <button
                  type="button"
                  className="flex min-w-0 items-center gap-1 hover:text-pendro-cream"
                  onClick={() => navigate(`/meeting/${task.sourceMeetingId}`)}
                >
                  <Mic className="size-3 shrink-0" aria-hidden />
                  <span className="max-w-64 truncate">{task.sourceLabel}</span>
                  <ChevronRight className="size-3 shrink-0" aria-hidden />
                </button>
              ) : (
                <span className="flex min-w-0 items-center gap-1" data-testid="task-source">
                  <ListTodo className="size-3 shrink-0" aria-hidden />
                  <span className="max-w-64 truncate">{task.sourceLabel}</span>
                </span>
              )}
              {task.dueAt && (
                <>
                  <span>·</span>
                  <Clock className="size-3" aria-hidden />
                  <span data-testid="task-due">{formatDayLabel(task.dueAt)}</span>
                </>
              )}
            </div>
          </div>
          <div className="flex items-center gap-1">
            <Button ref={edit} size="sm" variant="ghost" title="Edit" aria-label={`Edit ${task.title}`} onClick={() => setEditing(true)}>
              <Pencil className="size-3" aria-hidden />
            </Button>
            <Button size="sm" variant="ghost" title="Delete" aria-label={`Delete ${task.title}`} onClick={() => actions.remove(task)}>
              <Trash2 className="size-3" aria-hidden />
            </Button>
          </div>
        </>
      )}
    </div>
  );
}

function TaskEditor({ task, onSave, onClose }: { task: Task; onSave(patch: TaskPatch): void; onClose(): void }) {
  const [title, setTitle] = useState(task.title);
  const [dueAt, setDueAt] = useState<Date | null>(task.dueAt ?? null);
  const [priority, setPriority] = useState<TaskPriority>(task.priority);
  const trimmed = title.trim();
  const save = () => {
    if (!trimmed) return;
    const patch: TaskPatch = {};
    if (trimmed !== task.title) patch.title = trimmed;
    if (priority !== task.priority) patch.priority = priority;
    // The picker gives days, so a new due date is a date without a time of day.
    if ((dueAt?.getTime() ?? null) !== (task.dueAt?.getTime() ?? null)) Object.assign(patch, dueAt ? { dueAt, dueIsDateOnly: true } : { dueAt: null });
    if (Object.keys(patch).length > 0) onSave(patch);
    onClose();
  };
  return (
    <div className="flex min-w-0 flex-1 flex-col gap-2">
      <Input
        aria-label="Title"
        className="h-9"
        value={title}
        autoFocus
        onChange={(e) => setTitle(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            save();
          } else if (e.key === "Escape") onClose();
        }}
      />
      <div className="flex flex-wrap items-center gap-2">
        <DueDatePicker size="sm" value={dueAt} onChange={setDueAt} />
        <div className="flex gap-1" role="group" aria-label="Priority">
          {PRIORITIES.map((p) => (
            <Button key={p} variant={priority === p ? "secondary" : "ghost"} size="sm" aria-pressed={priority === p} onClick={() => setPriority(p)}>
              <span className={cn("size-2 rounded-full", PRIORITY_DOT[p])} aria-hidden /> {p}
            </Button>
          ))}
        </div>
        <div className="ml-auto flex gap-1">
          <Button size="sm" variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button size="sm" disabled={!trimmed} onClick={save}>
            Save
          </Button>
        </div>
      </div>
    </div>
  );
}
