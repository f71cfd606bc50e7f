// The factory of the signed-in user's row stores: a list of one table's rows,
// loaded once and then kept current from its realtime channel, emptied at a
// sign-out; and the write helpers the stores share.
import { create, type StoreApi, type UseBoundStore } from "zustand";
import type { RealtimeChannel } from "@supabase/supabase-js";
import { supabase } from "../core/backend/client";
import { useAuthStore } from "../core/auth/store";
import { joinUserStores } from "../core/auth/user-stores";
import { followRows } from "../core/backend/realtime";
import { toast } from "../core/toast/store";

export type RowsState<T, K extends string> = { [P in K]: T[] } & {
  isLoading: boolean;
  lastError: string | null;
  load(): Promise<void>;
  subscribe(): () => void;
  clear(): void;
};

interface RowsSpec<R extends { id: string }, T extends { id: string }, K extends string> {
  name: string;
  /** The state's key of the list. */
  key: K;
  table: string;
  owner: string;
  read(userId: string): Promise<{ data: T[] | null; error: { message: string } | null }>;
  /** A realtime row as the list holds it. */
  convert(row: R): T;
  /** A changed row that no longer belongs in the list (soft-deleted). */
  gone?(row: R): boolean;
  /** A changed entry for the one the list holds: the entry itself unless given. */
  merge?(held: T, entry: T): T;
  /** When given, the list is kept in this order and a new entry takes its place by it; else new entries come first. */
  order?(a: T, b: T): number;
}

export interface Change<T> {
  gone: boolean;
  row: T;
}

/**
 * The list after `changes`, in their order, as if each had been applied alone: a row held is replaced
 * in place (through `merge`), a deleted one dropped, a new one put first (the latest first). With
 * `order`, the list being in it, each changed row takes its place as a stable sort after each change
 * would put it (among equals, by where it was; a new one after them), without sorting the list again.
 */
export function applyChanges<T extends { id: string }>(
  items: readonly T[],
  changes: readonly Change<T>[],
  merge: (held: T, entry: T) => T = (_, entry) => entry,
  order?: (a: T, b: T) => number,
): T[] {
  if (order) return placeInOrder(items, changes, merge, order);
  const at = new Map<string, number>();
  items.forEach((row, i) => at.set(row.id, i));
  const held: (T | undefined)[] = items.slice();
  // Rows the list didn't hold (or held and lost to a deletion): a later change finds them here.
  const fresh = new Map<string, T>();
  for (const { gone, row } of changes) {
    const i = at.get(row.id);
    if (gone) {
      if (i !== undefined) held[i] = undefined;
      at.delete(row.id);
      fresh.delete(row.id);
    } else if (i !== undefined) held[i] = merge(held[i]!, row);
    else {
      const had = fresh.get(row.id);
      // Re-set keeps a known key in its place: only a new one goes after the others.
      fresh.set(row.id, had ? merge(had, row) : row);
    }
  }
  return [...[...fresh.values()].reverse(), ...held.filter((row): row is T => row !== undefined)];
}

function placeInOrder<T extends { id: string }>(
  items: readonly T[],
  changes: readonly Change<T>[],
  merge: (held: T, entry: T) => T,
  order: (a: T, b: T) => number,
): T[] {
  let list = items.slice();
  // A list out of order is first put in it, as the first change would have.
  if (list.some((row, i) => i > 0 && order(list[i - 1]!, row) > 0)) list = list.sort(order);
  // A held row is found by its place in the order, not by reading the whole list: a burst at a heavy calendar.
  const byId = new Map(list.map((r) => [r.id, r]));
  for (const { gone, row } of changes) {
    const had = byId.get(row.id);
    const i = had === undefined ? -1 : indexOf(list, had, order);
    const entry = i < 0 ? row : merge(list[i]!, row);
    if (i >= 0) list.splice(i, 1);
    if (gone) {
      byId.delete(row.id);
      continue;
    }
    byId.set(row.id, entry);
    // Among its equals, a moved row keeps the place its index gave it; a new one (from the end) goes last.
    const from = i < 0 ? list.length : i;
    list.splice(Math.min(Math.max(from, bound(list, entry, order, false)), bound(list, entry, order, true)), 0, entry);
  }
  return list;
}

/** Where `row` is in the ordered list: among its equals from their first place (the whole list if the order is unsound). */
function indexOf<T>(list: readonly T[], row: T, order: (a: T, b: T) => number): number {
  for (let i = bound(list, row, order, false); i < list.length && order(list[i]!, row) === 0; i++) if (list[i] === row) return i;
  return list.indexOf(row);
}

/** The first index whose row comes after `entry` in `order` (`after`), or not before it. */
function bound<T>(list: readonly T[], entry: T, order: (a: T, b: T) => number, after: boolean): number {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    const c = order(list[mid]!, entry);
    if (c < 0 || (after && c === 0)) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// A change's frame: a hidden page draws no frames, so a timer stands in after a while.
const LATE_FRAME_MS = 1_000;
function nextFrame(run: () => void): void {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    run();
  };
  if (typeof requestAnimationFrame === "function") {
    requestAnimationFrame(once);
    setTimeout(once, LATE_FRAME_MS);
  } else setTimeout(once, 0);
}

interface ListAccess<T> {
  /** Changes the list in place of the store. */
  update(change: (list: T[]) => T[]): void;
  items(): T[];
  load(): Promise<void>;
}

