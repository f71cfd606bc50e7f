// What the frame's top bar shows of this area.
export { NotificationBell } from "./Notifications";
export { SyncStatusIndicator } from "./SyncStatus";
