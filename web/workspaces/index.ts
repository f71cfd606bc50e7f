// The workspaces area's face. It owns team workspaces: their pages, roster
// and the team switcher (the active workspace and the workspace data calls,
// which the store reads, are in web/shared/workspaces).
export { TeamSwitcher } from "./TeamSwitcher";
export { acceptWorkspaceInvite, type InviteAcceptance } from "../shared/workspaces/data";
export { TeamDashboardPage, WorkspacePeoplePage, WorkspaceSettingsPage } from "./pages";
export { loadWorkspaceRoster } from "./roster";