export function rowsStore<R extends { id: string }, T extends { id: string }, K extends string, X extends object = object>(
  spec: RowsSpec<R, T, K>,
  extra: (list: ListAccess<T>) => X = () => ({}) as X,
): UseBoundStore<StoreApi<RowsState<T, K> & X>> {
  let channel: RealtimeChannel | null = null;
  const pending = new Set<Change<T>[]>();
  // Pushed changes not yet in the list: a burst (a sync's rows) is applied and drawn once a frame, not once a row.
  let queued: Change<T>[] = [];
  const apply = (items: T[], changes: readonly Change<T>[]): T[] => (changes.length === 0 ? items : applyChanges(items, changes, spec.merge, spec.order));
  const close = () => {
    if (channel) void supabase.removeChannel(channel);
    channel = null;
  };
  type State = RowsState<T, K> & X;
  const list = (items: T[]) => ({ [spec.key]: items }) as unknown as Partial<State>;
  const store = create<State>()((set, get) => {
    const current = () => (get() as unknown as Record<K, T[]>)[spec.key];
    const flush = () => {
      if (queued.length === 0) return;
      const changes = queued;
      queued = [];
      set(list(apply(current(), changes)));
    };
    // What the store's own writes read and change is the list with every change that has arrived.
    const items = () => {
      flush();
      return current();
    };
    const load = async () => {
      const userId = useAuthStore.getState().user?.id;
      if (!userId) {
        set({ ...list([]), isLoading: false } as Partial<State>);
        return;
      }
      set({ isLoading: true, lastError: null } as unknown as Partial<State>);
      // Changes pushed while the read is under way may be missing from its answer.
      const missed: Change<T>[] = [];
      pending.add(missed);
      try {
        const { data, error } = await spec.read(userId);
        // A late answer for a user who has since left is dropped.
        if (useAuthStore.getState().user?.id !== userId) return;
        if (error) set({ isLoading: false, lastError: error.message } as Partial<State>);
        else {
          const next = apply(data ?? [], missed);
          // The answer is newer than the changes that came before the read; those since are in `missed`.
          queued = [];
          // A reload that brings the list as it is keeps the list, so what reads it isn't drawn again.
          const done = { isLoading: false, lastError: null } as unknown as Partial<State>;
          set(sameRows(current(), next) ? done : { ...list(next), ...done });
        }
      } catch (error) {
        // A read that throws (the network, not the backend) fails like a refused one.
        if (useAuthStore.getState().user?.id === userId)
          set({ isLoading: false, lastError: error instanceof Error ? error.message : String(error) } as Partial<State>);
      } finally {
        pending.delete(missed);
      }
    };
    return {
      ...list([]),
      isLoading: false,
      lastError: null,
      load,
      subscribe() {
        const userId = useAuthStore.getState().user?.id;
        if (!userId) return () => undefined;
        close();
        const mine = followRows<R>(`${spec.name}:${userId}`, spec.table, `${spec.owner}=eq.${userId}`, (kind, row) => {
          const gone = kind === "delete" || (spec.gone?.(row) ?? false);
          const change: Change<T> = { gone, row: gone ? ({ id: row.id } as T) : spec.convert(row) };
          for (const missed of pending) missed.push(change);
          queued.push(change);
          if (queued.length === 1) nextFrame(flush);
        });
        channel = mine;
        return () => {
          if (channel === mine) close();
        };
      },
      clear() {
        close();
        queued = [];
        set({ ...list([]), isLoading: false, lastError: null } as Partial<State>);
      },
      ...extra({ update: (change) => set(list(change(items()))), items, load }),
    } as State;
  });
  joinUserStores(spec.name, () => store.getState().clear());
  return store;
}

/** Whether two lists hold equal rows in the same order: plain values, arrays, dates and plain objects compared by content. */
export function sameRows<T>(a: readonly T[], b: readonly T[]): boolean {
  return a.length === b.length && a.every((row, i) => sameValue(row, b[i]));
}

function sameValue(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (a instanceof Date || b instanceof Date) return a instanceof Date && b instanceof Date && Object.is(a.getTime(), b.getTime());
  if (Array.isArray(a) || Array.isArray(b)) return Array.isArray(a) && Array.isArray(b) && sameRows(a, b);
  if (Object.getPrototypeOf(a) !== Object.prototype || Object.getPrototypeOf(b) !== Object.prototype) return false;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => Object.hasOwn(b, key) && sameValue((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key]));
}

/**
 * Sends a write already applied to the list; a refusal shows its toast and
 * reloads, which puts the stored state back. Answers the refusal's message.
 */
export async function writeOrReload(
  title: string,
  write: PromiseLike<{ error: { message: string } | null }>,
  load: () => Promise<void>,
): Promise<string | null> {
  let message: string | null;
  try {
    const { error } = await write;
    message = error ? (error.message ?? "") : null;
  } catch (error) {
    message = error instanceof Error ? error.message : String(error);
  }
  if (message === null) return null;
  toast.error(title, message);
  await load();
  return message;
}

export const nowIso = () => new Date().toISOString();

export const userIdOrThrow = async (title: string): Promise<string> => {
  let id: string | undefined;
  try {
    id = (await supabase.auth.getUser()).data.user?.id;
  } catch {
    id = undefined;
  }
  if (!id) {
    toast.error(title, "Not signed in");
    throw new Error("Not signed in");
  }
  return id;
};
