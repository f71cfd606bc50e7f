import { currentWindowLabel } from "./ipc";

/**
 * Whether this page is the main window. Navigation and work with side effects
 * happen only there, so a companion window never repeats them; outside the
 * shell the page is the main window.
 */
export function isMainWindow(): boolean {
  return (currentWindowLabel() ?? "main") === "main";
}
