// Events between the shell and every window. Subscribing asks the shell
// first, so a window without the grant is refused like any other call.
import { invoke, listen as onBridge, type NativeEvent, type UnlistenFn } from "../ipc";

export type { NativeEvent, UnlistenFn };

export async function listen<T>(event: string, handler: (event: NativeEvent<T>) => void): Promise<UnlistenFn> {
  const eventId = await invoke<number>("plugin:event|listen", { event });
  const stop = await onBridge<T>(event, handler);
  return () => {
    stop();
    invoke("plugin:event|unlisten", { event, eventId }).catch(() => undefined);
  };
}

/** Broadcasts to every window, this one included. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit", { event, payload: payload ?? null });
}
