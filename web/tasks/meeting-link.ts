import { loadBinding } from "../core/native/bridge";
import { isDesktopRuntime } from "../core/native/ipc";
import { toast } from "../core/toast/store";

/** Opens a meeting's link with the system's handler. */
export async function openMeetingLink(url: string): Promise<void> {
  try {
    if (isDesktopRuntime()) await (await loadBinding("opener")).openUrl(url);
    else window.open(url, "_blank", "noopener,noreferrer");
  } catch (error) {
    toast.error("Couldn't open meeting link", error instanceof Error ? error.message : typeof error === "string" ? error : "Unknown error");
  }
}
