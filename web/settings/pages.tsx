import { NotBuiltPage } from "../core/frame/NotBuiltPage";

export function SettingsPage() {
  return <NotBuiltPage name="Settings" />;
}

export function AppsSkillsPage() {
  return <NotBuiltPage name="Apps & Skills" />;
}
