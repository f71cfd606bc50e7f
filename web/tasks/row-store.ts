// The factory of the signed-in user's row stores: a list of one table's rows,
// loaded once and then kept current from its realtime channel, emptied at a
// sign-out; and the write helpers the stores share.
import { create, type StoreApi, type UseBoundStore } from "zustand";
import type { RealtimeChannel } from "@supabase/supabase-js";
import { supabase } from "../core/backend/client";
import { useAuthStore } from "../core/auth/store";
import { joinUserStores } from "../core/auth/user-stores";
import { followRows, replaceById } from "../core/backend/realtime";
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
  /** Puts a changed entry in the list; replacing by id, new ones first, unless given. */
  place?(items: T[], entry: T): T[];
}

interface Change<T> {
  gone: boolean;
  row: T;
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
  const place = spec.place ?? replaceById;
  const apply = (items: T[], { gone, row }: Change<T>): T[] => (gone ? items.filter((r) => r.id !== row.id) : place(items, row));
  const close = () => {
    if (channel) void supabase.removeChannel(channel);
    channel = null;
  };
  type State = RowsState<T, K> & X;
  const list = (items: T[]) => ({ [spec.key]: items }) as unknown as Partial<State>;
  const store = create<State>()((set, get) => {
    const items = () => (get() as unknown as Record<K, T[]>)[spec.key];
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
          const next = missed.reduce(apply, data ?? []);
          // A reload that brings the list as it is keeps the list, so what reads it isn't drawn again.
          const done = { isLoading: false, lastError: null } as unknown as Partial<State>;
          set(sameRows(items(), next) ? done : { ...list(next), ...done });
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
          set(list(apply(items(), change)));
        });
        channel = mine;
        return () => {
          if (channel === mine) close();
        };
      },
      clear() {
        close();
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
