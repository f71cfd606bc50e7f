// Ending or restarting the program, through its orderly exit.
import { invoke } from "../ipc";

export async function relaunch(): Promise<void> {
  await invoke("plugin:process|restart");
}

export async function exit(code = 0): Promise<void> {
  await invoke("plugin:process|exit", { code });
}
