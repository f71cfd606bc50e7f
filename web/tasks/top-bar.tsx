import { Bell } from "lucide-react";

/** The bell without notifications: they are not built yet. */
export function NotificationBell() {
  return (
    <button type="button" disabled title="Notifications are not built yet" className="inline-flex size-9 items-center justify-center rounded-lg text-muted-foreground">
      <Bell className="size-4" aria-hidden />
    </button>
  );
}

/** Shows nothing: no calendar is connected before integrations are built. */
export function SyncStatusIndicator() {
  return null;
}
