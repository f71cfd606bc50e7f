import { useEffect, useRef, useState } from "react";
import { Loader2 } from "lucide-react";
import { Button, Card, CardContent, Switch } from "../core/ui";
import { useAuthStore } from "../core/auth/store";
import { getGoogleConnection, getOutlookConnection } from "../shared/integrations/connections";
import {
  BACKFILL_SWEEP_MAX_CALLS,
  DEFAULT_EMAIL_INGEST_PREFS,
  EMAIL_PREFS_CHANGED_EVENT,
  MAILBOX_LABELS,
  MAIL_READ_SCOPES,
  countBackfillKept,
  countBackfillScanned,
  countIngestedEmails,
  extractEmailInBackground,
  isBackfillComplete,
  isPaidTier,
  loadEmailIngestPrefs,
  needsReconsent,
  plural,
  reconsentNames,
  runEmailBackfillSweep,
  runEmailIngest,
  setEmailIngestEnabled,
  type EmailIngestPrefs,
} from "../shared/integrations/email-brain";
import { OAuthCancelledError, connectGoogle, connectOutlook } from "../shared/integrations/integration-sign-in";

type MailboxProvider = keyof typeof MAILBOX_LABELS;

export interface MailboxStatus {
  provider: MailboxProvider;
  connected: boolean;
  hasRead: boolean;
  email: string | null;
}

async function readMailboxes(): Promise<MailboxStatus[]> {
  const [google, outlook] = await Promise.all([getGoogleConnection(), getOutlookConnection()]);
  return (
    [
      ["google", google],
      ["outlook", outlook],
    ] as const
  ).map(([provider, c]) => ({ provider, connected: c.connected, hasRead: c.scopes.some((s) => s.includes(MAIL_READ_SCOPES[provider])), email: c.email }));
}

const messageOf = (failure: unknown, fallback: string) => (failure instanceof Error ? failure.message : fallback);

