// A long list drawn only where it is in view: the rows in its scrolling
// ancestor's view and a margin, each measured once drawn. Thousands of rows
// drawn whole (each with its controls) cost seconds of layout and much memory.
import { useLayoutEffect, useRef, useState, type CSSProperties, type Ref } from "react";
import { observeElementRect, useVirtualizer, type Virtualizer } from "@tanstack/react-virtual";

/** The nearest ancestor that scrolls; none outside a scrolling frame (a bare page in a test), where the list is drawn whole. */
function scrollParent(element: HTMLElement | null): HTMLElement | null {
  for (let at = element?.parentElement ?? null; at; at = at.parentElement) {
    const { overflowY } = getComputedStyle(at);
    if (overflowY === "auto" || overflowY === "scroll") return at;
  }
  return null;
}

/** The list's top within its scroller's content. */
function offsetWithin(list: HTMLElement, scroller: HTMLElement): number {
  return list.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
}

export interface ListWindow<E extends HTMLElement> {
  /** The list's own element: its height is the whole list's. */
  listRef: Ref<E>;
  /** The rows to draw: those in view, or every row when the list has no scroller. */
  rows: { index: number; key: string | number; style: CSSProperties; ref: (element: Element | null) => void }[];
  listStyle: CSSProperties | undefined;
  virtualizer: Virtualizer<HTMLElement, Element> | null;
}

export function useListWindow<E extends HTMLElement>(
  count: number,
  { estimateSize, getItemKey, overscan = 8 }: { estimateSize: (index: number) => number; getItemKey: (index: number) => string | number; overscan?: number },
): ListWindow<E> {
  const list = useRef<E>(null);
  // Undefined until the first commit has looked: nothing is drawn before then, not every row.
  const [scroller, setScroller] = useState<HTMLElement | null | undefined>(undefined);
  const [margin, setMargin] = useState(0);
  // What is above the list (a form, a banner) may change its place: it is read after every commit.
  // eslint-disable-next-line react-hooks/exhaustive-deps -- after every commit on purpose; a scroller only set when it differs
  useLayoutEffect(() => {
    // Not drawn yet (its page still loading): nothing to look from.
    if (!list.current) return;
    const found = scrollParent(list.current);
    if (found !== scroller) setScroller(found);
    if (found) {
      const top = Math.round(offsetWithin(list.current, found));
      if (top !== margin) setMargin(top);
    }
  });
  const virtualizer = useVirtualizer<HTMLElement, Element>({
    count,
    enabled: !!scroller,
    getScrollElement: () => scroller ?? null,
    estimateSize,
    getItemKey,
    overscan,
    scrollMargin: margin,
    // A scroller not laid out yet reports no height: the window's stands in until it is.
    observeElementRect: (instance, cb) =>
      observeElementRect(instance, (rect) => cb(rect.height > 0 ? rect : { width: rect.width, height: window.innerHeight })),
    // React 19 warns of a synchronous flush from a measuring ref; a row measured a frame later is fine here.
    useFlushSync: false,
  });
  if (scroller === undefined) return { listRef: list, rows: [], listStyle: undefined, virtualizer: null };
  if (scroller === null) {
    const whole = Array.from({ length: count }, (_, index) => ({ index, key: getItemKey(index), style: {}, ref: () => undefined }));
    return { listRef: list, rows: whole, listStyle: undefined, virtualizer: null };
  }
  const rows = virtualizer.getVirtualItems().map((item) => ({
    index: item.index,
    key: item.key as string | number,
    style: { position: "absolute", top: 0, left: 0, width: "100%", transform: `translateY(${item.start - margin}px)` } satisfies CSSProperties,
    ref: virtualizer.measureElement,
  }));
  return { listRef: list, rows, listStyle: { position: "relative", height: virtualizer.getTotalSize() }, virtualizer };
}

/** A row's wrapper as `useListWindow` places it; `data-index` lets the virtualizer measure it. */
export function windowRowProps(row: ListWindow<HTMLElement>["rows"][number]): {
  "data-index": number;
  ref: (element: Element | null) => void;
  style: CSSProperties;
} {
  return { "data-index": row.index, ref: row.ref, style: row.style };
}

/** Brings the row at `index` into view once (a highlighted row out of view isn't drawn, so it can't scroll itself there); -1 for none. */
export function useRevealIndex(view: ListWindow<HTMLElement>, index: number): void {
  const { virtualizer } = view;
  const revealed = useRef<number | null>(null);
  useLayoutEffect(() => {
    if (index < 0) revealed.current = null;
    else if (virtualizer && revealed.current !== index) {
      revealed.current = index;
      virtualizer.scrollToIndex(index, { align: "center" });
    }
  }, [virtualizer, index]);
}
