// Single-file open and save dialogs. The path a dialog returns is the only
// one that this window may then read (open) or write (save).
import { invoke } from "../ipc";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface DialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** The picked file's path, or null when the user cancelled. */
export function open(options: DialogOptions = {}): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|open", { ...options });
}

export function save(options: DialogOptions = {}): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", { ...options });
}
