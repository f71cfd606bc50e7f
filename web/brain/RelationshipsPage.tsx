// The people and companies the brain extracted, and the accounts the user
// tracks: one tab each, each list reading its own kind a page at a time.
import { memo, useCallback, useDeferredValue, useEffect, useMemo, useState } from "react";
import { useNavigate, useSearchParams } from "react-router";
import { BrainCircuit, Building2, Check, ChevronDown, ChevronRight, GitMerge, Loader2, Search, Trash2 } from "lucide-react";
import {
  Badge,
  Button,
  Card,
  CardContent,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogHeader,
  DialogTitle,
  EmptyState,
  Input,
  Tabs,
  TabsContent,
  TabsList,
  TabsTrigger,
} from "../core/ui";
import { useListWindow, windowRowProps } from "../core/ui/virtual-rows";
import { slicesAfterPaint } from "../core/lib/after-paint";
import { cn } from "../core/lib/cn";
import { toast } from "../core/toast/store";
import { isOpenQuestion, useAccountsStore } from "./accounts-store";
import { AccountPanel } from "./Accounts";
import { deleteEntities } from "./data";
import { useEntityPages } from "./entity-pages";
import { PossibleDuplicatesPanel } from "./Duplicates";
import { entityPath } from "./EntityLink";
import { clusterEntitiesInSlices, groupEntities } from "./grouping";
import { counted, EntityAvatar, failureMessage } from "./Parts";
import type { GroupedEntity } from "./records";
import { useBrainVersionStore } from "./version-store";
import { ShowMore } from "../shared/lists/ShowMore";

const hint = (what: string) =>
  `As you record meetings, Pendro extracts the ${what} it hears — with the facts it learns and a link to every meeting they came up in. They'll show up here automatically.`;

export function RelationshipsPage() {
  const [params, setParams] = useSearchParams();
  const tab = params.get("tab") === "accounts" ? "accounts" : "people";
  const choose = (value: string) => {
    const next = new URLSearchParams(params);
    if (value === "accounts") next.set("tab", "accounts");
    else next.delete("tab");
    setParams(next, { replace: true });
  };
  return (
    <div className="mx-auto flex w-full max-w-5xl flex-col gap-4 p-6" data-page="Relationships">
      <p className="text-sm text-muted-foreground">The people you meet with and the accounts you track — built from your meetings, documents, and email.</p>
      <Tabs value={tab} onValueChange={choose}>
        <TabsList>
          <TabsTrigger value="people">People</TabsTrigger>
          <TabsTrigger value="accounts">Accounts</TabsTrigger>
        </TabsList>
        <TabsContent value="people">
          <EntityList kind="person" searchPlaceholder="Search people by name…" emptyTitle="No people yet" emptyHint={hint("people")} />
        </TabsContent>
        <TabsContent value="accounts">
          <AccountsTab />
        </TabsContent>
      </Tabs>
    </div>
  );
}

export function AccountsTab() {
  const accounts = useAccountsStore((s) => s.accounts);
  const [chosen, setChosen] = useState<string | null>(null);
  useEffect(() => {
    void useAccountsStore.getState().load();
  }, []);
  const selected = accounts.find((a) => a.id === chosen) ?? accounts[0];

  return (
    <div className="flex flex-col gap-6">
      <EntityList kind="company" searchPlaceholder="Search companies by name…" emptyTitle="No companies yet" emptyHint={hint("companies")} />
      {selected ? (
        <section className="flex flex-col gap-3" data-testid="tracked-accounts">
          <div>
            <h2 className="text-base font-semibold">Accounts you're tracking</h2>
            <p className="text-sm text-muted-foreground">
              Customer context that accretes durable facts + open questions across meetings and documents, and surfaces in the next meeting you tag with the
              account.
            </p>
          </div>
          <div className="flex items-start gap-4">
            <ul className="flex w-56 shrink-0 flex-col gap-1">
              {accounts.map((account) => {
                const open = (Array.isArray(account.open_questions) ? account.open_questions : []).filter(isOpenQuestion).length;
                return (
                  <li key={account.id}>
                    <button
                      type="button"
                      aria-current={account.id === selected.id}
                      onClick={() => setChosen(account.id)}
                      className={cn(
                        "flex w-full items-center gap-2 rounded-lg px-3 py-2 text-left text-sm hover:bg-secondary",
                        account.id === selected.id && "bg-pendro-surface-2 text-foreground",
                      )}
                    >
                      <Building2 className="size-4 shrink-0 text-muted-foreground" aria-hidden />
                      <span className="min-w-0 flex-1 truncate">{account.name}</span>
                      {open > 0 && <Badge variant="outline">{open}</Badge>}
                    </button>
                  </li>
                );
              })}
            </ul>
            <AccountPanel key={selected.id} accountId={selected.id} />
          </div>
        </section>
      ) : (
        <p className="text-sm text-muted-foreground">
          Want to track a customer account with its own notes, durable facts, and carry-forward open questions? Tag a meeting or document with an account name
          (in a meeting → “Add account context”) and it'll appear here.
        </p>
      )}
    </div>
  );
}

