// The top bar's search field and its drop-down. It sends no search request:
// meetings and tasks come from their stores, the brain is loaded once per
// top bar, on the first focus.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useNavigate } from "react-router";
import { Building2, Calendar, FileText, Search, SquareCheckBig, User } from "lucide-react";
import { capitalised } from "../core/lib/format";
import { useMeetingsStore } from "../shared/meetings/meetings-store";
import { useTasksStore } from "../tasks";
import { loadBrain } from "./data";
import { groupEntities } from "./grouping";
import type { BrainEntity } from "./records";
import { hitPath, searchHits, searchNeedle, type SearchHit } from "./search";

export function SearchHitIcon({ hit }: { hit: SearchHit }) {
  const Icon =
    hit.type === "meeting" ? Calendar : hit.type === "task" ? SquareCheckBig : hit.kind === "company" ? Building2 : hit.kind === "deal" ? FileText : User;
  return <Icon className="size-4 shrink-0 text-muted-foreground" aria-hidden />;
}

export function GlobalSearch() {
  const navigate = useNavigate();
  const meetings = useMeetingsStore((s) => s.meetings);
  const tasks = useTasksStore((s) => s.tasks);
  const [query, setQuery] = useState("");
  const [open, setOpen] = useState(false);
  const [entities, setEntities] = useState<BrainEntity[] | null>(null);
  const [loadingBrain, setLoadingBrain] = useState(false);
  // Read before React re-renders: a second focus while the load runs starts none.
  const brainAsked = useRef(false);
  const mounted = useRef(true);
  const root = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [open]);

  const grouped = useMemo(() => groupEntities(entities ?? []), [entities]);
  const hits = useMemo(() => searchHits(query, { meetings, tasks, entities: grouped }), [query, meetings, tasks, grouped]);

  const onFocus = () => {
    if (useMeetingsStore.getState().meetings.length === 0) void useMeetingsStore.getState().loadMeetings();
    if (useTasksStore.getState().tasks.length === 0) void useTasksStore.getState().load();
    if (!brainAsked.current) {
      brainAsked.current = true;
      setLoadingBrain(true);
      loadBrain()
        .then(
          (snapshot) => mounted.current && setEntities(snapshot.entities),
          () => mounted.current && setEntities([]),
        )
        .finally(() => mounted.current && setLoadingBrain(false));
    }
    if (searchNeedle(query) !== "") setOpen(true);
  };

  const choose = (hit: SearchHit) => {
    setOpen(false);
    setQuery("");
    navigate(hitPath(hit));
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Escape") {
      // A search field's own Escape would also empty the query.
      event.preventDefault();
      setOpen(false);
      field.current?.blur();
    } else if (event.key === "Enter" && hits[0]) {
      event.preventDefault();
      choose(hits[0]);
    }
  };

  const shown = open && searchNeedle(query) !== "";
  return (
    <div ref={root} data-tour="topbar-search" className="relative hidden w-36 md:block lg:w-44 xl:w-64">
      <Search className="pointer-events-none absolute left-3 top-1/2 size-4 -translate-y-1/2 text-muted-foreground" aria-hidden />
      <input
        ref={field}
        type="search"
        aria-label="Search"
        placeholder="Search meetings, tasks, people…"
        value={query}
        onChange={(e) => {
          setQuery(e.target.value);
          setOpen(true);
        }}
        onFocus={onFocus}
        onKeyDown={onKeyDown}
        className="h-9 w-full rounded-lg border border-input bg-secondary/50 pl-9 pr-3 text-sm placeholder:text-muted-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
      />
      {shown && (
        <div
          role="listbox"
          aria-label="Search results"
          className="absolute left-0 right-0 top-full z-50 mt-1 max-h-96 overflow-y-auto rounded-lg border border-border bg-popover p-1 text-popover-foreground shadow-lg"
        >
          {hits.length === 0 ? (
            <div className="px-3 py-2 text-sm text-muted-foreground">{loadingBrain ? "Searching…" : `No matches for “${query.trim()}”.`}</div>
          ) : (
            hits.map((hit) => (
              <button
                key={`${hit.type}:${hit.id}`}
                type="button"
                role="option"
                aria-selected={false}
                data-hit={hit.type}
                className="flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm hover:bg-secondary"
                onClick={() => choose(hit)}
              >
                <SearchHitIcon hit={hit} />
                <span className="min-w-0 flex-1">
                  <span className="block truncate">{hit.label}</span>
                  {hit.sub && <span className="block truncate text-xs text-muted-foreground">{capitalised(hit.sub)}</span>}
                </span>
                <span className="shrink-0 text-[10px] uppercase tracking-wide text-muted-foreground">{hit.type === "entity" ? hit.kind : hit.type}</span>
              </button>
            ))
          )}
        </div>
      )}
    </div>
  );
}
