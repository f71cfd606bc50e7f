// The settings area's face. It owns the settings page and its sections (plan,
// credits, API preview, privacy and security, integrations and the e-mail
// brain card), the apps and skills page and the e-mail connect button.
// Capabilities and the connector registry are in web/shared/integrations,
// the credits store in web/shared/plans.
export { ConnectEmailButton } from "./ConnectEmailButton";
export { AppsSkillsPage, SettingsPage } from "./Routes";
