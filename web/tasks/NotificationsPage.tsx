// The notifications and polls pages, each loaded when first shown.
import { Link } from "react-router";
import { ArrowLeft, Bell, ListChecks } from "lucide-react";
import { Button, Card, CardContent, EmptyState } from "../core/ui";
import { NotificationRow, unreadLine, unreadOf } from "./Notifications";
import { useNotificationsStore } from "./notifications-store";

export function NotificationsPage() {
  const notifications = useNotificationsStore((s) => s.notifications);
  const unread = unreadOf(notifications);
  return (
    <div className="mx-auto max-w-3xl space-y-4 p-6">
      <div className="flex items-end justify-between gap-3">
        <div>
          <h2 className="text-xl font-semibold">Notifications</h2>
          <p className="text-sm text-muted-foreground">{unreadLine(unread)}</p>
        </div>
        {unread > 0 && (
          <Button size="sm" variant="outline" onClick={() => useNotificationsStore.getState().markAllRead()}>
            Mark all read
          </Button>
        )}
      </div>
      {notifications.length === 0 ? (
        <EmptyState
          icon={<Bell className="size-5" aria-hidden />}
          title="No notifications yet"
          description="Meeting summaries, action items, and announcements from the Pendro team will show up here."
        />
      ) : (
        <div className="divide-y divide-border overflow-hidden rounded-xl border border-border bg-pendro-surface">
          {notifications.map((n) => (
            <NotificationRow key={n.id} notification={n} />
          ))}
        </div>
      )}
    </div>
  );
}

/** Polls can't be answered in this version: the page says so and loads nothing. */
export function PollPage() {
  return (
    <div className="mx-auto max-w-xl space-y-4 p-6">
      <Link to="/notifications" className="inline-flex items-center gap-1 text-sm text-muted-foreground hover:text-foreground">
        <ArrowLeft className="size-4" aria-hidden />
        Notifications
      </Link>
      <Card>
        <CardContent className="flex flex-col items-center gap-3 py-10 text-center">
          <ListChecks className="size-8 text-pendro-spring" aria-hidden />
          <h2 className="text-lg font-semibold">Update Pendro to answer this poll</h2>
          <p className="max-w-sm text-sm text-muted-foreground">
            This version of Pendro can't open polls yet. Update to the latest version and try the link again.
          </p>
        </CardContent>
      </Card>
    </div>
  );
}
