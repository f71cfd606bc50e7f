// Accounts on screen: an account's panel with what the brain knows of it, and
// the live page's control that tags a meeting with an account.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { Brain, Building2, Check, Loader2, Network, Trash2, X } from "lucide-react";
import { Badge, Button, Card, CardContent, CardDescription, CardHeader, CardTitle, Input, Separator } from "../core/ui";
import { useLatestLoad } from "../core/lib/latest-load";
import { toast } from "../core/toast/store";
import { isOpenQuestion, useAccountsStore, type Account } from "./accounts-store";
import { loadAccountBrain } from "./data";
import { EntityLink } from "./EntityLink";
import { capitalised, Confidence, failureMessage, RelationshipLine } from "./Parts";
import type { AccountBrainData, AccountFact } from "./records";

const localDate = (value: string) => {
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? "" : date.toLocaleDateString();
};

/** A durable fact's value: a text as it is, anything else as its JSON text. */
const factValue = (value: unknown) => (typeof value === "string" ? value : JSON.stringify(value));

export function AccountPanel({ accountId }: { accountId: string }) {
  const account = useAccountsStore((s) => s.accounts.find((a) => a.id === accountId));
  if (!account) return null;
  return (
    <div className="flex min-w-0 flex-1 flex-col gap-4" data-testid="account-panel">
      <AccountHeader account={account} />
      <AccountBrain accountId={account.id} />
      <DurableFacts account={account} />
      <OpenQuestions account={account} />
      <AccountNotes account={account} />
    </div>
  );
}

function AccountHeader({ account }: { account: Account }) {
  const remove = async () => {
    if (!window.confirm(`Delete ${account.name}? Linked meetings and documents will be untagged.`)) return;
    if (await useAccountsStore.getState().remove(account.id)) toast.success("Account deleted");
  };
  return (
    <Card>
      <CardContent className="flex items-center gap-3 pt-5">
        <div className="flex size-10 shrink-0 items-center justify-center rounded-lg bg-pendro-surface-2 text-muted-foreground">
          <Building2 className="size-5" aria-hidden />
        </div>
        <div className="min-w-0 flex-1">
          <h2 className="truncate text-lg font-semibold">{account.name}</h2>
          <p className="text-xs text-muted-foreground">
            Created {localDate(account.created_at)} · Updated {localDate(account.updated_at)}
          </p>
        </div>
        <Button variant="ghost" size="icon" title="Delete account" aria-label="Delete account" onClick={() => void remove()}>
          <Trash2 aria-hidden />
        </Button>
      </CardContent>
    </Card>
  );
}

/** Facts grouped by their entity's name and kind, in the order of each group's first (most confident) fact. */
function factGroups(facts: readonly AccountFact[]): AccountFact[][] {
  const groups = new Map<string, AccountFact[]>();
  for (const fact of facts) {
    const key = JSON.stringify([fact.entity, fact.entity_kind]);
    const group = groups.get(key);
    if (group) group.push(fact);
    else groups.set(key, [fact]);
  }
  return [...groups.values()];
}

