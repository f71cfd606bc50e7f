import { emit as emitEvent, listen as listenEvent, type NativeEvent, type UnlistenFn } from "../ipc";

export type { NativeEvent, UnlistenFn };

/** The handler receives { event, payload }; resolves with the unsubscribe function. */
export function listen<T>(event: string, handler: (event: NativeEvent<T>) => void): Promise<UnlistenFn> {
  return listenEvent<T>(event, handler);
}

/** Broadcasts to every window, this one included. */
export function emit(event: string, payload?: unknown): Promise<void> {
  return emitEvent(event, payload);
}
