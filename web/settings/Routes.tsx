// The settings area's routes; each page is its own chunk, loaded when first shown.
import { lazyPage } from "../core/ui/lazy-page";

export const SettingsPage = lazyPage(() => import("./Pages").then((m) => m.SettingsPage));
export const AppsSkillsPage = lazyPage(() => import("./AppsSkillsPage").then((m) => m.AppsSkillsPage));
