// An entity list's rows as the backend pages them: the unsearched list and,
// while a search is typed, the backend's matches, each read a page at a time
// as "Show more" asks. A heavy user's brain holds far more than one read.
import { useCallback, useEffect, useRef, useState } from "react";
import { useLatestLoad } from "../core/lib/latest-load";
import { toast } from "../core/toast/store";
import { loadEntityPage, loadSuppressions } from "./data";
import type { BrainEntity } from "./records";
import { useBrainVersionStore } from "./version-store";

export interface EntityRead {
  entities: BrainEntity[];
  /** Every entity the read's search keeps, however many were read. */
  matched: number;
}

export interface EntityPages {
  /** The unsearched list so far; null until its first read lands. */
  all: EntityRead | null;
  /** The backend's matches of `search` so far; null while none arrived for it. */
  found: (EntityRead & { search: string }) | null;
  /** The kind's entries, from the backend. */
  entries: number;
  suppressed: ReadonlySet<string>;
  loading: boolean;
  loadingMore: boolean;
  showMore(): void;
}

const NONE: ReadonlySet<string> = new Set();

function failed(error: unknown) {
  // A program fault says what it is; a refusal of the backend gets the plain title.
  toast.error(error instanceof Error && error.message ? error.message : "Couldn't load the brain");
}

/** A page read again shows rows that moved in between once. */
function joined(read: EntityRead, more: EntityRead): EntityRead {
  const ids = new Set(read.entities.map((e) => e.id));
  return { entities: [...read.entities, ...more.entities.filter((e) => !ids.has(e.id))], matched: more.matched };
}

export function useEntityPages(kind: string, search: string): EntityPages {
  const version = useBrainVersionStore((s) => s.version);
  const [all, setAll] = useState<EntityRead | null>(null);
  const [entries, setEntries] = useState(0);
  const [suppressed, setSuppressed] = useState(NONE);
  const [found, setFound] = useState<EntityPages["found"]>(null);
  const [loading, setLoading] = useState(true);
  const [loadingMore, setLoadingMore] = useState(false);
  const firstLoads = useLatestLoad();
  const searches = useLatestLoad();
  const needle = search.trim();
  const latest = useRef({ all, found, needle });
  latest.current = { all, found, needle };

  // The unsearched list, when the list opens and on every change of the brain.
  useEffect(() => {
    const current = firstLoads.start();
    setLoading(true);
    Promise.all([loadEntityPage(kind, "", 0), loadSuppressions()]).then(
      ([page, pairs]) => {
        if (!current()) return;
        setAll({ entities: page.entities, matched: page.matched });
        setEntries(page.entries);
        setSuppressed(pairs);
        setLoading(false);
      },
      (error: unknown) => {
        if (!current()) return;
        failed(error);
        setLoading(false);
      },
    );
  }, [kind, version, firstLoads]);

  // The backend's matches of each search typed; a newer one drops the older's answer.
  useEffect(() => {
    const current = searches.start();
    if (needle === "") return setFound(null);
    loadEntityPage(kind, needle, 0).then(
      (page) => current() && setFound({ search: needle, entities: page.entities, matched: page.matched }),
      (error: unknown) => current() && failed(error),
    );
  }, [kind, needle, version, searches]);

  const showMore = useCallback(() => {
    const { all: shown, found: matches, needle: asked } = latest.current;
    const read = asked === "" ? shown : matches?.search === asked ? matches : null;
    if (!read) return;
    const current = asked === "" ? firstLoads.start() : searches.start();
    setLoadingMore(true);
    loadEntityPage(kind, asked, read.entities.length).then(
      (page) => {
        setLoadingMore(false);
        if (!current()) return;
        if (asked === "") setAll((before) => before && joined(before, page));
        else setFound((before) => before && { ...joined(before, page), search: asked });
      },
      (error: unknown) => {
        setLoadingMore(false);
        if (current()) failed(error);
      },
    );
  }, [kind, firstLoads, searches]);

  return { all, found: found?.search === needle ? found : null, entries, suppressed, loading, loadingMore, showMore };
}
