import { Button, Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "../core/ui";

/** A document picked for a meeting and how the meeting uses it. */
export type DocumentUsage = "fill" | "context";
export type DocumentPicks = Record<string, DocumentUsage>;

export interface AttachDocumentsDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  onConfirm(picks: DocumentPicks): void;
  busy?: boolean;
}

// Documents are not built yet: the picker offers none, so both buttons start without documents.
export function AttachDocumentsDialog({ open, onOpenChange, onConfirm, busy = false }: AttachDocumentsDialogProps) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent data-not-built="Attach documents">
        <DialogHeader>
          <DialogTitle>Start recording</DialogTitle>
          <DialogDescription>Attaching documents is not built yet.</DialogDescription>
        </DialogHeader>
        <div className="flex justify-end gap-2">
          <Button variant="ghost" disabled={busy} onClick={() => onConfirm({})}>
            Skip — start without documents
          </Button>
          <Button disabled={busy} onClick={() => onConfirm({})}>
            Start recording
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
