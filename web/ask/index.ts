// The ask area's face. It owns the ask drawer with its conversation and the
// review of the actions it proposes, the compose host, and e-mail composing:
// the compose store and dialog and the recipient field. The drawer and the
// dialog are loaded when first opened.
export { useComposeStore } from "./compose-store";
export { AskDrawer, ComposeEmailDialog, ComposeEmailHost } from "./Overlays";
export { useAskStore } from "./store";
