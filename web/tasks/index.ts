// The tasks area's face. It owns the dashboard, tasks, calendar,
// notifications and polls with their realtime channels, and meeting links.
export { openMeetingLink, safeMeetingUrl } from "./meeting-link";
export { CalendarPage, DashboardPage, NotificationsPage, PollPage, TasksPage } from "./pages";
export { followRows, replaceById } from "./realtime";
export { startCalendarSync } from "./calendar-sync";
export { syncCalendar, useCalendarStore, useNotificationsStore, useTasksStore, type Task } from "./stores";
export { NotificationBell, SyncStatusIndicator } from "./top-bar";
