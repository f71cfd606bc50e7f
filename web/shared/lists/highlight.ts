// Scrolls to and flashes the list row named by the address's `highlight` key,
// then drops the key, so a reload or a back step doesn't flash it again. The
// row is waited for as long as the list is still reading, however long that
// takes; a key the read list doesn't hold is dropped.
import { useCallback, useEffect, useRef } from "react";
import { useSearchParams } from "react-router";
import { prefersReducedMotion } from "../../core/lib/motion";

export const HIGHLIGHT_DURATION_MS = 1500;
/** Defined in the shared style sheet; under reduced motion it shows the ring without the fade. */
export const HIGHLIGHT_CLASS = "pendro-highlight-active";

export interface HighlightParam {
  highlightId: string | null;
  register(id: string): (element: HTMLElement | null) => void;
}

/** Whether the list holds a row of this id; null while the list is still reading. */
export type ListedRows = ((id: string) => boolean) | null;

export function useHighlightParam(listed: ListedRows): HighlightParam {
  const [params, setParams] = useSearchParams();
  const highlightId = params.get("highlight");
  const handled = useRef<string | null>(null);
  const current = useRef(highlightId);
  current.current = highlightId;
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const drop = useCallback(() => {
    setParams(
      (prev) => {
        const next = new URLSearchParams(prev);
        next.delete("highlight");
        return next;
      },
      { replace: true },
    );
  }, [setParams]);

  // A value the read list holds no row for is dropped; one it holds waits for its row to be drawn.
  useEffect(() => {
    if (highlightId === null || handled.current === highlightId || listed === null) return;
    if (!listed(highlightId)) drop();
  }, [highlightId, listed, drop]);

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  const register = useCallback(
    (id: string) => (element: HTMLElement | null) => {
      const wanted = current.current;
      if (!element || wanted === null || wanted !== id || handled.current === wanted) return;
      handled.current = wanted;
      element.scrollIntoView({ block: "center", behavior: prefersReducedMotion() ? "auto" : "smooth" });
      element.classList.add(HIGHLIGHT_CLASS);
      const timer = setTimeout(() => {
        timers.current.delete(timer);
        element.classList.remove(HIGHLIGHT_CLASS);
        drop();
      }, HIGHLIGHT_DURATION_MS);
      timers.current.add(timer);
    },
    [drop],
  );

  return { highlightId, register };
}
