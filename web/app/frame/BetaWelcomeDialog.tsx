import { useRef } from "react";
import { ArrowRight, FlaskConical, MessageCircle, RefreshCw, type LucideIcon } from "lucide-react";
import { Button, Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle, LogoMark } from "../../core/ui";
import { useFeedbackPanelStore } from "../../core/feedback/FeedbackWidget";

export const BETA_WELCOME_POINTS: { icon: LucideIcon; title: string; body: string }[] = [
  { icon: FlaskConical, title: "This is an early build", body: "Most things work well — but you'll hit rough edges, and a few features are still landing." },
  { icon: RefreshCw, title: "Updates arrive automatically", body: "We ship fixes fast. You'll get them in the background — no reinstalling." },
  { icon: MessageCircle, title: "Your feedback shapes Pendro", body: "Hit something broken or clunky? Tell us — there's a feedback button on every screen." },
];

export function BetaWelcomeDialog({ open, onDismiss }: { open: boolean; onDismiss: () => void }) {
  const primary = useRef<HTMLButtonElement>(null);
  return (
    <Dialog open={open} onOpenChange={(next) => !next && onDismiss()}>
      <DialogContent
        className="max-w-lg"
        // Focus starts on the way on, not on the secondary "Send feedback" that comes first.
        onOpenAutoFocus={(event) => {
          event.preventDefault();
          primary.current?.focus();
        }}
      >
        <DialogHeader className="items-center text-center">
          <div className="relative mb-2">
            <div className="absolute inset-0 rounded-full bg-primary/30 blur-xl" aria-hidden />
            <LogoMark size={52} className="relative" />
          </div>
          <DialogTitle>Welcome to the Pendro beta</DialogTitle>
          <DialogDescription>Thanks for being one of the first to try Pendro. Here's what to expect.</DialogDescription>
        </DialogHeader>
        <ul className="flex flex-col gap-3">
          {BETA_WELCOME_POINTS.map(({ icon: Icon, title, body }) => (
            <li key={title} className="flex gap-3">
              <span className="flex size-8 shrink-0 items-center justify-center rounded-md bg-primary/10 text-primary">
                <Icon className="size-4" aria-hidden />
              </span>
              <div>
                <p className="text-sm font-medium">{title}</p>
                <p className="text-sm text-muted-foreground">{body}</p>
              </div>
            </li>
          ))}
        </ul>
        <div className="flex justify-end gap-2">
          <Button
            variant="ghost"
            size="sm"
            onClick={() => {
              onDismiss();
              useFeedbackPanelStore.getState().setOpen(true);
            }}
          >
            <MessageCircle aria-hidden />
            Send feedback
          </Button>
          <Button ref={primary} onClick={onDismiss}>
            Start exploring
            <ArrowRight aria-hidden />
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
