// Deep links ("pendro://…"): the ones given at launch and those a later
// launch hands over.
import { invoke, listen, type UnlistenFn } from "../ipc";

export const NEW_URL_EVENT = "deep-link://new-url";

export function getCurrent(): Promise<string[] | null> {
  return invoke<string[] | null>("plugin:deep-link|get_current");
}

export function onOpenUrl(handler: (urls: string[]) => void): Promise<UnlistenFn> {
  return listen<string[] | string>(NEW_URL_EVENT, (event) => {
    handler(Array.isArray(event.payload) ? event.payload : [event.payload]);
  });
}
