import { NotBuiltPage } from "../core/ui/NotBuiltPage";

export function DashboardPage() {
  return <NotBuiltPage name="Dashboard" />;
}

export function TasksPage() {
  return <NotBuiltPage name="Tasks" />;
}

export function CalendarPage() {
  return <NotBuiltPage name="Calendar" />;
}

export { NotificationsPage, PollPage } from "./notifications";
