import { NotBuiltPage } from "../core/ui/NotBuiltPage";

export function SettingsPage() {
  return <NotBuiltPage name="Settings" />;
}

export function AppsSkillsPage() {
  return <NotBuiltPage name="Apps & Skills" />;
}
