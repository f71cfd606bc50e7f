import { invoke, listen, type UnlistenFn } from "../ipc";

/** The links the program was launched with; null when none. */
export function getCurrent(): Promise<string[] | null> {
  return invoke<string[] | null>("plugin:deep-link|get_current");
}

/** Links opened while the program runs (a second launch hands its links over). */
export function onOpenUrl(handler: (urls: string[]) => void): Promise<UnlistenFn> {
  return listen<string[]>("deep-link://new-url", (event) => handler(event.payload));
}
