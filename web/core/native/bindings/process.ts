import { invoke } from "../ipc";

export function relaunch(): Promise<void> {
  return invoke<void>("plugin:process|restart");
}
