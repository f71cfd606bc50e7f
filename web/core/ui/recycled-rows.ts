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
  /** The slot's element, one function per slot: the rows in view are measured after each commit. */
  ref: (element: E | null) => void;
}

interface Pool<E> {
  size: number;
  /** The index each used slot drew at the last commit. */
  last: Map<number, number>;
  elements: Map<number, E>;
  refs: Map<number, (element: E | null) => void>;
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
 * The rows in view are handed to the virtualizer after every commit, not only
 * when a slot's element comes: it measures a row new to its slot, and one whose
 * measuring it put off during a smooth scroll (and whose size may never change
 * again for its observer to report); sizes it has it reads from its cache. A
 * hidden slot carries data-index -1, so that the virtualizer, which still
 * observes it, doesn't take its zero height for a row's.
 */
export function useRecycledRows<S extends Element | Window, E extends Element>(virtualizer: Virtualizer<S, E>): RecycledRow<E>[] {
  const items = virtualizer.getVirtualItems();
  const count = virtualizer.options.count;
  const pool = useRef<Pool<E>>({ size: FIRST_POOL, last: new Map(), elements: new Map(), refs: new Map() }).current;
  // A window larger than the pool would give two rows one slot; growing it remaps every slot once.
  const size = items.length > pool.size ? Math.ceil(items.length / POOL_STEP) * POOL_STEP : pool.size;
  const last = size === pool.size ? pool.last : new Map<number, number>();

  // Rows in view in their order (what a screen reader or a selection reads), then the hidden ones: a slide
  // of the window moves one element from one group to the other.
  const rows: RecycledRow<E>[] = items.map((item) => ({ key: item.index % size, item, index: item.index, ref: refOf(item.index % size) }));
  const inView = new Set(rows.map((row) => row.key));
  for (const slot of [...last.keys()].sort((a, b) => a - b)) {
    const index = last.get(slot)!;
    // A slot whose line is gone (the list shrank) is let go.
    if (!inView.has(slot) && index < count) rows.push({ key: slot, item: null, index, ref: refOf(slot) });
  }

  function refOf(slot: number) {
    let ref = pool.refs.get(slot);
    if (!ref) {
      // Made once per slot during a render: the map only caches it.
      ref = (element: E | null) => {
        if (element) {
          pool.elements.set(slot, element);
        } else {
          pool.elements.delete(slot);
          virtualizer.measureElement(null);
        }
      };
      pool.refs.set(slot, ref);
    }
    return ref;
  }

  useLayoutEffect(() => {
    pool.size = size;
    pool.last = new Map(rows.map((row) => [row.key, row.index]));
    for (const row of rows) {
      const element = row.item && pool.elements.get(row.key);
      if (!element) continue;
      virtualizer.measureElement(element);
      // While the list scrolls by other hands than the virtualizer's own command (a list that follows its
      // end itself), it leaves measuring to its ResizeObserver, which reports a size only when one changes.
      if (virtualizer.isScrolling) virtualizer.resizeItem(row.index, virtualizer.options.measureElement(element, undefined, virtualizer));
    }
  });
  return rows;
}
