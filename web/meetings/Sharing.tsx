// Sharing a meeting: the share dialog, the review page's shares card, and the revoke confirmation.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { AlertTriangle, Ban, Eye, Share2, X } from "lucide-react";
import { toast } from "../core/toast/store";
import { formatDayLabel } from "../core/lib/format";
import { cn } from "../core/lib/cn";
import { errorMessage } from "../core/lib/errors";
import {
  Avatar,
  AvatarFallback,
  Badge,
  Button,
  Card,
  CardContent,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogHeader,
  DialogTitle,
  Switch,
} from "../core/ui";
import type { BadgeProps } from "../core/ui/Badge";
import { DueDatePicker } from "../shared/tasks/DueDatePicker";
import { useSharesStore, type MeetingShare } from "./shares-store";
import { checkRecipient, initialsFromEmail, sendList, shareOutcomeToasts, shareScopeText, type ShareAttempt } from "./share-text";

/** The fields empty again only after the dialog has faded out. */
export const SHARE_DIALOG_RESET_MS = 200;

const STATUS_BADGES: Record<string, { text: string; variant: BadgeProps["variant"] }> = {
  sent: { text: "Sent · awaiting sign-up", variant: "outline" },
  accepted: { text: "Accepted", variant: "secondary" },
  first_viewed: { text: "Viewed", variant: "success" },
  revoked: { text: "Revoked", variant: "danger" },
  expired: { text: "Expired", variant: "outline" },
};

export function ShareStatusBadge({ status }: { status: string }) {
  const badge = STATUS_BADGES[status] ?? { text: status, variant: "outline" as const };
  return (
    <Badge variant={badge.variant} data-testid="share-status">
      {status === "revoked" && <Ban className="size-3" aria-hidden />}
      {badge.text}
    </Badge>
  );
}

function ShareScopeToggle({ label, description, checked, onChange }: { label: string; description: string; checked: boolean; onChange(value: boolean): void }) {
  return (
    <label className="flex items-center justify-between gap-4 py-2">
      <span>
        <span className="block text-sm font-medium">{label}</span>
        <span className="block text-xs text-muted-foreground">{description}</span>
      </span>
      <Switch checked={checked} onCheckedChange={onChange} aria-label={label} />
    </label>
  );
}

export interface ShareDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  meetingId: string;
  meetingTitle: string;
}

