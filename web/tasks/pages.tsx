import { lazyPage } from "../core/ui/lazy-page";

export { DashboardPage } from "./dashboard";
export { TasksPage } from "./TasksPage";

// The calendar is its own chunk, loaded when first shown.
export const CalendarPage = lazyPage(() => import("./calendar/CalendarPage").then((m) => m.CalendarPage));

export { NotificationsPage, PollPage } from "./notifications";
