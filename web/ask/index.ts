// The ask area's face. It owns the ask drawer and its overlays (actions,
// compose host), and e-mail composing: the compose store and dialog and the
// recipient field.
export { ComposeEmailDialog } from "./ComposeEmailDialog";
export { useComposeStore } from "./compose-store";
export { ActionsDialog, AskDrawerSheet, ComposeEmailHost } from "./overlays";
export { EMAIL_PATTERN } from "./recipients";
export { useAskStore } from "./store";
