// The time grid's columns follow their items at once for a small change and one column a frame
// for a large one (a heavy week's first load, a sync's burst, a source switched), so no frame
// holds hundreds of new blocks.
import { useEffect, useState } from "react";
import { afterNextPaint } from "../../core/lib/after-paint";

/** Items entering or leaving the grid together up to which every column is drawn in the same frame. */
export const LARGE_CHANGE = 40;

interface Keyed {
  key: string;
}

export interface Staggered<T> {
  /** The displayed days, as one key; other days start from empty columns. */
  range: string;
  wanted: readonly (readonly T[])[];
  drawn: readonly (readonly T[])[];
}

const NONE: readonly never[] = [];

/** How many items are in one list and not the other, by key. */
export function keyChanges(from: readonly Keyed[], to: readonly Keyed[]): number {
  if (from === to) return 0;
  const before = new Set(from.map((i) => i.key));
  let changes = 0;
  for (const item of to) if (!before.delete(item.key)) changes++;
  return changes + before.size;
}

/**
 * The columns to draw for a new want: all of them for a small change; for a large one, those whose items
 * only changed in place take them now and the others keep what they show (nothing, for other days) until
 * their turn.
 */
export function plan<T extends Keyed>(previous: Staggered<T> | null, range: string, wanted: readonly (readonly T[])[]): Staggered<T> {
  const before = previous && previous.range === range ? previous.drawn : [];
  const was = wanted.map((_, i) => before[i] ?? NONE);
  const grown = wanted.reduce((n, items, i) => n + Math.abs(items.length - was[i]!.length), 0);
  let changed: boolean[];
  if (grown > LARGE_CHANGE) {
    // The lengths alone tell it is large (a burst, a source switched): only columns of the same length are compared by key.
    changed = wanted.map((items, i) => items.length !== was[i]!.length || keyChanges(was[i]!, items) > 0);
  } else {
    const changes = wanted.map((items, i) => keyChanges(was[i]!, items));
    if (changes.reduce((a, b) => a + b, 0) <= LARGE_CHANGE) return { range, wanted, drawn: wanted };
    changed = changes.map((n) => n > 0);
  }
  // The changed columns follow from the next frame on: the frame that brings the change (a source switched)
  // paints at once.
  return { range, wanted, drawn: wanted.map((items, i) => (changed[i] ? was[i]! : items)) };
}

/** The next column drawn: the first, left to right, that doesn't show what is wanted; the same state when all do. */
export function drawNext<T>(state: Staggered<T>): Staggered<T> {
  const i = state.wanted.findIndex((items, day) => state.drawn[day] !== items);
  if (i < 0) return state;
  const drawn = [...state.drawn];
  drawn[i] = state.wanted[i]!;
  return { ...state, drawn };
}

/** The items each day column draws now, following `wanted` (a list per day of `range`), and whether some still lag. */
export function useStaggeredDays<T extends Keyed>(wanted: readonly (readonly T[])[], range: string): { drawn: readonly (readonly T[])[]; behind: boolean } {
  const [state, setState] = useState(() => plan<T>(null, range, wanted));
  let current = state;
  if (state.wanted !== wanted || state.range !== range) {
    // Planned in the render that brings the want, so a small change is drawn in this very frame.
    current = plan(state, range, wanted);
    setState(current);
  }
  const behind = current.drawn.some((items, i) => items !== current.wanted[i]);
  useEffect(() => {
    if (!behind) return;
    return afterNextPaint(() => setState(drawNext));
  }, [behind, current]);
  return { drawn: current.drawn, behind };
}
