// Loads the shell's script bindings on first use: one small module per
// facility, fetched only inside the shell and at most once per window.
import * as core from "./ipc";

const loaders = {
  core: () => Promise.resolve(core),
  event: () => import("./plugins/event"),
  notification: () => import("./plugins/notification"),
  opener: () => import("./plugins/opener"),
  os: () => import("./plugins/os"),
  dialog: () => import("./plugins/dialog"),
  fs: () => import("./plugins/fs"),
  deepLink: () => import("./plugins/deep-link"),
  updater: () => import("./plugins/updater"),
  process: () => import("./plugins/process"),
  window: () => import("./plugins/window"),
  app: () => import("./plugins/app"),
  dpi: () => import("./plugins/dpi"),
};

export type BindingName = keyof typeof loaders;
export type Binding<K extends BindingName> = Awaited<ReturnType<(typeof loaders)[K]>>;

const loading = new Map<BindingName, Promise<unknown>>();

/** Concurrent first calls share one pending load; a failed load is tried again next time. */
export function loadBinding<K extends BindingName>(name: K): Promise<Binding<K>> {
  let pending = loading.get(name) as Promise<Binding<K>> | undefined;
  if (!pending) {
    pending = loaders[name]() as Promise<Binding<K>>;
    loading.set(name, pending);
    pending.catch(() => loading.delete(name));
  }
  return pending;
}
