// Reading and writing the files the user picked in a dialog. Contents cross
// the bridge as base64.
import { invoke } from "../ipc";
import { bytesToBase64 } from "../../lib/base64";

function fromBase64(text: string): Uint8Array {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

export async function readFile(path: string): Promise<Uint8Array> {
  return fromBase64(await invoke<string>("plugin:fs|read_file", { path }));
}

export async function writeFile(path: string, data: Uint8Array): Promise<void> {
  await invoke("plugin:fs|write_file", { path, data: bytesToBase64(data) });
}
