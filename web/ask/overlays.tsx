import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "../core/ui";
import { useAskStore } from "./store";
import { useComposeStore } from "./compose-store";
import { ComposeEmailDialog } from "./ComposeEmailDialog";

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

/** The compose dialog bound to the compose store, mounted once by the frame. */
export function ComposeEmailHost() {
  const open = useComposeStore((s) => s.open);
  const to = useComposeStore((s) => s.to);
  const subject = useComposeStore((s) => s.subject);
  const body = useComposeStore((s) => s.body);
  const source = useComposeStore((s) => s.source);
  const meetingId = useComposeStore((s) => s.meetingId);
  const setOpen = useComposeStore((s) => s.setOpen);
  return (
    <ComposeEmailDialog
      open={open}
      onOpenChange={setOpen}
      to={to}
      subject={subject}
      body={body}
      {...(source !== undefined ? { source } : {})}
      {...(meetingId !== undefined ? { meetingId } : {})}
    />
  );
}