interface EntityListProps {
  kind: string;
  searchPlaceholder: string;
  emptyTitle: string;
  emptyHint: string;
}

const NOUNS: Record<string, [string, string]> = { person: ["person", "people"], company: ["company", "companies"] };
const ENTITY_NOUN: [string, string] = ["entity", "entities"];
const nounOf = (kind: string, n: number) => {
  const [one, many] = NOUNS[kind] ?? ENTITY_NOUN;
  return n === 1 ? one : many;
};

function matchesQuery(entity: GroupedEntity, query: string): boolean {
  return [entity.name, ...entity.aliases, ...entity.memberNames].some((name) => name.toLowerCase().includes(query));
}

const NO_CLUSTERS: GroupedEntity[][] = [];

/** How long one slice of clustering may hold the main thread: input and frames get in between. */
const CLUSTER_SLICE_MS = 8;

/**
 * Clustering compares every pair of entries: it runs once the rows are on screen, in slices, and the banner
 * follows. Until it has run for these entries there is no banner, never one counted from older entries.
 */
function useClustersAfterPaint(entries: GroupedEntity[], suppressed: ReadonlySet<string>): GroupedEntity[][] {
  const [done, setDone] = useState<{ entries: GroupedEntity[]; suppressed: ReadonlySet<string>; clusters: GroupedEntity[][] } | null>(null);
  useEffect(() => {
    const steps = clusterEntitiesInSlices(entries, suppressed, CLUSTER_SLICE_MS);
    return slicesAfterPaint(() => {
      const step = steps.next();
      if (!step.done) return false;
      setDone({ entries, suppressed, clusters: step.value });
      return true;
    });
  }, [entries, suppressed]);
  return done && done.entries === entries && done.suppressed === suppressed ? done.clusters : NO_CLUSTERS;
}

/** A row's height before it is measured. */
const ROW_PX = 56;
const rowEstimate = () => ROW_PX;

