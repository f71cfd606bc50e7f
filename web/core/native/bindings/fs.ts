import { invoke } from "../ipc";

export async function readFile(path: string): Promise<Uint8Array> {
  const bytes = await invoke<number[]>("plugin:fs|read_file", { path });
  return Uint8Array.from(bytes);
}

export function writeFile(path: string, data: Uint8Array): Promise<void> {
  return invoke<void>("plugin:fs|write_file", { path, data: Array.from(data) });
}
