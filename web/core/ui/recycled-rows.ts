import { useLayoutEffect, useRef } from "react";
import type { VirtualItem, Virtualizer } from "@tanstack/react-virtual";

/** Slots a list starts with, and the step it grows by when a window holds more rows. */
const FIRST_POOL = 32;
const POOL_STEP = 32;

export interface RecycledRow<E extends Element = Element> {
  /** The React key: the row's slot, which keeps its element while the window slides. */
  key: number;
  /** The item in view, or null for a slot kept hidden with what it drew last. */
  item: VirtualItem | null;
  /** The index the slot draws (its last one while hidden). */
  index: number;
  /** Measures the row; absent on a hidden slot, new when the slot takes another index. */
  ref: ((element: E | null) => void) | undefined;
}

interface Pool<E> {
  size: number;
  /** The index each used slot drew at the last commit. */
  last: Map<number, number>;
  refs: Map<number, { index: number; ref: (element: E | null) => void }>;
}

/**
 * A virtual list's rows over a fixed pool of slots (index modulo the pool):
 * a slot once used stays mounted and is hidden while out of view, so rows in
 * a sliding window change their text and place instead of being made and
 * dropped. WebKit frees a dropped element only when its JavaScript wrapper is
 * collected, and for a row that lived a while that waits for a full
 * collection, which a page making little garbage seldom runs: a live list that
 * mounted a row per line grew the web process by tens of KB a line.
 *
 * A hidden slot carries data-index -1, so that the virtualizer, which still
 * observes it, doesn't take its zero height for a row's.
 */
export function useRecycledRows<S extends Element | Window, E extends Element>(virtualizer: Virtualizer<S, E>): RecycledRow<E>[] {
  const items = virtualizer.getVirtualItems();
  const count = virtualizer.options.count;
  const pool = useRef<Pool<E>>({ size: FIRST_POOL, last: new Map(), refs: new Map() }).current;
  // A window larger than the pool would give two rows one slot; growing it remaps every slot once.
  const size = items.length > pool.size ? Math.ceil(items.length / POOL_STEP) * POOL_STEP : pool.size;
  const last = size === pool.size ? pool.last : new Map<number, number>();

  const inView = new Map(items.map((item) => [item.index % size, item]));
  const slots = new Set([...last.keys(), ...inView.keys()]);
  const rows: RecycledRow<E>[] = [];
  // Rows in view in their order (what a screen reader or a selection reads), then the hidden ones: a slide
  // of the window moves one element from one group to the other.
  const order = [...slots].sort((a, b) => rank(a) - rank(b));
  function rank(slot: number) {
    const item = inView.get(slot);
    return item ? item.index : size * 1e9 + slot;
  }
  for (const slot of order) {
    const item = inView.get(slot) ?? null;
    const index = item ? item.index : last.get(slot)!;
    // A slot whose line is gone (the list shrank) is let go.
    if (index >= count) continue;
    rows.push({ key: slot, item, index, ref: item ? measureRef(slot, index) : undefined });
  }

  function measureRef(slot: number, index: number) {
    const kept = pool.refs.get(slot);
    if (kept?.index === index) return kept.ref;
    // Pure during render: the map only caches functions; a render that is dropped leaves one unused.
    const ref = (element: E | null) => virtualizer.measureElement(element);
    pool.refs.set(slot, { index, ref });
    return ref;
  }

  useLayoutEffect(() => {
    pool.size = size;
    pool.last = new Map(rows.map((row) => [row.key, row.index]));
  });
  return rows;
}
