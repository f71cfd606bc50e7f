import { NotBuiltPage } from "../core/ui/NotBuiltPage";

export function TeamDashboardPage() {
  return <NotBuiltPage name="Workspace" />;
}

export function WorkspacePeoplePage() {
  return <NotBuiltPage name="Workspace people" />;
}

export function WorkspaceSettingsPage() {
  return <NotBuiltPage name="Workspace settings" />;
}
