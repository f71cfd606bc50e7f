// The settings area's face. It owns the settings page and its sections (plan,
// credits, API preview, privacy and security, integrations and the e-mail
// brain card), the apps and skills page, the e-mail connect button,
// capabilities and credits; the connector registry, which only the lazily
// loaded review reads, is in web/shared/integrations.
export { ConnectEmailButton } from "./ConnectEmailButton";
export { hasConnectedCrm, listConnectedIntegrations, useCapabilitiesStore } from "../shared/integrations/capabilities";
export { useCreditsStore } from "./credits-store";
export { AppsSkillsPage, SettingsPage } from "./routes";
