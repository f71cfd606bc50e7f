import { useEffect, useRef } from "react";
import { listenNative } from "./desktop";
import type { NativeEvent } from "./ipc";

/**
 * Follows a native event until the returned function is called, even when that
 * happens before the subscription completes: it then ends as soon as it arrives.
 */
export function followNative<T>(event: string, handler: (event: NativeEvent<T>) => void): () => void {
  let gone = false;
  let unsubscribe: (() => void) | undefined;
  listenNative<T>(event, handler).then(
    (fn) => (gone ? fn() : (unsubscribe = fn)),
    () => undefined,
  );
  return () => {
    gone = true;
    unsubscribe?.();
  };
}

/** Follows a native event while the component is mounted. */
export function useNativeEvent<T>(event: string, handler: (event: NativeEvent<T>) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => followNative<T>(event, (e) => latest.current(e)), [event]);
}
