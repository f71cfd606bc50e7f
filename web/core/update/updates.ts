// When to look for a new release, what to tell the user, and the installation
// itself. The shell does the fetching, verifying and replacing.
import { loadBinding, type Binding } from "../native/bridge";
import { isDesktopRuntime } from "../native/ipc";
import { toast } from "../toast/store";
import { getCurrentSessionMeetingId } from "../native/desktop";
import { useUpdateProgressStore, useUpdateStore } from "./store";
import { errorMessage } from "../lib/errors";

export const UPDATE_CHECK_INTERVAL_MS = 1_800_000;

export type UpdateSource = "launch" | "background" | "manual";

export type UpdateResult =
  | { kind: "unsupported" }
  | { kind: "error"; message: string }
  | { kind: "available"; version: string }
  | { kind: "up_to_date"; version: "" }
  | { kind: "skipped_recording"; version: "" };

interface UpdateBindings {
  updater: Binding<"updater">;
  process: Binding<"process">;
}

async function loadBindings(): Promise<UpdateBindings | null> {
  try {
    const [updater, process] = await Promise.all([loadBinding("updater"), loadBinding("process")]);
    return { updater, process };
  } catch {
    console.debug("updater plugin unavailable");
    return null;
  }
}

function upToDate(): UpdateResult {
  useUpdateStore.getState().clear();
  toast.success("You're up to date", "Pendro is on the latest version.");
  return { kind: "up_to_date", version: "" };
}

export async function checkForUpdates({ source }: { source: UpdateSource }): Promise<UpdateResult> {
  if (!isDesktopRuntime()) return { kind: "unsupported" };
  const bindings = await loadBindings();
  if (!bindings) return { kind: "unsupported" };
  const manual = source === "manual";
  let update;
  try {
    update = await bindings.updater.check();
  } catch (error) {
    const message = errorMessage(error);
    if (manual) toast.error("Couldn't check for updates", message);
    return { kind: "error", message };
  }
  if (update) {
    useUpdateStore.getState().setAvailable(update.version);
    if (manual) toast.info(`Pendro ${update.version} is available`, "Click “Update now” to install.");
    return { kind: "available", version: update.version };
  }
  if (manual) return upToDate();
  useUpdateStore.getState().clear();
  return { kind: "up_to_date", version: "" };
}

async function recordingRuns(): Promise<boolean> {
  try {
    return (await getCurrentSessionMeetingId()) !== null;
  } catch {
    // Counted as none, as everywhere else; the shell's updater refuses during a recording anyway.
    return false;
  }
}

export async function installUpdate(): Promise<UpdateResult> {
  if (!isDesktopRuntime()) return { kind: "unsupported" };
  if (await recordingRuns()) {
    toast.warning("Recording in progress", "Finish your recording, then update.");
    return { kind: "skipped_recording", version: "" };
  }
  const bindings = await loadBindings();
  if (!bindings) return { kind: "unsupported" };

  let update;
  try {
    update = await bindings.updater.check();
  } catch (error) {
    const message = errorMessage(error);
    toast.error("Update failed", message);
    return { kind: "error", message };
  }
  if (!update) return upToDate();

  const progress = useUpdateProgressStore.getState();
  progress.start(update.version);
  try {
    await update.downloadAndInstall((event) => {
      if (event.event === "Started") progress.setTotal(event.data.contentLength);
      else if (event.event === "Progress") progress.addChunk(event.data.chunkLength);
      else if (event.event === "Finished") progress.setInstalling();
    });
    await bindings.process.relaunch();
  } catch (error) {
    const message = errorMessage(error);
    useUpdateProgressStore.getState().reset();
    toast.error("Update failed", message);
    return { kind: "error", message };
  }
  return { kind: "available", version: update.version };
}

let backgroundTimer: ReturnType<typeof setInterval> | null = null;

/** Looks once now and then every 30 minutes for as long as the page lives; only inside the shell. */
export function startUpdateChecks(): void {
  if (!isDesktopRuntime()) return;
  void checkForUpdates({ source: "launch" });
  if (backgroundTimer !== null) return;
  backgroundTimer = setInterval(() => void checkForUpdates({ source: "background" }), UPDATE_CHECK_INTERVAL_MS);
}
