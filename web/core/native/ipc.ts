// The page-side half of the shell's IPC. Everything native goes through
// here; outside the shell (a plain browser) the bridge is absent and callers
// are expected to check isDesktopRuntime() first.

export interface NativeEvent<T> {
  event: string;
  payload: T;
}

export type UnlistenFn = () => void;

interface Bridge {
  invoke(cmd: string, args: unknown): Promise<unknown>;
  emit(event: string, payload: unknown): Promise<unknown>;
  listen(event: string, callback: (event: NativeEvent<unknown>) => void): UnlistenFn;
}

declare global {
  interface Window {
    __PENDRO_IPC__?: Bridge;
    __PENDRO_WINDOW__?: { label: string };
  }
}

export const NO_NATIVE_BRIDGE = "The native bridge is not available outside the desktop app.";

function bridge(): Bridge {
  const found = typeof window === "undefined" ? undefined : window.__PENDRO_IPC__;
  if (!found) throw new Error(NO_NATIVE_BRIDGE);
  return found;
}

export function isDesktopRuntime(): boolean {
  return typeof window !== "undefined" && window.__PENDRO_IPC__ !== undefined;
}

/** Runs a native command. Rejects with the command's error text. */
export function invoke<T>(cmd: string, args: Record<string, unknown> | Uint8Array = {}): Promise<T> {
  return bridge().invoke(cmd, args) as Promise<T>;
}

/** Subscribes to an event broadcast by the shell or another window. */
export async function listen<T>(event: string, handler: (event: NativeEvent<T>) => void): Promise<UnlistenFn> {
  return bridge().listen(event, handler as (event: NativeEvent<unknown>) => void);
}

/** Broadcasts an event to every window, this one included. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await bridge().emit(event, payload ?? null);
}

/** The label of the window this page runs in ("main", "pill", …), or null outside the shell. */
export function currentWindowLabel(): string | null {
  return typeof window === "undefined" ? null : (window.__PENDRO_WINDOW__?.label ?? null);
}
