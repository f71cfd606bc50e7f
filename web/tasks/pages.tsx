import { NotBuiltPage } from "../core/ui/NotBuiltPage";
import { lazyPage } from "../core/ui/lazy-page";

export function DashboardPage() {
  return <NotBuiltPage name="Dashboard" />;
}

export function TasksPage() {
  return <NotBuiltPage name="Tasks" />;
}

// The calendar is its own chunk, loaded when first shown.
export const CalendarPage = lazyPage(() => import("./calendar/CalendarPage").then((m) => m.CalendarPage));

export { NotificationsPage, PollPage } from "./notifications";
