import { useState } from "react";
import { Loader2, Mail, ShieldCheck, Sparkles } from "lucide-react";
import { Button, Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "../../core/ui";

export interface EmailBrainConsentDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  providerLabel: string;
  onConfirm(): Promise<void>;
}

/** Asks before the brain reads a mailbox; a failed confirm keeps the dialog open. */
export function EmailBrainConsentDialog({ open, onOpenChange, providerLabel, onConfirm }: EmailBrainConsentDialogProps) {
  const [starting, setStarting] = useState(false);
  const confirm = async () => {
    setStarting(true);
    try {
      await onConfirm();
      onOpenChange(false);
    } catch {
      // The caller has said what went wrong; the user may try again.
    } finally {
      setStarting(false);
    }
  };
  return (
    <Dialog open={open} onOpenChange={(next) => !starting && onOpenChange(next)}>
      <DialogContent>
        <DialogHeader>
          <Sparkles className="size-5 text-primary" aria-hidden />
          <DialogTitle>Build your brain from {providerLabel}?</DialogTitle>
          <DialogDescription>
            Pendro can read your mailbox to learn who you work with and what matters — keeping Ask Pendro and your Relationships page current without you
            lifting a finger.
          </DialogDescription>
        </DialogHeader>
        <p className="flex items-start gap-2 rounded-lg border border-border p-3 text-sm">
          <Mail className="mt-0.5 size-4 shrink-0" aria-hidden />
          <span>
            Reads your <strong>Primary inbox and Sent mail</strong> only. Spam, promotions, and newsletters are ignored — never stored.
          </span>
        </p>
        <p className="flex items-center gap-2 text-xs text-muted-foreground">
          <ShieldCheck className="size-3.5" aria-hidden />
          You can turn this off anytime in Settings → Integrations.
        </p>
        <div className="flex justify-end gap-2">
          <Button type="button" variant="outline" disabled={starting} onClick={() => onOpenChange(false)}>
            Not now
          </Button>
          <Button type="button" disabled={starting} onClick={() => void confirm()}>
            {starting ? <Loader2 className="animate-spin" aria-hidden /> : <Sparkles aria-hidden />}
            {starting ? "Starting…" : "Build my brain"}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
