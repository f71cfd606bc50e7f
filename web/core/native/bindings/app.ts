import { invoke } from "../ipc";

export function getVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}
