// The workspaces area's face. It owns team workspaces: their pages and the
// team switcher (the active workspace, the roster, which the lazily loaded
// review reads, and the workspace data calls, which the store reads, are in
// web/shared/workspaces).
export { TeamSwitcher } from "./TeamSwitcher";
export { TeamDashboardPage, WorkspacePeoplePage, WorkspaceSettingsPage } from "./Routes";
