// The user's own context: the business context, the confirmed facts, the
// dropped suggestions, and the review of what the backend suggested. Nothing
// changes on screen before the write: the screens follow the reloaded profile.
import { useEffect, useState, type KeyboardEvent } from "react";
import { useNavigate } from "react-router";
import { ArrowRight, Check, ChevronLeft, Loader2, Pencil, Sparkles, X } from "lucide-react";
import { useAuthStore } from "../core/auth/store";
import type { DismissedFact, PendingFact } from "../core/auth/profile";
import { useBackNavigation } from "../core/lib/back-navigation";
import { cn } from "../core/lib/cn";
import { errorMessage } from "../core/lib/errors";
import { toast } from "../core/toast/store";
import { Badge, Button, Card, CardContent, CardDescription, CardHeader, CardTitle, Input } from "../core/ui";
import {
  allowAgain,
  dismissAll,
  dropSuggestion,
  keepSuggestion,
  removeFact,
  saveBusinessContext,
  saveFact,
  type ContextColumns,
  type ContextWrite,
} from "./context-facts";
import { writeContext } from "./context-writer";

const nowIso = () => new Date().toISOString();
const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

/** Runs one edit; true when it landed, else its error toast. */
async function edit(change: (columns: ContextColumns) => ContextWrite | null, failTitle: string): Promise<boolean> {
  try {
    await writeContext(change);
    return true;
  } catch (error) {
    toast.error(failTitle, errorMessage(error));
    return false;
  }
}

const factKey = "font-mono text-xs uppercase tracking-wide text-muted-foreground";

export function YourContextPage() {
  return (
    <div className="mx-auto flex w-full max-w-3xl flex-col gap-6 p-6">
      <BusinessContextEditor />
    </div>
  );
}

export function BusinessContextEditor() {
  const pending = useAuthStore((s) => s.profile?.profileFactsPending.length ?? 0);
  return (
    <div className="flex flex-col gap-6">
      {pending > 0 && <PendingCallout count={pending} />}
      <BusinessContextCard />
      <ProfileFactsEditor />
      <DroppedSuggestions />
    </div>
  );
}

function PendingCallout({ count }: { count: number }) {
  const navigate = useNavigate();
  return (
    <Card className="border-primary/40 bg-primary/5" data-testid="pending-callout">
      <CardContent className="flex items-center gap-3 pt-5">
        <Sparkles className="size-5 shrink-0 text-primary" aria-hidden />
        <div className="min-w-0 flex-1">
          <div className="text-sm font-medium">
            {count} new {plural(count, "thing", "things")} Pendro picked up about you
          </div>
          <div className="text-xs text-muted-foreground">Edit before keeping if needed. Dropped suggestions won't be re-suggested.</div>
        </div>
        <Button size="sm" onClick={() => navigate("/profile-context/review")}>
          Review
          <ArrowRight aria-hidden />
        </Button>
      </CardContent>
    </Card>
  );
}

function BusinessContextCard() {
  const hasProfile = useAuthStore((s) => s.profile !== null);
  const stored = useAuthStore((s) => s.profile?.businessContext ?? null);
  const [text, setText] = useState(stored ?? "");
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    if (stored !== null) setText(stored);
  }, [stored]);

  const changed = text !== (stored ?? "");
  const save = async () => {
    if (!hasProfile || saving) return;
    setSaving(true);
    const write = saveBusinessContext(text);
    if (await edit(() => write, "Couldn't save business context")) {
      setText(write.business_context ?? "");
      toast.success("Saved", "Threaded into every AI prompt going forward.");
    }
    setSaving(false);
  };

  return (
    <Card>
      <CardHeader>
        <CardTitle className="flex items-center gap-2">
          <Sparkles className="size-4 text-primary" aria-hidden />
          Business context
        </CardTitle>
        <CardDescription>
          Tell Pendro about your business in your own words. We use this on every meeting summary, every set of suggested questions, and every live AI answer.
        </CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-3">
        <textarea
          aria-label="Business context"
          value={text}
          onChange={(e) => setText(e.target.value)}
          spellCheck
          placeholder="What do you sell, who do you sell to, what's your pitch, what objections come up most often, anything you'd want a new colleague to read on day one. The more concrete, the better."
          className="min-h-[220px] w-full resize-y rounded-lg border border-input bg-transparent p-3 text-sm placeholder:text-muted-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        />
        <div className="flex items-center gap-3">
          <span className="flex-1 text-xs text-muted-foreground" data-testid="context-length">
            {text.length} characters · saved as part of your profile, never shared with other users.
          </span>
          <Button size="sm" disabled={!changed || saving} onClick={() => void save()}>
            {saving && <Loader2 className="animate-spin" aria-hidden />}
            Save
          </Button>
        </div>
      </CardContent>
    </Card>
  );
}

