import { invoke } from "../ipc";

/** Opens a URL or a settings-page address with the system's handler. */
export function openUrl(url: string): Promise<void> {
  return invoke<void>("plugin:opener|open_url", { url });
}