export function AccountBrain({ accountId }: { accountId: string }) {
  const loads = useLatestLoad();
  const [loading, setLoading] = useState(true);
  const [data, setData] = useState<AccountBrainData | null>(null);

  useEffect(() => {
    const current = loads.start();
    setLoading(true);
    loadAccountBrain(accountId).then(
      (found) => {
        if (!current()) return;
        setData(found);
        setLoading(false);
      },
      () => {
        if (!current()) return;
        setData(null);
        setLoading(false);
      },
    );
  }, [accountId, loads]);

  const groups = useMemo(() => factGroups(data?.facts ?? []), [data]);
  return (
    <Card data-testid="account-brain">
      <CardHeader>
        <CardTitle className="flex items-center gap-2">
          <Brain className="size-4" aria-hidden /> What Pendro knows
        </CardTitle>
        <CardDescription>
          Typed facts extracted across this account's meetings, each with a confidence score — the brain's structured knowledge.
        </CardDescription>
      </CardHeader>
      <CardContent>
        {loading ? (
          <div className="flex justify-center py-4">
            <Loader2 className="size-5 animate-spin text-muted-foreground" aria-label="Loading" />
          </div>
        ) : groups.length === 0 ? (
          <p className="text-sm text-muted-foreground">
            Nothing yet. As you record meetings tagged to this account, Pendro extracts people, deals, and durable facts here automatically.
          </p>
        ) : (
          <div className="flex flex-col gap-4">
            {groups.map((facts) => {
              const first = facts[0]!;
              return (
                <div key={first.id} data-testid="account-fact-group" className="flex flex-col gap-1.5">
                  <div className="flex items-center gap-2 text-sm">
                    <EntityLink id={first.entity_id} name={first.entity} />
                    <Badge variant="outline">{capitalised(first.entity_kind)}</Badge>
                  </div>
                  <ul className="flex flex-col gap-1 pl-1">
                    {facts.map((fact) => (
                      <li key={fact.id} className="flex items-baseline justify-between gap-3 text-sm">
                        <span>{fact.claim}</span>
                        <Confidence value={fact.confidence} />
                      </li>
                    ))}
                  </ul>
                </div>
              );
            })}
            {data!.relationships.length > 0 && (
              <>
                <Separator />
                <div className="flex flex-col gap-1.5">
                  <h4 className="flex items-center gap-2 text-sm font-semibold">
                    <Network className="size-4" aria-hidden /> Relationships
                  </h4>
                  <ul className="flex flex-col gap-1">
                    {data!.relationships.map((r, i) => (
                      <RelationshipLine key={i} relationship={r} testId="account-relationship" />
                    ))}
                  </ul>
                </div>
              </>
            )}
          </div>
        )}
      </CardContent>
    </Card>
  );
}

function DurableFacts({ account }: { account: Account }) {
  const facts =
    account.durable_facts && typeof account.durable_facts === "object" && !Array.isArray(account.durable_facts) ? Object.entries(account.durable_facts) : [];
  return (
    <Card>
      <CardHeader>
        <CardTitle>Durable facts</CardTitle>
        <CardDescription>Extracted by Pendro from prior meetings and documents linked to this account. AI-managed.</CardDescription>
      </CardHeader>
      <CardContent>
        {facts.length === 0 ? (
          <p className="text-sm text-muted-foreground">
            Nothing extracted yet. Run a meeting or upload a document with this account tagged and facts will land here.
          </p>
        ) : (
          <dl className="flex flex-col gap-2">
            {facts.map(([key, value]) => (
              <div key={key}>
                <dt className="text-[11px] font-medium uppercase tracking-wide text-muted-foreground">{key}</dt>
                <dd className="text-sm">{factValue(value)}</dd>
              </div>
            ))}
          </dl>
        )}
      </CardContent>
    </Card>
  );
}

function OpenQuestions({ account }: { account: Account }) {
  const open = (Array.isArray(account.open_questions) ? account.open_questions : []).filter(isOpenQuestion);
  return (
    <Card>
      <CardHeader>
        <CardTitle>Open questions</CardTitle>
        <CardDescription>
          Carry-forward questions from prior meetings/documents. Pendro surfaces these in the next meeting tagged with this account.
        </CardDescription>
      </CardHeader>
      <CardContent>
        {open.length === 0 ? (
          <p className="text-sm text-muted-foreground">No open questions. They'll appear here as Pendro extracts them from upcoming meetings or documents.</p>
        ) : (
          <ul className="flex flex-col gap-2">
            {open.map((q) => (
              <li key={q.id} className="flex items-center justify-between gap-3 text-sm" data-testid="open-question">
                <span>{q.question}</span>
                <Button size="sm" variant="outline" onClick={() => void useAccountsStore.getState().resolveQuestion(account.id, q.id)}>
                  Mark resolved
                </Button>
              </li>
            ))}
          </ul>
        )}
      </CardContent>
    </Card>
  );
}

function AccountNotes({ account }: { account: Account }) {
  const stored = account.notes ?? "";
  const [notes, setNotes] = useState(stored);
  useEffect(() => setNotes(stored), [stored]);
  const save = async () => {
    if (await useAccountsStore.getState().updateNotes(account.id, notes)) toast.success("Notes saved");
  };
  return (
    <Card>
      <CardHeader>
        <CardTitle>Your notes</CardTitle>
        <CardDescription>Anything you want to remember about this account that the AI shouldn't manage.</CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-2">
        <textarea
          aria-label="Your notes"
          spellCheck
          rows={5}
          className="w-full resize-y rounded-lg border border-input bg-transparent p-3 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring"
          placeholder="Notes the AI should treat as ground truth for this account…"
          value={notes}
          onChange={(e) => setNotes(e.target.value)}
        />
        <div className="flex justify-end">
          <Button size="sm" disabled={notes === stored} onClick={() => void save()}>
            Save notes
          </Button>
        </div>
      </CardContent>
    </Card>
  );
}

