// The ask area's face. It owns the ask drawer with its conversation and the
// review of the actions it proposes, the compose host, and e-mail composing:
// the compose store and dialog and the recipient field.
export { ComposeEmailDialog } from "./ComposeEmailDialog";
export { useComposeStore } from "./compose-store";
export { AskDrawer, AskDrawerSheet, ComposeEmailHost } from "./overlays";
export { EMAIL_PATTERN } from "./recipients";
export { useAskStore } from "./store";
