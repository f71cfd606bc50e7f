import { loadBinding } from "../core/native/bridge";
import { isDesktopRuntime, NO_NATIVE_BRIDGE } from "../core/native/ipc";
import { toast } from "../core/toast/store";

/**
 * Opens a meeting's link with the system's handler, through the shell's opener,
 * which opens web and mail addresses only. Never throws.
 */
export async function openMeetingLink(url: string): Promise<void> {
  try {
    // Links come from outside invitations: outside the shell the page never opens them itself.
    if (!isDesktopRuntime()) throw new Error(NO_NATIVE_BRIDGE);
    await (await loadBinding("opener")).openUrl(url);
  } catch (error) {
    toast.error("Couldn't open meeting link", error instanceof Error ? error.message : typeof error === "string" ? error : "Unknown error");
  }
}
