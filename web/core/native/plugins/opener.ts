// Opening a web or mail address with the system's handler. Anything else
// (files, scripts, operating-system settings pages) is refused by the shell.
import { invoke } from "../ipc";

export async function openUrl(url: string): Promise<void> {
  await invoke("plugin:shell|open", { path: url });
}
