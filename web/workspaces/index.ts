// The workspaces area's face. It owns team workspaces: their pages, data
// calls and the team switcher (the active workspace and the roster, which
// the lazily loaded review reads, are in web/shared/workspaces).
export { TeamSwitcher } from "./TeamSwitcher";
export { acceptWorkspaceInvite, previewWorkspaceInvite, type InviteAcceptance } from "./data";
export { TeamDashboardPage, WorkspacePeoplePage, WorkspaceSettingsPage } from "./pages";
