// An entity list's rows as the backend pages them: the unsearched list and,
// while a search is typed, the backend's matches, each read a page at a time
// as "Show more" asks. A heavy user's brain holds far more than one read.
import { useCallback, useState } from "react";
import { toast } from "../core/toast/store";
import { usePagedRows, type PagedRows, type RowsPage } from "../shared/lists/paged-rows";
import { loadEntityPage, loadSuppressions } from "./data";
import type { BrainEntity } from "./records";
import { useBrainVersionStore } from "./version-store";

export interface EntityPages {
  /** The unsearched list so far. */
  all: PagedRows<BrainEntity>;
  /** The backend's matches of the search typed now; null while there is none or its first read is under way. */
  found: PagedRows<BrainEntity> | null;
  /** The kind's entries, from the backend. */
  entries: number;
  suppressed: ReadonlySet<string>;
}

const NONE: ReadonlySet<string> = new Set();
const NO_ROWS: RowsPage<BrainEntity> = { rows: [], total: 0, error: null };

// A program fault says what it is; a refusal of the backend gets the plain title.
const failure = (error: unknown) => (error instanceof Error && error.message ? error.message : "Couldn't load the brain");
const onError = (message: string) => toast.error(message);

export function useEntityPages(kind: string, search: string): EntityPages {
  const version = useBrainVersionStore((s) => s.version);
  const [entries, setEntries] = useState(0);
  const [suppressed, setSuppressed] = useState(NONE);
  const needle = search.trim();

  // A new read (another kind, a change of the brain) starts again from the first page.
  const readAll = useCallback(
    async (offset: number): Promise<RowsPage<BrainEntity>> => {
      try {
        const [page, pairs] = await Promise.all([loadEntityPage(kind, "", offset), offset === 0 ? loadSuppressions() : null]);
        if (offset === 0) {
          setEntries(page.entries);
          setSuppressed(pairs!);
        }
        return { rows: page.entities, total: page.matched, error: null };
      } catch (error) {
        return { rows: [], total: 0, error: failure(error) };
      }
    },
    // The version is what a change of the brain reads again for.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a new version must make a new reader, so the pages read again
    [kind, version],
  );
  const readFound = useCallback(
    async (offset: number): Promise<RowsPage<BrainEntity>> => {
      if (needle === "") return NO_ROWS;
      try {
        const page = await loadEntityPage(kind, needle, offset);
        return { rows: page.entities, total: page.matched, error: null };
      } catch (error) {
        return { rows: [], total: 0, error: failure(error) };
      }
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a new version must make a new reader, so the pages read again
    [kind, needle, version],
  );
  const all = usePagedRows(readAll, { onError });
  const found = usePagedRows(readFound, { onError });

  return { all, found: needle === "" || found.loading ? null : found, entries, suppressed };
}
