import { invoke, listen } from "../ipc";

export interface UpdateInfo {
  version: string;
  date?: string | null;
  body?: string | null;
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: null };

/** The available update, or null when this version is the newest. */
export function check(): Promise<UpdateInfo | null> {
  return invoke<UpdateInfo | null>("plugin:updater|check");
}

export async function downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
  const unlisten = onEvent ? await listen<DownloadEvent>("updater://download", (e) => onEvent(e.payload)) : undefined;
  try {
    await invoke<void>("plugin:updater|download_and_install");
  } finally {
    unlisten?.();
  }
}