export function EntityList({ kind, searchPlaceholder, emptyTitle, emptyHint }: EntityListProps) {
  const navigate = useNavigate();
  const bump = useBrainVersionStore((s) => s.bump);
  const [query, setQuery] = useState("");
  // A keystroke paints the field first; the list, its reads and its filtering follow it.
  const listed = useDeferredValue(query);
  const pages = useEntityPages(kind, listed);
  const { all, found, suppressed } = pages;
  const [duplicatesOpen, setDuplicatesOpen] = useState(false);
  const [selecting, setSelecting] = useState(false);
  const [selection, setSelection] = useState<ReadonlySet<string>>(new Set());
  const [dialogOpen, setDialogOpen] = useState(false);
  const [blockEmails, setBlockEmails] = useState(true);
  const [deleting, setDeleting] = useState(false);

  const entries = useMemo(() => groupEntities(all.rows), [all.rows]);
  const foundRows = found?.rows ?? null;
  const matches = useMemo(() => (foundRows ? groupEntities(foundRows) : null), [foundRows]);
  const clusters = useClustersAfterPaint(entries, suppressed);
  const needle = listed.trim().toLowerCase();
  // Until the backend's matches arrive, what is loaded is filtered here.
  const shown = useMemo(() => matches ?? (needle === "" ? entries : entries.filter((e) => matchesQuery(e, needle))), [matches, entries, needle]);
  const read = needle === "" ? all : found;
  const more = read?.more ?? false;
  const rowKey = useCallback((index: number) => shown[index]!.id, [shown]);
  const view = useListWindow<HTMLDivElement>(shown.length, { estimateSize: rowEstimate, getItemKey: rowKey });
  // One for every row: a keystroke's frame redraws the field, not the rows in view.
  const pick = useCallback(
    (id: string) => {
      if (!selecting) {
        navigate(entityPath(id));
        return;
      }
      setSelection((s) => {
        const next = new Set(s);
        if (next.has(id)) next.delete(id);
        else next.add(id);
        return next;
      });
    },
    [selecting, navigate],
  );

  if (all.loading)
    return (
      <div className="flex justify-center py-10">
        <Loader2 className="size-6 animate-spin text-muted-foreground" aria-label="Loading" />
      </div>
    );
  if (all.total === 0) return <EmptyState icon={<BrainCircuit className="size-5" aria-hidden />} title={emptyTitle} description={emptyHint} />;

  const k = selection.size;
  const allShownSelected = shown.length > 0 && shown.every((e) => selection.has(e.id));
  const selectShown = () =>
    setSelection((s) => {
      const next = new Set(s);
      for (const e of shown) {
        if (allShownSelected) next.delete(e.id);
        else next.add(e.id);
      }
      return next;
    });
  const stopSelecting = () => {
    setSelecting(false);
    setSelection(new Set());
  };

  const runDelete = async () => {
    if (selection.size === 0) return;
    setDeleting(true);
    // Every entity of each chosen entry: a group's other variants would otherwise come back at the reload.
    const byId = new Map([...entries, ...(matches ?? [])].map((e) => [e.id, e]));
    const ids = [...new Set([...selection].flatMap((id) => byId.get(id)?.memberIds ?? [id]))];
    try {
      const { blocked } = await deleteEntities(ids, blockEmails);
      // The user counts what they picked, not the spellings grouped under each pick.
      const title = `Deleted ${counted(selection.size, "entry", "entries")}`;
      if (blockEmails && blocked > 0) toast.success(title, `Pendro won't record from ${counted(blocked, "email")} again.`);
      else toast.success(title);
      setDialogOpen(false);
      stopSelecting();
      bump();
    } catch (error) {
      toast.error("Couldn't delete", failureMessage(error, "Unknown error"));
    } finally {
      setDeleting(false);
    }
  };

  return (
    <div className="flex flex-col gap-3" data-testid={`entity-list-${kind}`}>
      {clusters.length > 0 && (
        <>
          <button
            type="button"
            onClick={() => setDuplicatesOpen((open) => !open)}
            className="flex w-full items-center gap-2 rounded-lg border border-amber-500/30 bg-amber-500/10 px-4 py-2.5 text-left text-sm text-amber-300 hover:bg-amber-500/15"
          >
            <GitMerge className="size-4" aria-hidden />
            <span className="flex-1">
              {clusters.length} possible duplicate{clusters.length === 1 ? "" : "s"}
              {/* Clustered from what is loaded: while more is to be read, the count says so. */}
              {all.more && ` among the ${entries.length} loaded`} — {duplicatesOpen ? "hide" : "review & merge"}
            </span>
            <ChevronDown className={cn("size-4 transition-transform", duplicatesOpen && "rotate-180")} aria-hidden />
          </button>
          {duplicatesOpen && <PossibleDuplicatesPanel clusters={clusters} onMerged={bump} />}
        </>
      )}

      <div className="flex items-center justify-between gap-2">
        <span className="text-sm text-muted-foreground" data-testid="entity-count">
          {selecting ? `${k} selected` : `${pages.entries} ${nounOf(kind, pages.entries)}`}
        </span>
        {selecting ? (
          <div className="flex items-center gap-2">
            <Button size="sm" variant="outline" onClick={selectShown}>
              {allShownSelected ? "Clear" : "Select all"}
            </Button>
            <Button size="sm" variant="destructive" disabled={k === 0} onClick={() => setDialogOpen(true)}>
              <Trash2 aria-hidden /> {k > 0 ? `Delete ${k}` : "Delete"}
            </Button>
            <Button size="sm" variant="ghost" onClick={stopSelecting}>
              Cancel
            </Button>
          </div>
        ) : (
          <Button size="sm" variant="outline" onClick={() => setSelecting(true)}>
            Select
          </Button>
        )}
      </div>

      {pages.entries > 5 && (
        <div className="relative">
          <Search className="pointer-events-none absolute left-3 top-1/2 size-4 -translate-y-1/2 text-muted-foreground" aria-hidden />
          <Input
            className="pl-9"
            aria-label={`Search ${(NOUNS[kind] ?? ENTITY_NOUN)[1]}`}
            placeholder={searchPlaceholder}
            value={query}
            onChange={(e) => setQuery(e.target.value)}
          />
        </div>
      )}

      {shown.length === 0 && !more ? (
        <Card>
          <CardContent className="py-8 text-center text-sm text-muted-foreground">No matches for “{listed}”.</CardContent>
        </Card>
      ) : (
        <Card>
          {/* Only the rows in view are drawn: a heavy user's thousands of entries stay a frame or two. */}
          <CardContent className="p-1.5">
            <div ref={view.listRef} style={view.listStyle}>
              {view.rows.map((at) => {
                const entity = shown[at.index]!;
                return (
                  <div key={at.key} {...windowRowProps(at)}>
                    <ListedEntity entity={entity} selectable={selecting} selected={selection.has(entity.id)} onPick={pick} />
                  </div>
                );
              })}
            </div>
          </CardContent>
        </Card>
      )}
      <ShowMore
        more={more}
        reading={read?.loadingMore ?? false}
        shown={read?.rows.length ?? 0}
        entries={shown.length}
        noun={NOUNS[kind] ?? ENTITY_NOUN}
        onMore={() => void read?.loadMore()}
      />

      <Dialog open={dialogOpen} onOpenChange={(open) => !deleting && setDialogOpen(open)}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>
              Delete {k} {nounOf(kind, k)}?
            </DialogTitle>
            <DialogDescription>
              This permanently removes {k === 1 ? "this entry" : "these entries"} and everything Pendro learned about them (facts, relationships, and
              meeting/email links) from your brain. It can't be undone.
            </DialogDescription>
          </DialogHeader>
          <label className="flex items-start gap-2 text-sm">
            <input type="checkbox" className="mt-1" checked={blockEmails} disabled={deleting} onChange={(e) => setBlockEmails(e.target.checked)} />
            <span>
              Stop recording from their email
              <span className="block text-xs text-muted-foreground">
                Pendro won't re-add {k === 1 ? "this person" : "these people"} from future email — so they stay gone after you clean up.
              </span>
            </span>
          </label>
          <div className="flex justify-end gap-2">
            <Button variant="outline" disabled={deleting} onClick={() => setDialogOpen(false)}>
              Cancel
            </Button>
            <Button variant="destructive" disabled={deleting} onClick={() => void runDelete()}>
              {deleting ? (
                <>
                  <Loader2 className="animate-spin" aria-hidden /> Deleting…
                </>
              ) : (
                `Delete ${k}`
              )}
            </Button>
          </div>
        </DialogContent>
      </Dialog>
    </div>
  );
}