export function ProfileFactsEditor() {
  const profile = useAuthStore((s) => s.profile);
  const [editing, setEditing] = useState<{ key: string; text: string } | null>(null);
  const [writing, setWriting] = useState<string | null>(null);
  if (!profile) return null;
  const facts = Object.entries(profile.profileFacts);

  const run = async (key: string, change: (columns: ContextColumns) => ContextWrite | null, failTitle: string) => {
    setWriting(key);
    const ok = await edit(change, failTitle);
    setWriting((w) => (w === key ? null : w));
    return ok;
  };
  const save = async () => {
    if (!editing || writing === editing.key) return;
    const { key, text } = editing;
    if (text.trim() === "") {
      toast.warning("Value can't be empty", "Edit it or remove the fact.");
      return;
    }
    if (await run(key, (c) => saveFact(c, key, text), "Couldn't save")) setEditing((e) => (e?.key === key ? null : e));
  };
  const remove = (key: string) => void run(key, (c) => removeFact(c, key, nowIso()), "Couldn't drop fact");
  const onKey = (event: KeyboardEvent) => {
    if (event.key === "Enter") void save();
    else if (event.key === "Escape") setEditing(null);
  };

  return (
    <Card>
      <CardHeader>
        <CardTitle>What Pendro knows about you</CardTitle>
        <CardDescription>
          Confirmed facts threaded into every AI prompt. Click any value to edit it. Removing a fact also stops the AI from re-suggesting it.
        </CardDescription>
      </CardHeader>
      <CardContent>
        {facts.length === 0 ? (
          <p className="text-sm text-muted-foreground">
            Nothing yet. Run a meeting or upload a document and Pendro will start suggesting facts here for you to confirm.
          </p>
        ) : (
          <ul className="flex flex-col divide-y divide-border">
            {facts.map(([key, value]) => {
              const busy = writing === key;
              const inEdit = editing?.key === key;
              return (
                <li key={key} className="flex items-center gap-3 py-2" data-fact={key}>
                  <span className={cn(factKey, "w-40 shrink-0 truncate")}>{key}</span>
                  {inEdit ? (
                    <Input
                      autoFocus
                      aria-label={`Value of ${key}`}
                      value={editing.text}
                      disabled={busy}
                      onChange={(e) => setEditing({ key, text: e.target.value })}
                      onKeyDown={onKey}
                      className="h-8 flex-1"
                    />
                  ) : (
                    <button
                      type="button"
                      title="Click to edit"
                      disabled={busy}
                      className="min-w-0 flex-1 truncate text-left text-sm"
                      onClick={() => setEditing({ key, text: value })}
                    >
                      {value}
                    </button>
                  )}
                  {inEdit ? (
                    <>
                      <Button
                        size="icon"
                        variant="ghost"
                        title="Save"
                        aria-label="Save"
                        disabled={busy || editing.text.trim() === ""}
                        onClick={() => void save()}
                      >
                        {busy ? <Loader2 className="animate-spin" aria-hidden /> : <Check aria-hidden />}
                      </Button>
                      <Button size="icon" variant="ghost" title="Cancel" aria-label="Cancel" disabled={busy} onClick={() => setEditing(null)}>
                        <X aria-hidden />
                      </Button>
                    </>
                  ) : (
                    <>
                      <Button size="icon" variant="ghost" title="Edit" aria-label="Edit" disabled={busy} onClick={() => setEditing({ key, text: value })}>
                        <Pencil aria-hidden />
                      </Button>
                      <Button
                        size="icon"
                        variant="ghost"
                        title="Remove (also stops re-suggestion)"
                        aria-label="Remove (also stops re-suggestion)"
                        disabled={busy}
                        onClick={() => remove(key)}
                      >
                        <X aria-hidden />
                      </Button>
                    </>
                  )}
                </li>
              );
            })}
          </ul>
        )}
      </CardContent>
    </Card>
  );
}

