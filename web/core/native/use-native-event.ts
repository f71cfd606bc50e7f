import { useEffect, useRef } from "react";
import { listenNative } from "./desktop";
import type { NativeEvent } from "./ipc";

/**
 * Follows a native event while the component is mounted. A component that goes
 * away before the subscription completes ends it as soon as it arrives.
 */
export function useNativeEvent<T>(event: string, handler: (event: NativeEvent<T>) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    let gone = false;
    let unsubscribe: (() => void) | undefined;
    listenNative<T>(event, (e) => latest.current(e)).then(
      (fn) => (gone ? fn() : (unsubscribe = fn)),
      () => undefined,
    );
    return () => {
      gone = true;
      unsubscribe?.();
    };
  }, [event]);
}
