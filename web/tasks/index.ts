// The tasks area's face. It owns the dashboard, tasks, calendar,
// notifications and polls with their realtime channels.
export { CalendarPage, DashboardPage, NotificationsPage, PollPage, TasksPage } from "./pages";
export { startCalendarSync } from "./calendar-sync";
export { syncCalendar, useCalendarStore, useNotificationsStore, useTasksStore, type Task } from "./stores";
export { NotificationBell, SyncStatusIndicator } from "./top-bar";