export function ShareDialog({ open, onOpenChange, meetingId, meetingTitle }: ShareDialogProps) {
  const [typed, setTyped] = useState("");
  const [chips, setChips] = useState<string[]>([]);
  const [summary, setSummary] = useState(true);
  const [transcript, setTranscript] = useState(true);
  const [message, setMessage] = useState("");
  const [expiry, setExpiry] = useState<Date | null>(null);
  const [error, setError] = useState<string | null>(null);
  const sendingRef = useRef(false);
  const resetTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (resetTimer.current) clearTimeout(resetTimer.current);
    },
    [],
  );

  const reset = () => {
    setTyped("");
    setChips([]);
    setSummary(true);
    setTranscript(true);
    setMessage("");
    setExpiry(null);
    setError(null);
  };

  const close = () => {
    onOpenChange(false);
    if (resetTimer.current) clearTimeout(resetTimer.current);
    resetTimer.current = setTimeout(reset, SHARE_DIALOG_RESET_MS);
  };

  const addTyped = () => {
    const check = checkRecipient(typed, chips);
    if (!check) return;
    if (check.error) return setError(check.error);
    setChips([...chips, check.address]);
    setTyped("");
    setError(null);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter" || e.key === ",") {
      e.preventDefault();
      addTyped();
    } else if (e.key === "Backspace" && typed === "" && chips.length > 0) {
      setChips(chips.slice(0, -1));
    }
  };

  const send = async () => {
    if (sendingRef.current) return;
    const { list, error: invalid } = sendList(typed, chips);
    if (invalid) return setError(invalid);
    if (list.length === 0 || (!summary && !transcript)) return;
    // The button keeps its label and state while sending; a second submit is ignored here.
    sendingRef.current = true;
    const attempts: ShareAttempt[] = [];
    const note = message.trim();
    for (const address of list) {
      try {
        const result = await useSharesStore.getState().createShare({
          meetingId,
          recipientEmail: address,
          scopeSummary: summary,
          scopeTranscript: transcript,
          ...(note !== "" ? { message: note } : {}),
          expiresAt: expiry,
        });
        attempts.push({ address, ok: true, emailSent: result.emailSent, emailError: result.emailError });
      } catch (failure) {
        attempts.push({ address, ok: false, error: errorMessage(failure) });
      }
    }
    sendingRef.current = false;
    for (const t of shareOutcomeToasts(attempts)) toast[t.variant](t.title, t.description);
    // Nothing created: everything stays for another try.
    if (attempts.some((a) => a.ok)) close();
  };

  const canSend = chips.length > 0 && (summary || transcript);

  return (
    <Dialog open={open} onOpenChange={(next) => (next ? onOpenChange(true) : close())}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle className="flex items-center gap-2">
            <Share2 className="size-4" aria-hidden /> Share this meeting
          </DialogTitle>
          <DialogDescription className="truncate">{meetingTitle}</DialogDescription>
        </DialogHeader>
        <form
          className="flex flex-col gap-4"
          onSubmit={(e) => {
            e.preventDefault();
            void send();
          }}
        >
          <div className="flex flex-col gap-1.5">
            <span className="text-sm font-medium">Recipients</span>
            <div className={cn("flex flex-wrap items-center gap-1.5 rounded-lg border p-2", error ? "border-destructive" : "border-input")}>
              {chips.map((address) => (
                <span
                  key={address}
                  className="inline-flex items-center gap-1 rounded-full bg-pendro-surface-2 px-2 py-0.5 text-xs"
                  data-testid="recipient-chip"
                >
                  {address}
                  <button type="button" aria-label={`Remove ${address}`} onClick={() => setChips(chips.filter((c) => c !== address))}>
                    <X className="size-3" aria-hidden />
                  </button>
                </span>
              ))}
              <input
                className="min-w-32 flex-1 bg-transparent text-sm outline-none"
                aria-label="Recipients"
                placeholder={chips.length === 0 ? "name@company.com" : "Add another…"}
                value={typed}
                onChange={(e) => {
                  setTyped(e.target.value);
                  setError(null);
                }}
                onKeyDown={onKeyDown}
                onBlur={() => {
                  if (typed.trim() !== "") addTyped();
                }}
              />
            </div>
            <p className="text-xs text-muted-foreground">
              Press <kbd className="rounded border border-border px-1">Enter</kbd> or comma to add. Recipients install Pendro to view.
            </p>
            {error && (
              <p className="text-xs text-destructive" role="alert">
                {error}
              </p>
            )}
          </div>
          <div>
            <span className="text-sm font-medium">What to include</span>
            <div className="divide-y divide-border">
              <ShareScopeToggle label="Meeting summary" description="TL;DR, decisions, action items, open questions." checked={summary} onChange={setSummary} />
              <ShareScopeToggle
                label="Full transcript"
                description="Verbatim record. Recipients can also Ask Pendro about the conversation."
                checked={transcript}
                onChange={setTranscript}
              />
            </div>
            {!summary && !transcript && <p className="text-xs text-amber-400">Pick at least one — there's nothing to share otherwise.</p>}
          </div>
          <label className="flex flex-col gap-1.5">
            <span className="text-sm font-medium">
              Personal message <span className="text-muted-foreground">(optional)</span>
            </span>
            <textarea
              rows={2}
              className="rounded-lg border border-input bg-transparent px-3 py-2 text-sm"
              placeholder="Anything you want them to know before they read it"
              value={message}
              onChange={(e) => setMessage(e.target.value)}
            />
            <span className="text-xs text-muted-foreground">
              Included in the invite email so the recipient knows what it's about. The email never quotes the meeting itself — just this note and your name.
            </span>
          </label>
          <div className="flex flex-col gap-1.5">
            <span className="text-sm font-medium">
              Access expiry <span className="text-muted-foreground">(optional)</span>
            </span>
            <DueDatePicker size="sm" placeholder="Indefinite — until you revoke" value={expiry} onChange={setExpiry} />
          </div>
          <p className="rounded-lg bg-pendro-surface-2 p-3 text-xs text-muted-foreground">
            Recipients click a link, install Pendro, and view inside the app. Every view is logged. Revoke access anytime — recipients lose it immediately, but
            anything they've already seen is theirs.
          </p>
          <div className="flex justify-end gap-2">
            <Button type="button" variant="outline" onClick={close}>
              Cancel
            </Button>
            <Button type="submit" disabled={!canSend}>
              {chips.length > 1 ? `Send ${chips.length} shares` : "Send share"}
            </Button>
          </div>
        </form>
      </DialogContent>
    </Dialog>
  );
}

export interface RevokeShareDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  recipientLabel: string;
  onConfirm(): Promise<void> | void;
}

