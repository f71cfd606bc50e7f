// Self-update: the shell checks the signed release manifest, downloads and
// verifies the release and replaces the program; relaunch is process's.
import { invoke, listen } from "../ipc";

export type DownloadEvent =
  { event: "Started"; data: { contentLength: number | null } } | { event: "Progress"; data: { chunkLength: number } } | { event: "Finished" };

interface UpdateMetadata {
  version: string;
  currentVersion: string;
  notes: string | null;
  date: string | null;
}

let channels = 0;

// Progress arrives as an event named for this one call.
async function withProgress(command: string, onEvent?: (event: DownloadEvent) => void): Promise<void> {
  if (!onEvent) {
    await invoke(command);
    return;
  }
  const channel = `updater://progress/${Date.now()}-${++channels}`;
  const stop = await listen<DownloadEvent>(channel, (e) => onEvent(e.payload));
  try {
    await invoke(command, { onEvent: channel });
  } finally {
    stop();
  }
}

export class Update {
  readonly version: string;
  readonly currentVersion: string;
  readonly body: string | null;
  readonly date: string | null;

  constructor(metadata: UpdateMetadata) {
    this.version = metadata.version;
    this.currentVersion = metadata.currentVersion;
    this.body = metadata.notes;
    this.date = metadata.date;
  }

  download(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    return withProgress("plugin:updater|download", onEvent);
  }

  async install(): Promise<void> {
    await invoke("plugin:updater|install");
  }

  downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    return withProgress("plugin:updater|download_and_install", onEvent);
  }
}

/** The newer release, or null when the running version is the latest. */
export async function check(): Promise<Update | null> {
  const found = await invoke<UpdateMetadata | null>("plugin:updater|check");
  return found ? new Update(found) : null;
}