export function DroppedSuggestions() {
  const dismissed = useAuthStore((s) => s.profile?.profileFactsDismissed ?? null);
  const [open, setOpen] = useState(false);
  const [writing, setWriting] = useState<number | null>(null);
  if (!dismissed || dismissed.length === 0) return null;

  const allow = async (index: number, entry: DismissedFact) => {
    setWriting(index);
    await edit((c) => allowAgain(c, index, entry), "Couldn't allow");
    setWriting((w) => (w === index ? null : w));
  };

  return (
    <Card className="border-dashed" data-testid="dropped-suggestions">
      <button type="button" className="w-full text-left" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <CardHeader className="flex-row items-start gap-3">
          <div className="flex flex-1 flex-col gap-1.5">
            <CardTitle className="flex items-center gap-2">
              Dropped suggestions
              <Badge variant="outline">{dismissed.length}</Badge>
            </CardTitle>
            <CardDescription>Things you've removed. Pendro won't re-suggest these. Allow one back if your situation changes.</CardDescription>
          </div>
          <span className="text-xs text-muted-foreground">{open ? "Hide" : "Show"}</span>
        </CardHeader>
      </button>
      {open && (
        <CardContent>
          <ul className="flex flex-col divide-y divide-border">
            {dismissed.map((entry, index) => (
              <li key={index} className="flex items-center gap-3 py-2" data-dropped={index}>
                <span className={cn(factKey, "w-40 shrink-0 truncate")}>{entry.key}</span>
                <span className="min-w-0 flex-1 truncate text-sm text-muted-foreground line-through">{entry.value}</span>
                <Button size="sm" variant="outline" disabled={writing === index} onClick={() => void allow(index, entry)}>
                  Allow again
                </Button>
              </li>
            ))}
          </ul>
        </CardContent>
      )}
    </Card>
  );
}

const DISMISS_ALL = "\u0000all";

export function ProfileFactSuggestions() {
  const pending = useAuthStore((s) => s.profile?.profileFactsPending ?? null);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  if (!pending) return null;

  const run = async (id: string, change: (columns: ContextColumns) => ContextWrite | null, failTitle: string) => {
    setBusy(id);
    const ok = await edit(change, failTitle);
    setBusy((b) => (b === id ? null : b));
    return ok;
  };
  const apply = async (suggestion: PendingFact, edited?: string) => {
    if ((edited ?? suggestion.value).trim() === "") {
      toast.warning("Value can't be empty", "Edit it or drop the suggestion.");
      return;
    }
    if (await run(suggestion.id, (c) => keepSuggestion(c, suggestion.id, edited), "Couldn't keep fact")) setEditingId((e) => (e === suggestion.id ? null : e));
  };
  const drop = (suggestion: PendingFact) => void run(suggestion.id, (c) => dropSuggestion(c, suggestion.id, nowIso()), "Couldn't drop fact");
  const clearAll = () => {
    const shown = pending.map((p) => p.id);
    void run(DISMISS_ALL, (c) => dismissAll(c, shown, nowIso()), "Couldn't clear queue");
  };

  const n = pending.length;
  return (
    <div className="flex flex-col gap-4">
      <div className="flex items-start gap-3">
        <div className="flex-1">
          <h2 className="text-lg font-semibold">{n === 0 ? "Nothing to review" : `${n} ${plural(n, "suggestion", "suggestions")} to review`}</h2>
          <p className="text-sm text-muted-foreground">Edit before keeping if anything's slightly off. Dropped facts won't be re-suggested.</p>
        </div>
        {n > 0 && (
          <Button size="sm" variant="outline" disabled={busy === DISMISS_ALL} onClick={clearAll}>
            Dismiss all
          </Button>
        )}
      </div>
      <Card>
        <CardContent className="pt-5">
          {n === 0 ? (
            <p className="text-sm text-muted-foreground">
              Nothing to review right now. After your next meeting or document analysis, suggestions Pendro picks up will land here for you to keep or drop.
            </p>
          ) : (
            <ul className="flex flex-col divide-y divide-border">
              {pending.map((suggestion) => (
                <PendingFactRow
                  key={suggestion.id}
                  suggestion={suggestion}
                  busy={busy === suggestion.id}
                  editing={editingId === suggestion.id}
                  onEdit={() => setEditingId(suggestion.id)}
                  onCancelEdit={() => setEditingId((e) => (e === suggestion.id ? null : e))}
                  onApply={(edited) => void apply(suggestion, edited)}
                  onDrop={() => drop(suggestion)}
                />
              ))}
            </ul>
          )}
        </CardContent>
      </Card>
    </div>
  );
}

