import { NotBuiltPage } from "../core/ui/NotBuiltPage";

export { DashboardPage } from "./dashboard";
export { TasksPage } from "./TasksPage";

export function CalendarPage() {
  return <NotBuiltPage name="Calendar" />;
}

export { NotificationsPage, PollPage } from "./notifications";
