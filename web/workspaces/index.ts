// The workspaces area's face. It owns team workspaces: their pages, data
// calls, roster and the team switcher (the active workspace itself is in
// web/shared/workspaces).
export { TeamSwitcher } from "./TeamSwitcher";
export { acceptWorkspaceInvite, previewWorkspaceInvite, type InviteAcceptance } from "./data";
export { TeamDashboardPage, WorkspacePeoplePage, WorkspaceSettingsPage } from "./pages";
export { loadWorkspaceRoster } from "./roster";
