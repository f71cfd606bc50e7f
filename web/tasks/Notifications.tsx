// The notification row and the top bar's bell. Texts come from the backend and are drawn as text; an action's
// route is followed only when it is a path of our own.
import { useState } from "react";
import { Link } from "react-router";
import {
  Bell,
  CircleCheck,
  CircleUserRound,
  Clock,
  FileText,
  Gauge,
  Lightbulb,
  Link as LinkIcon,
  ListChecks,
  Megaphone,
  Mic,
  RefreshCw,
  ShieldCheck,
  Sparkles,
  UserPlus,
  X,
  type LucideIcon,
} from "lucide-react";
import { Button, Popover, PopoverContent, PopoverTrigger, ScrollArea } from "../core/ui";
import { cn } from "../core/lib/cn";
import { shortAgo } from "../core/lib/format";
import { safeReturnPath } from "../core/auth/store";
import { useNotificationsStore, type AppNotification } from "./notifications-store";

export const NOTIFICATION_ICONS: Record<string, LucideIcon> = {
  meeting_starting: Mic,
  meeting_summary: Sparkles,
  action_items: CircleCheck,
  doc_needs_input: FileText,
  doc_data_extracted: Lightbulb,
  task_due: Clock,
  integration: LinkIcon,
  usage_threshold: Gauge,
  compliance: ShieldCheck,
  sync: RefreshCw,
  person_enriched: CircleUserRound,
  broadcast_message: Megaphone,
  poll_message: ListChecks,
  workspace_member_joined: UserPlus,
};

const BELL_ROWS = 6;

/** The backend's route when it is one of our own paths ("/…", never "//…" or "/\…"), else none. */
export function inAppPath(href: string | undefined): string | null {
  return href !== undefined && safeReturnPath(href) === href ? href : null;
}

export const unreadOf = (list: AppNotification[]) => list.filter((n) => !n.read).length;
export const unreadLine = (count: number) => (count > 0 ? `${count} unread` : "You're all caught up");

export function NotificationRow({ notification: n, dense = false, onNavigate }: { notification: AppNotification; dense?: boolean; onNavigate?: () => void }) {
  const Icon = NOTIFICATION_ICONS[n.type] ?? Bell;
  const href = inAppPath(n.actionHref);
  const { markRead, dismiss } = useNotificationsStore.getState();
  return (
    <div className={cn("group flex gap-3", dense ? "px-3 py-2.5" : "px-4 py-3.5", !n.read && "bg-pendro-spring/5")} data-testid="notification-row">
      <div
        className={cn(
          "flex shrink-0 items-center justify-center rounded-lg",
          dense ? "size-7" : "size-9",
          n.urgent ? "bg-accent text-pendro-spring" : n.read ? "bg-pendro-surface-2 text-muted-foreground" : "bg-pendro-surface-3 text-pendro-cream",
        )}
      >
        <Icon className={dense ? "size-3.5" : "size-4"} aria-hidden />
      </div>
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-2">
          {!n.read && <span className={cn("size-1.5 shrink-0 rounded-full", n.urgent ? "bg-pendro-spring" : "bg-pendro-spring-soft")} aria-hidden />}
          <span className={cn("truncate font-medium", dense ? "text-xs" : "text-sm", n.read && "text-muted-foreground")}>{n.title}</span>
          <span className="ml-auto shrink-0 font-mono text-[11px] text-muted-foreground" data-testid="notification-age">
            {shortAgo(n.createdAt)}
          </span>
          {/* In the row's flow after the age, so showing it on hover never covers the age. */}
          <button
            type="button"
            aria-label={`Dismiss ${n.title}`}
            className="-my-1 -mr-1 shrink-0 rounded p-1 text-muted-foreground opacity-0 hover:bg-secondary focus-visible:opacity-100 group-hover:opacity-100"
            onClick={(event) => {
              event.stopPropagation();
              dismiss(n.id);
            }}
          >
            <X className="size-3.5" aria-hidden />
          </button>
        </div>
        {n.description !== undefined && <p className={cn("mt-0.5 text-muted-foreground", dense ? "line-clamp-2 text-xs" : "text-sm")}>{n.description}</p>}
        {n.actionLabel !== undefined && (
          <div className="mt-2 flex items-center gap-2">
            {href ? (
              <Button asChild size="sm" variant="secondary" className="h-7">
                <Link
                  to={href}
                  onClick={() => {
                    markRead(n.id);
                    onNavigate?.();
                  }}
                >
                  {n.actionLabel}
                </Link>
              </Button>
            ) : (
              <Button type="button" size="sm" variant="secondary" className="h-7">
                {n.actionLabel}
              </Button>
            )}
            {!n.read && (
              <Button type="button" size="sm" variant="ghost" className="h-7" onClick={() => markRead(n.id)}>
                Mark read
              </Button>
            )}
          </div>
        )}
      </div>
    </div>
  );
}

export function NotificationBell() {
  const notifications = useNotificationsStore((s) => s.notifications);
  const [open, setOpen] = useState(false);
  const unread = unreadOf(notifications);
  const close = () => setOpen(false);
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <Button variant="ghost" size="icon" aria-label={unread > 0 ? `Notifications, ${unread} unread` : "Notifications"} className="relative">
          <Bell aria-hidden />
          {unread > 0 && (
            <span
              aria-hidden
              data-testid="notification-badge"
              className="absolute right-1 top-1 min-w-4 rounded-full bg-pendro-spring px-1 text-center text-[10px] font-semibold leading-4 text-pendro-ink"
            >
              {unread > 9 ? "9+" : unread}
            </span>
          )}
        </Button>
      </PopoverTrigger>
      <PopoverContent align="end" className="w-96" aria-label="Notifications">
        <div className="flex items-start justify-between gap-2 border-b border-border px-4 py-3">
          <div>
            <div className="text-sm font-semibold">Notifications</div>
            <div className="text-xs text-muted-foreground">{unreadLine(unread)}</div>
          </div>
          {unread > 0 && (
            <Button size="sm" variant="ghost" onClick={() => useNotificationsStore.getState().markAllRead()}>
              Mark all read
            </Button>
          )}
        </div>
        {notifications.length === 0 ? (
          <p className="px-4 py-8 text-center text-sm text-muted-foreground">No notifications yet.</p>
        ) : (
          <ScrollArea className="max-h-96">
            <div className="divide-y divide-border">
              {notifications.slice(0, BELL_ROWS).map((n) => (
                <NotificationRow key={n.id} notification={n} dense onNavigate={close} />
              ))}
            </div>
          </ScrollArea>
        )}
        <div className="border-t border-border px-4 py-2.5 text-center">
          <Link to="/notifications" onClick={close} className="text-xs font-medium text-pendro-spring hover:underline">
            View all notifications
          </Link>
        </div>
      </PopoverContent>
    </Popover>
  );
}
