import { useEffect, useRef } from "react";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "../core/ui";
import { useRecordLauncherStore } from "./launcher-store";

// The launcher is not built yet: it says so instead of starting anything, for
// the dialog and for a quick start alike.
export function RecordLauncher() {
  const isOpen = useRecordLauncherStore((s) => s.isOpen);
  const nonce = useRecordLauncherStore((s) => s.quickStartNonce);
  const seen = useRef(nonce);
  useEffect(() => {
    if (nonce !== seen.current) {
      seen.current = nonce;
      useRecordLauncherStore.getState().open(useRecordLauncherStore.getState().defaultTitle);
    }
  }, [nonce]);
  return (
    <Dialog open={isOpen} onOpenChange={(open) => !open && useRecordLauncherStore.getState().close()}>
      <DialogContent data-not-built="Record">
        <DialogHeader>
          <DialogTitle>Record</DialogTitle>
          <DialogDescription>The record launcher is not built yet.</DialogDescription>
        </DialogHeader>
      </DialogContent>
    </Dialog>
  );
}

/** Not built yet: shows nothing. */
export function ReturnToRecordingButton() {
  return null;
}