interface PendingFactRowProps {
  suggestion: PendingFact;
  busy: boolean;
  editing: boolean;
  onEdit(): void;
  onCancelEdit(): void;
  onApply(edited?: string): void;
  onDrop(): void;
}

export function PendingFactRow({ suggestion, busy, editing, onEdit, onCancelEdit, onApply, onDrop }: PendingFactRowProps) {
  const [text, setText] = useState(suggestion.value);
  const cancel = () => {
    setText(suggestion.value);
    onCancelEdit();
  };
  const onKey = (event: KeyboardEvent) => {
    if (event.key === "Enter") onApply(text);
    else if (event.key === "Escape") cancel();
  };
  const created = new Date(suggestion.created_at);
  const origin = `${suggestion.source_meeting_id ? " · from a meeting" : ""}${suggestion.source_doc_id ? " · from a document" : ""}`;
  return (
    <li className="flex items-start gap-3 py-3" data-suggestion={suggestion.id}>
      <Sparkles className="mt-0.5 size-4 shrink-0 text-primary" aria-hidden />
      <div className="flex min-w-0 flex-1 flex-col gap-1">
        <span className={factKey}>{suggestion.key}</span>
        {editing ? (
          <Input
            autoFocus
            aria-label={`Value of ${suggestion.key}`}
            value={text}
            disabled={busy}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={onKey}
            className="h-8"
          />
        ) : (
          <span className="text-sm">{suggestion.value}</span>
        )}
        <span className="text-xs text-muted-foreground">
          Suggested {Number.isNaN(created.getTime()) ? suggestion.created_at : created.toLocaleDateString()}
          {origin}
        </span>
      </div>
      <div className="flex shrink-0 items-center gap-1">
        {editing ? (
          <>
            <Button size="sm" disabled={busy || text.trim() === ""} onClick={() => onApply(text)}>
              {busy && <Loader2 className="animate-spin" aria-hidden />}
              Save & keep
            </Button>
            <Button size="icon" variant="ghost" title="Cancel" aria-label="Cancel" disabled={busy} onClick={cancel}>
              <X aria-hidden />
            </Button>
          </>
        ) : (
          <>
            <Button size="sm" title="Keep — adds to your profile" disabled={busy} onClick={() => onApply()}>
              {busy && <Loader2 className="animate-spin" aria-hidden />}
              Keep
            </Button>
            <Button size="sm" variant="ghost" title="Edit before keeping" disabled={busy} onClick={onEdit}>
              <Pencil aria-hidden />
              Edit
            </Button>
            <Button size="sm" variant="ghost" title="Drop — won't be re-suggested" disabled={busy} onClick={onDrop}>
              <X aria-hidden />
              Drop
            </Button>
          </>
        )}
      </div>
    </li>
  );
}

export function ContextReviewPage() {
  const back = useBackNavigation("/profile-context");
  return (
    <div className="mx-auto flex w-full max-w-3xl flex-col gap-4 p-6">
      <div>
        <Button variant="ghost" size="sm" onClick={back}>
          <ChevronLeft aria-hidden />
          Back
        </Button>
      </div>
      <ProfileFactSuggestions />
    </div>
  );
}
