// Scrolls to and flashes the list row named by the address's `highlight` key,
// then drops the key, so a reload or a back step doesn't flash it again.
import { useCallback, useEffect, useRef } from "react";
import { useSearchParams } from "react-router";
import { prefersReducedMotion } from "../../core/lib/motion";

export const HIGHLIGHT_DURATION_MS = 1500;
export const HIGHLIGHT_TIMEOUT_MS = 2500;
/** Defined in the shared style sheet; under reduced motion it shows the ring without the fade. */
export const HIGHLIGHT_CLASS = "pendro-highlight-active";

export interface HighlightParam {
  highlightId: string | null;
  register(id: string): (element: HTMLElement | null) => void;
}

export function useHighlightParam(): HighlightParam {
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

  // A value no drawn row claims is dropped after the time-out.
  useEffect(() => {
    if (highlightId === null || handled.current === highlightId) return;
    const timer = setTimeout(() => {
      if (handled.current !== highlightId) drop();
    }, HIGHLIGHT_TIMEOUT_MS);
    return () => clearTimeout(timer);
  }, [highlightId, drop]);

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