interface AccountTagPickerProps {
  /** The tagged account's id, or empty. */
  accountId: string | null | undefined;
  /** Receives the chosen account's id, or null to untag; may wait. */
  onChange(accountId: string | null): Promise<void> | void;
}

export function AccountTagPicker({ accountId, onChange }: AccountTagPickerProps) {
  const accounts = useAccountsStore((s) => s.accounts);
  const tagged = accountId ? accounts.find((a) => a.id === accountId) : undefined;
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);

  // The list comes from the accounts tab or a workspace switch; shown with an empty store, load it once, never again and again.
  const asked = useRef(false);
  useEffect(() => {
    if (asked.current) return;
    asked.current = true;
    const { accounts: held, isLoading } = useAccountsStore.getState();
    if (held.length === 0 && !isLoading) void useAccountsStore.getState().load();
  }, []);

  const query = text.trim().toLowerCase();
  const chips = (query === "" ? accounts : accounts.filter((a) => a.name.toLowerCase().includes(query))).slice(0, 5);

  const leave = () => {
    setEditing(false);
    setText("");
  };

  const pick = async (name: string) => {
    if (name.trim() === "") return leave();
    setBusy(true);
    try {
      const account = await useAccountsStore.getState().upsertByName(name);
      await onChange(account.id);
      leave();
    } catch (error) {
      toast.error("Couldn't tag account", failureMessage(error, "Unknown error"));
    } finally {
      setBusy(false);
    }
  };

  const untag = async () => {
    setBusy(true);
    try {
      await onChange(null);
    } finally {
      setBusy(false);
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      void pick(text);
    } else if (event.key === "Escape") leave();
  };

  if (editing)
    return (
      <div className="flex flex-col gap-1.5" data-testid="account-tag-picker" data-state="editing">
        <div className="flex items-center gap-1">
          <Input
            autoFocus
            className="h-8 w-52 text-xs"
            placeholder="Account or customer name…"
            value={text}
            disabled={busy}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={onKeyDown}
          />
          <Button size="sm" disabled={busy || text.trim() === ""} onClick={() => void pick(text)}>
            {busy ? <Loader2 className="animate-spin" aria-hidden /> : <Check aria-hidden />} Save
          </Button>
          <Button size="iconSm" variant="ghost" title="Cancel" aria-label="Cancel" disabled={busy} onClick={leave}>
            <X aria-hidden />
          </Button>
        </div>
        {chips.length > 0 && (
          <div className="flex flex-wrap gap-1">
            {chips.map((a) => (
              <button
                key={a.id}
                type="button"
                data-testid="account-chip"
                className="rounded-full border border-border px-2 py-0.5 text-[11px] text-muted-foreground hover:bg-secondary hover:text-foreground"
                onClick={() => void pick(a.name)}
              >
                {a.name}
              </button>
            ))}
          </div>
        )}
      </div>
    );

  if (tagged)
    return (
      <div className="flex items-center gap-1.5" data-testid="account-tag-picker" data-state="tagged">
        <span className="text-xs text-muted-foreground">Account</span>
        <Badge variant="outline" title={`Tagged: ${tagged.name}`}>
          <Building2 className="size-3" aria-hidden /> {tagged.name}
        </Badge>
        <Button size="sm" variant="ghost" disabled={busy} onClick={() => setEditing(true)}>
          Change
        </Button>
        <Button size="iconSm" variant="ghost" title="Remove account tag" aria-label="Remove account tag" disabled={busy} onClick={() => void untag()}>
          <X aria-hidden />
        </Button>
      </div>
    );

  return (
    <div data-testid="account-tag-picker" data-state="untagged">
      <Button size="sm" variant="ghost" onClick={() => setEditing(true)}>
        <Building2 aria-hidden /> Add account context
      </Button>
    </div>
  );
}
