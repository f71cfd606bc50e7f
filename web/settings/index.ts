// The settings area's face. It owns settings, integrations (the connector
// registry, the e-mail connect button), capabilities and credits.
export { ConnectEmailButton } from "./ConnectEmailButton";
export { hasConnectedCrm, listConnectedIntegrations, useCapabilitiesStore } from "./capabilities-store";
export { useCreditsStore } from "./credits-store";
export { INTEGRATIONS } from "./integrations";
export { AppsSkillsPage, SettingsPage } from "./pages";
