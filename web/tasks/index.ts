// The tasks area's face. It owns the dashboard, tasks, calendar,
// notifications and polls with their realtime channels.
export { CalendarPage, DashboardPage, NotificationsPage, PollPage, TasksPage } from "./Pages";
export { startCalendarSync } from "./calendar-sync";
export { syncCalendar, useCalendarStore } from "./calendar-store";
export { useNotificationsStore } from "./notifications-store";
export { useTasksStore, type Task } from "./tasks-store";
export { NotificationBell, SyncStatusIndicator } from "./top-bar";
