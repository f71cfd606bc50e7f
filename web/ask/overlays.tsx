import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "../core/ui";
import { useAskStore } from "./store";

export function AskDrawerSheet() {
  const isOpen = useAskStore((s) => s.isOpen);
  return (
    <Dialog open={isOpen} onOpenChange={(open) => !open && useAskStore.getState().closeDrawer()}>
      <DialogContent data-not-built="Ask Pendro">
        <DialogHeader>
          <DialogTitle>Ask Pendro</DialogTitle>
          <DialogDescription>Asking is not built yet.</DialogDescription>
        </DialogHeader>
      </DialogContent>
    </Dialog>
  );
}

/** Nothing opens it before actions are built. */
export function ActionsDialog() {
  return null;
}

/** Nothing opens it before the e-mail composer is built. */
export function ComposeEmailHost() {
  return null;
}
