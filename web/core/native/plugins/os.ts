// What the shell reports of the operating system.
import { invoke } from "../ipc";

/** "linux" on this build ("windows", "macos" elsewhere). */
export function platform(): Promise<string> {
  return invoke<string>("plugin:os|platform");
}

export function version(): Promise<string> {
  return invoke<string>("plugin:os|version");
}

export function arch(): Promise<string> {
  return invoke<string>("plugin:os|arch");
}

/** A BCP 47 tag such as "en-US", or null. */
export function locale(): Promise<string | null> {
  return invoke<string | null>("plugin:os|locale");
}