const ListedEntity = memo(function ListedEntity({ entity, selectable, selected, onPick }: Omit<EntityRowProps, "onClick"> & { onPick(id: string): void }) {
  return <EntityRow entity={entity} selectable={selectable} selected={selected} onClick={() => onPick(entity.id)} />;
});

interface EntityRowProps {
  entity: GroupedEntity;
  onClick(): void;
  selectable: boolean;
  selected: boolean;
}

export function EntityRow({ entity, onClick, selectable, selected }: EntityRowProps) {
  const details = [
    entity.sources.length > 0 ? counted(entity.sources.length, "meeting") : "",
    entity.facts.length > 0 ? counted(entity.facts.length, "fact") : "",
    entity.aliases.length > 0 ? `aka ${entity.aliases.slice(0, 2).join(", ")}` : "",
  ].filter((d) => d !== "");
  return (
    <button
      type="button"
      data-testid="entity-row"
      aria-pressed={selectable ? selected : undefined}
      onClick={onClick}
      className={cn("flex w-full items-center gap-3 rounded-lg px-3 py-2.5 text-left hover:bg-secondary", selectable && selected && "bg-primary/10")}
    >
      {selectable && (
        <span
          aria-hidden
          data-checked={selected}
          className={cn(
            "flex size-4 shrink-0 items-center justify-center rounded border border-border",
            selected && "border-primary bg-primary text-primary-foreground",
          )}
        >
          {selected && <Check className="size-3" />}
        </span>
      )}
      <EntityAvatar name={entity.name} kind={entity.kind} />
      <span className="min-w-0 flex-1">
        <span className="block truncate text-sm font-medium" data-testid="entity-name">
          {entity.name}
        </span>
        {details.length > 0 && <span className="block truncate text-xs text-muted-foreground">{details.join(" · ")}</span>}
      </span>
      {!selectable && <ChevronRight className="size-4 shrink-0 text-muted-foreground" aria-hidden />}
    </button>
  );
}
