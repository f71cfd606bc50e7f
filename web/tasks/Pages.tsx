// The tasks area's routes; each page is its own chunk, loaded when first shown.
import { lazyPage } from "../core/ui/lazy-page";

export const DashboardPage = lazyPage(() => import("./Dashboard").then((m) => m.DashboardPage));
export const TasksPage = lazyPage(() => import("./TasksPage").then((m) => m.TasksPage));
export const CalendarPage = lazyPage(() => import("./calendar/CalendarPage").then((m) => m.CalendarPage));
export const NotificationsPage = lazyPage(() => import("./NotificationsPage").then((m) => m.NotificationsPage));
export const PollPage = lazyPage(() => import("./NotificationsPage").then((m) => m.PollPage));