/** The settings card that reads the user's mailbox into the brain: the switch, syncs, the history import. */
export function EmailBrainCard() {
  const tier = useAuthStore((s) => s.profile?.subscriptionTier ?? null);
  const [prefs, setPrefs] = useState<EmailIngestPrefs | null>(null);
  const [mailboxes, setMailboxes] = useState<MailboxStatus[] | null>(null);
  const [busy, setBusy] = useState(false);
  const [syncing, setSyncing] = useState(false);
  const [importing, setImporting] = useState(false);
  const [progress, setProgress] = useState("");
  const [hint, setHint] = useState("");
  const [status, setStatus] = useState("");
  const shown = useRef(true);

  const readPrefs = async () => {
    const next = await loadEmailIngestPrefs().catch(() => ({ ...DEFAULT_EMAIL_INGEST_PREFS }));
    if (shown.current) setPrefs(next);
  };
  const refreshMailboxes = async () => {
    const next = await readMailboxes();
    if (shown.current) setMailboxes(next);
  };

  useEffect(() => {
    shown.current = true;
    void refreshMailboxes();
    void readPrefs();
    const onChanged = () => void readPrefs();
    window.addEventListener(EMAIL_PREFS_CHANGED_EVENT, onChanged);
    return () => {
      shown.current = false;
      window.removeEventListener(EMAIL_PREFS_CHANGED_EVENT, onChanged);
    };
  }, []);

  if (!prefs || !mailboxes) {
    return (
      <Card data-testid="email-brain-card">
        <CardContent className="p-5 text-sm text-muted-foreground">Loading email sync…</CardContent>
      </Card>
    );
  }

  const paid = isPaidTier(tier);
  const anyConnected = mailboxes.some((m) => m.connected);
  const anyReadable = mailboxes.some((m) => m.connected && m.hasRead);
  const withoutRead = mailboxes.filter((m) => m.connected && !m.hasRead);

  const toggle = async () => {
    setBusy(true);
    setStatus("");
    const enabled = !prefs.enabled;
    try {
      await setEmailIngestEnabled(enabled, prefs.since_days);
      if (shown.current) setPrefs((p) => (p ? { ...p, enabled } : p));
    } catch (failure) {
      setStatus(messageOf(failure, "Couldn't update setting."));
    } finally {
      setBusy(false);
    }
  };

  const syncNow = async () => {
    setSyncing(true);
    setStatus("");
    setHint("");
    try {
      const answer = await runEmailIngest();
      if (needsReconsent(answer)) setHint(`Reconnect ${reconsentNames(answer)} to grant Pendro read access, then sync again.`);
      const n = countIngestedEmails(answer);
      setStatus(n > 0 ? `Synced ${plural(n, "email")} into your brain.` : "No new email to sync.");
      extractEmailInBackground();
    } catch (failure) {
      setStatus(messageOf(failure, "Email sync failed."));
    } finally {
      setSyncing(false);
      await readPrefs();
    }
  };

  const importHistory = async () => {
    setImporting(true);
    setStatus("");
    let total = 0;
    try {
      let done = false;
      for (let call = 0; call < BACKFILL_SWEEP_MAX_CALLS && !done; call++) {
        const answer = await runEmailBackfillSweep();
        total += countBackfillKept(answer);
        setProgress(`Importing your history… ${plural(total, "email")} so far.`);
        done = isBackfillComplete(answer) || countBackfillScanned(answer) === 0;
      }
      setProgress(
        done
          ? `Done — your full mailbox is in your brain (${total} imported).`
          : `Imported ${total} older emails. Click "Import full history" again to keep going.`,
      );
    } catch (failure) {
      setProgress(messageOf(failure, "Couldn't import history."));
    } finally {
      setImporting(false);
      await readPrefs();
    }
  };

  const reconnect = async (provider: MailboxProvider) => {
    setBusy(true);
    try {
      await (provider === "google" ? connectGoogle() : connectOutlook());
      setHint("");
      await refreshMailboxes();
    } catch (failure) {
      // The user's own cancel stays quiet; anything else says what went wrong here.
      if (!(failure instanceof OAuthCancelledError)) setStatus(messageOf(failure, String(failure)));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Card data-testid="email-brain-card">
      <CardContent className="flex flex-col gap-3 p-5">
        <div className="flex items-start gap-4">
          <div className="flex-1">
            <h2 className="text-sm font-semibold">Read my email into Pendro</h2>
            <p className="text-xs text-muted-foreground">
              Pendro reads your <strong>Primary inbox and Sent mail</strong> to learn the people you work with and what you discuss. Spam, promotions, and
              newsletters are ignored — never stored. Off by default; nothing is read until you turn this on and sync.
            </p>
          </div>
          <Switch
            aria-label="Read my email into Pendro"
            checked={prefs.enabled}
            disabled={busy || !paid || !anyConnected}
            onCheckedChange={() => void toggle()}
          />
        </div>
        {!paid && (
          <p className="text-xs text-muted-foreground">
            Email brain is available on paid plans. <span className="text-primary">Upgrade in Settings → Plan.</span>
          </p>
        )}
        {paid && !anyConnected && <p className="text-xs text-muted-foreground">Connect Gmail or Outlook above to enable email sync.</p>}
        {withoutRead.map((m) => (
          <div key={m.provider} className="flex flex-wrap items-center gap-2 text-xs">
            <span className="flex-1">{MAILBOX_LABELS[m.provider]} is connected but hasn't granted read access. Reconnect to enable email sync.</span>
            <Button type="button" size="sm" variant="outline" disabled={busy} onClick={() => void reconnect(m.provider)}>
              Reconnect {MAILBOX_LABELS[m.provider]}
            </Button>
          </div>
        ))}
        {prefs.enabled && anyReadable && (
          <div className="flex flex-wrap items-center gap-2">
            <Button type="button" size="sm" disabled={syncing || importing} onClick={() => void syncNow()}>
              {syncing && <Loader2 className="animate-spin" aria-hidden />}
              {syncing ? "Syncing…" : "Sync now"}
            </Button>
            <Button
              type="button"
              size="sm"
              variant="outline"
              disabled={syncing || importing}
              title="Import your whole mailbox history (runs in batches; you can re-click to continue)"
              onClick={() => void importHistory()}
            >
              {importing && <Loader2 className="animate-spin" aria-hidden />}
              {importing ? "Importing…" : "Import full history"}
            </Button>
            {prefs.last_manual_sync_at && (
              <span className="text-xs text-muted-foreground">Last synced {new Date(prefs.last_manual_sync_at).toLocaleDateString()}</span>
            )}
          </div>
        )}
        {progress && (
          <p className="text-xs" data-testid="email-brain-progress">
            {progress}
          </p>
        )}
        {hint && (
          <p className="text-xs text-primary" data-testid="email-brain-hint">
            {hint}
          </p>
        )}
        {status && (
          <p className="text-xs text-muted-foreground" data-testid="email-brain-status">
            {status}
          </p>
        )}
      </CardContent>
    </Card>
  );
}
