import { invoke } from "../ipc";

/** "windows", "macos", "linux", … */
export function platform(): Promise<string> {
  return invoke<string>("plugin:os|platform");
}

export function version(): Promise<string> {
  return invoke<string>("plugin:os|version");
}
