// What the frame's top bar shows of this area.
export { NotificationBell } from "./notifications";
export { SyncStatusIndicator } from "./sync-status";
