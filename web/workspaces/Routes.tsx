// The workspaces area's routes; each page is its own chunk, loaded when first shown.
import { lazyPage } from "../core/ui/lazy-page";

export const TeamDashboardPage = lazyPage(() => import("./Pages").then((m) => m.TeamDashboardPage));
export const WorkspacePeoplePage = lazyPage(() => import("./PeoplePage").then((m) => m.WorkspacePeoplePage));
export const WorkspaceSettingsPage = lazyPage(() => import("./SettingsPage").then((m) => m.WorkspaceSettingsPage));
