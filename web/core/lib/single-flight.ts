import { useCallback, useRef, useState } from "react";

/**
 * One run at a time: a start while one is under way (a double click, Enter on
 * a busy form) is ignored. The ref answers at once, before React re-renders
 * the disabled button; `pending` is for that button.
 */
export function useSingleFlight(): { pending: boolean; run(task: () => Promise<void>): Promise<void> } {
  const busy = useRef(false);
  const [pending, setPending] = useState(false);
  const run = useCallback(async (task: () => Promise<void>) => {
    if (busy.current) return;
    busy.current = true;
    setPending(true);
    try {
      await task();
    } finally {
      busy.current = false;
      setPending(false);
    }
  }, []);
  return { pending, run };
}
