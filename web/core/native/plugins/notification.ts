// Desktop notifications.
import { invoke } from "../ipc";

export type Permission = "granted" | "denied" | "default";

export interface NotificationOptions {
  title: string;
  body?: string;
}

export function isPermissionGranted(): Promise<boolean> {
  return invoke<boolean>("plugin:notification|is_permission_granted");
}

export function requestPermission(): Promise<Permission> {
  return invoke<Permission>("plugin:notification|request_permission");
}

/** Rejects with the notification system's error when it cannot show one. */
export async function sendNotification(options: NotificationOptions | string): Promise<void> {
  const { title, body } = typeof options === "string" ? { title: options, body: undefined } : options;
  await invoke("plugin:notification|notify", { title, body: body ?? null });
}
