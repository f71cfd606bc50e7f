// Loads the shell's script bindings on first use: one small module per
// facility, fetched only inside the shell and at most once per window.
import * as core from "./ipc";

const loaders = {
  core: () => Promise.resolve(core),
  event: () => import("./bindings/event"),
  notification: () => import("./bindings/notification"),
  opener: () => import("./bindings/opener"),
  os: () => import("./bindings/os"),
  dialog: () => import("./bindings/dialog"),
  fs: () => import("./bindings/fs"),
  deepLink: () => import("./bindings/deep-link"),
  updater: () => import("./bindings/updater"),
  process: () => import("./bindings/process"),
  window: () => import("./bindings/window"),
  app: () => import("./bindings/app"),
  dpi: () => import("./bindings/dpi"),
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