export function RevokeShareDialog({ open, onOpenChange, recipientLabel, onConfirm }: RevokeShareDialogProps) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle className="flex items-center gap-2">
            <AlertTriangle className="size-4 text-destructive" aria-hidden /> Revoke this share?
          </DialogTitle>
          <DialogDescription>
            <strong>{recipientLabel}</strong> will lose access immediately.
          </DialogDescription>
        </DialogHeader>
        <div className="rounded-lg border border-amber-500/30 bg-amber-500/10 p-3 text-xs">
          <p className="font-medium">Anything they've already seen is theirs.</p>
          <p className="text-muted-foreground">
            Revoking blocks future access — it doesn't undo prior viewing, screenshots, or notes they may have taken. The audit log preserves the disclosure
            history.
          </p>
        </div>
        <div className="flex justify-end gap-2">
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button
            variant="destructive"
            onClick={() => {
              // The outcome arrives as a toast after the dialog has gone.
              void onConfirm();
              onOpenChange(false);
            }}
          >
            Revoke access
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}

function ShareRow({ share, onRevoke }: { share: MeetingShare; onRevoke(): void }) {
  const revoked = share.status === "revoked";
  return (
    <li className="flex items-center gap-3 py-2" data-testid="share-row">
      <Avatar className="size-8">
        <AvatarFallback>{initialsFromEmail(share.recipient_email)}</AvatarFallback>
      </Avatar>
      <div className="min-w-0 flex-1">
        <p className="truncate text-sm">{share.recipient_email}</p>
        <p className="flex flex-wrap items-center gap-1 text-xs text-muted-foreground">
          <ShareStatusBadge status={share.status} />
          <span>·</span>
          <span>{shareScopeText(share)}</span>
          {share.view_count > 0 && (
            <>
              <span>·</span>
              <span className="inline-flex items-center gap-1">
                <Eye className="size-3" aria-hidden />
                {share.view_count}× viewed
              </span>
            </>
          )}
          {share.expires_at && !revoked && (
            <>
              <span>·</span>
              <span>Expires {formatDayLabel(share.expires_at)}</span>
            </>
          )}
        </p>
      </div>
      {revoked ? (
        <Badge variant="danger">Revoked</Badge>
      ) : (
        <Button variant="ghost" size="sm" onClick={onRevoke}>
          Revoke
        </Button>
      )}
    </li>
  );
}

export function MeetingSharesCard({ meetingId, onShare }: { meetingId: string; onShare(): void }) {
  const outgoing = useSharesStore((s) => s.outgoing);
  const [pending, setPending] = useState<string | null>(null);
  const shares = outgoing.filter((s) => s.meeting_id === meetingId);

  useEffect(() => {
    void useSharesStore.getState().loadShares();
  }, []);

  const revoke = async (id: string) => {
    try {
      await useSharesStore.getState().revokeOutgoing(id);
      toast.success("Access revoked", "They've lost access. Audit log updated.");
    } catch (failure) {
      toast.error("Couldn't revoke", errorMessage(failure));
    } finally {
      setPending(null);
    }
  };

  if (shares.length === 0) {
    return (
      <Card data-testid="shares-card">
        <CardContent className="flex items-center gap-3 p-4">
          <Share2 className="size-4 text-pendro-spring" aria-hidden />
          <div className="flex-1">
            <p className="text-sm font-medium">Share this meeting</p>
            <p className="text-xs text-muted-foreground">Send the summary, transcript, and Ask-Pendro access to anyone by email.</p>
          </div>
          <Button variant="outline" size="sm" onClick={onShare}>
            Share
          </Button>
        </CardContent>
      </Card>
    );
  }

  const pendingShare = shares.find((s) => s.id === pending);
  return (
    <Card data-testid="shares-card">
      <CardContent className="flex flex-col gap-2 p-4">
        <div className="flex items-center justify-between">
          <p className="text-sm font-medium">
            Shared with{" "}
            <span className="text-muted-foreground">
              · {shares.length} {shares.length === 1 ? "recipient" : "recipients"}
            </span>
          </p>
          <Button variant="outline" size="sm" onClick={onShare}>
            Share more
          </Button>
        </div>
        <ul className="divide-y divide-border">
          {shares.map((share) => (
            <ShareRow key={share.id} share={share} onRevoke={() => setPending(share.id)} />
          ))}
        </ul>
      </CardContent>
      <RevokeShareDialog
        open={pending !== null}
        onOpenChange={(open) => !open && setPending(null)}
        recipientLabel={pendingShare?.recipient_email ?? "this recipient"}
        onConfirm={() => (pending ? revoke(pending) : undefined)}
      />
    </Card>
  );
}
