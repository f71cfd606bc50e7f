// The settings area's face. It owns the settings page and its sections (plan,
// credits, API preview, privacy and security), integrations (the connector
// registry, the e-mail connect button), capabilities and credits.
export { ConnectEmailButton } from "./ConnectEmailButton";
export { useCapabilitiesStore } from "./capabilities-store";
export { useCreditsStore } from "./credits-store";
export { INTEGRATIONS } from "./integrations";
export { AppsSkillsPage, SettingsPage } from "./pages";
