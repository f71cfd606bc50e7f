// A list read from the backend a page at a time, newest first: the first page
// whenever what is asked changes (a filter, a search), the next ones as the
// list asks for them. The total is the backend's, so the page knows what is
// still out of reach.
import { useCallback, useEffect, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { useLatestLoad } from "../../core/lib/latest-load";

export interface RowsPage<T> {
  rows: T[];
  /** Every row the read's filter matches, however many were read. */
  total: number;
  error: string | null;
}

/** A read of the rows from `offset`; a new function (a changed filter) reads again from the first row. */
export type PageRead<T> = (offset: number) => Promise<RowsPage<T>>;

export interface PagedRows<T> {
  rows: T[];
  setRows: Dispatch<SetStateAction<T[]>>;
  total: number;
  setTotal: Dispatch<SetStateAction<number>>;
  /** The first page is being read. */
  loading: boolean;
  loadingMore: boolean;
  /** Rows are left that no read has brought yet. */
  more: boolean;
  reload(): Promise<void>;
  loadMore(): Promise<void>;
}

export interface PagedRowsOptions {
  /** Told of a failed read. */
  onError(message: string): void;
  /** While it answers true a first page that arrives is dropped (the caller reloads when it is done). */
  holdBack?: () => boolean;
}

/** Merges a further page into the rows shown: a row written since an earlier read may come again, and the one shown stays. */
export function appendPage<T extends { id: string }>(shown: readonly T[], next: readonly T[]): T[] {
  const ids = new Set(shown.map((r) => r.id));
  return [...shown, ...next.filter((r) => !ids.has(r.id))];
}

/**
 * The rows to show when a store also holds some of them: the pages read, each
 * as the store holds it now (renamed, moved on), and the store's rows within
 * the span read that the reads predate (one made meanwhile); none deleted here.
 */
export function withHeldRows<T extends { id: string; created_at: string }>(
  read: readonly T[],
  held: readonly T[],
  complete: boolean,
  deleted: ReadonlySet<string>,
): T[] {
  const byId = new Map(held.map((m) => [m.id, m]));
  const readIds = new Set(read.map((m) => m.id));
  const oldest = read.length ? read[read.length - 1]!.created_at : null;
  const newer = held.filter((m) => !readIds.has(m.id) && (complete || (oldest !== null && m.created_at >= oldest)));
  return [...newer, ...read.map((m) => byId.get(m.id) ?? m)].filter((m) => !deleted.has(m.id));
}

export function usePagedRows<T extends { id: string }>(read: PageRead<T>, { onError, holdBack }: PagedRowsOptions): PagedRows<T> {
  const [rows, setRows] = useState<T[]>([]);
  const [total, setTotal] = useState(0);
  const [loading, setLoading] = useState(true);
  const [loadingMore, setLoadingMore] = useState(false);
  const loads = useLatestLoad();
  const options = useRef({ onError, holdBack });
  options.current = { onError, holdBack };
  const shown = useRef(0);
  shown.current = rows.length;

  const reload = useCallback(async () => {
    const current = loads.start();
    setLoading(true);
    const page = await read(0);
    if (!current()) return;
    if (!page.error && options.current.holdBack?.()) return;
    if (page.error) options.current.onError(page.error);
    else {
      setRows(page.rows);
      setTotal(page.total);
    }
    setLoading(false);
  }, [loads, read]);

  const loadMore = useCallback(async () => {
    const current = loads.start();
    setLoadingMore(true);
    const page = await read(shown.current);
    setLoadingMore(false);
    if (!current()) return;
    if (page.error) return options.current.onError(page.error);
    setRows((list) => appendPage(list, page.rows));
    setTotal(page.total);
  }, [loads, read]);

  useEffect(() => {
    void reload();
  }, [reload]);

  return { rows, setRows, total, setTotal, loading, loadingMore, more: rows.length < total, reload, loadMore };
}

/** Where a read's rows end, as the backend's ranges count them (both ends included). */
export const pageRange = (offset: number, size: number): [number, number] => [offset, offset + size - 1];
