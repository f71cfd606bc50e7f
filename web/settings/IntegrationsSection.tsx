import { useEffect, useRef, useState } from "react";
import { AlertTriangle, Building2, Calendar, ChevronDown, Loader2, Mail } from "lucide-react";
import { Badge, Button, Card, CardContent, CardDescription, CardHeader, CardTitle } from "../core/ui";
import { cn } from "../core/lib/cn";
import { toast } from "../core/toast/store";
import { MICROSOFT_ACCOUNT_URL } from "../core/backend/config";
import { useCapabilitiesStore } from "../shared/integrations/capabilities";
import {
  countSyncedFacts,
  disconnectGoogle,
  disconnectHubSpot,
  disconnectOutlook,
  getGoogleConnection,
  getHubSpotConnection,
  getOutlookConnection,
  runIntegrationInitialSync,
  scopesOf,
  syncCount,
  type ProviderConnection,
} from "../shared/integrations/connections";
import { EmailBrainConsentDialog } from "../shared/integrations/EmailBrainConsentDialog";
import { enableEmailBrain } from "../shared/integrations/email-brain";
import {
  OAuthCancelledError,
  OAuthTimeoutError,
  connectGoogle,
  connectHubSpot,
  connectOutlook,
  type OAuthExchangeResult,
} from "../shared/integrations/integration-sign-in";
import { syncCalendar, useCalendarStore } from "../tasks";
import { EmailBrainCard } from "./EmailBrainCard";

const failureText = (failure: unknown) => (failure instanceof Error ? failure.message : String(failure));

/** The toasts of a failed connect: the user's cancel and the time-out by kind, else the failure's own text. */
export function connectFailureToast(name: string, failure: unknown): void {
  if (failure instanceof OAuthCancelledError) toast.info("Sign-in cancelled", "Try again when you're ready.");
  else if (failure instanceof OAuthTimeoutError)
    toast.warning("Sign-in timed out", "The browser tab took too long. Try again — the loopback closed after 5 minutes.");
  else toast.error(`Couldn't connect ${name}`, failureText(failure));
}

/** Refreshes the calendar after a mail-and-calendar connect; its failure shows nothing. */
export function refreshCalendarInBackground(): void {
  void syncCalendar()
    .then(() => useCalendarStore.getState().load())
    .catch(() => undefined);
}

type Busy = null | "connect" | "disconnect" | "resync";
type Status = { state: "loading" } | { state: "disconnected" } | { state: "connected"; connection: ProviderConnection };

/** The card's status, read when it is shown and again on request; a dropped card applies nothing. */
function useStatus(read: () => Promise<ProviderConnection>) {
  const [status, setStatus] = useState<Status>({ state: "loading" });
  const shown = useRef(true);
  const refresh = async () => {
    const connection = await read();
    if (shown.current) setStatus(connection.connected ? { state: "connected", connection } : { state: "disconnected" });
  };
  useEffect(() => {
    shown.current = true;
    void refresh();
    return () => {
      shown.current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- read once when the card is shown; later reads are the caller's refresh
  }, []);
  return { status, refresh, shown };
}

function StatusBox({ icon, connected, line, children }: { icon: React.ReactNode; connected: boolean; line: string; children?: React.ReactNode }) {
  return (
    <div className="flex flex-wrap items-center gap-3 rounded-lg border border-border p-3">
      {icon}
      <div className="min-w-0 flex-1">
        <div className="text-sm font-medium">{connected ? "Connected" : "Not connected"}</div>
        <div className="truncate text-xs text-muted-foreground">{line}</div>
      </div>
      {children}
    </div>
  );
}

const Spinner = () => <Loader2 className="animate-spin" aria-hidden />;

interface MailCalendarDef {
  name: "Google" | "Outlook";
  title: string;
  description: string;
  read: () => Promise<ProviderConnection>;
  connect: () => Promise<OAuthExchangeResult>;
  disconnect: () => Promise<void>;
  notConnectedLine: string;
  /** The send and calendar scopes, each with its badge. */
  badges: { label: string; granted: (scopes: string[]) => boolean }[];
  sendGranted: (scopes: string[]) => boolean;
  grantNote: string;
  readScope: string;
  consentLabel: "Gmail" | "Outlook";
  disconnected: [string, string];
}

const has = (part: string) => (scopes: string[]) => scopes.some((s) => s.includes(part));
const exactly = (name: string) => (scopes: string[]) => scopes.includes(name);

const GOOGLE: MailCalendarDef = {
  name: "Google",
  title: "Google",
  description: "Send follow-up emails from your address and create follow-up meetings on your calendar.",
  read: getGoogleConnection,
  connect: connectGoogle,
  disconnect: disconnectGoogle,
  notConnectedLine: "Sign in to enable Gmail send + Calendar create",
  badges: [
    { label: "Gmail send", granted: has("gmail.send") },
    { label: "Calendar events", granted: has("calendar.events") },
  ],
  sendGranted: has("gmail.send"),
  grantNote: `Gmail send wasn't granted. Disconnect and reconnect to grant it — without it, the "Send follow-up email" button can't send from your address.`,
  readScope: "gmail.readonly",
  consentLabel: "Gmail",
  disconnected: ["Google disconnected", "We've forgotten the token and asked Google to revoke it."],
};

const OUTLOOK: MailCalendarDef = {
  name: "Outlook",
  title: "Outlook / Microsoft 365",
  description: "Same capabilities as Google — send from your Outlook account, create events on your Microsoft calendar. Connect either or both.",
  read: getOutlookConnection,
  connect: connectOutlook,
  disconnect: disconnectOutlook,
  notConnectedLine: "Sign in to enable Outlook send + Calendar create",
  badges: [
    { label: "Mail.Send", granted: exactly("Mail.Send") },
    { label: "Calendars.ReadWrite", granted: exactly("Calendars.ReadWrite") },
  ],
  sendGranted: exactly("Mail.Send"),
  grantNote: `Mail.Send wasn't granted. Disconnect and reconnect to grant it — without it, the "Send follow-up email" button can't send from your address.`,
  readScope: "Mail.Read",
  consentLabel: "Outlook",
  disconnected: ["Outlook disconnected", `Token forgotten. To revoke Pendro's access fully, remove it at ${MICROSOFT_ACCOUNT_URL} if needed.`],
};

function MailCalendarCard({ def }: { def: MailCalendarDef }) {
  const { status, refresh, shown } = useStatus(def.read);
  const [busy, setBusy] = useState<Busy>(null);
  const [consentOpen, setConsentOpen] = useState(false);

  const connect = async () => {
    setBusy("connect");
    try {
      const answer = await def.connect();
      const email = typeof answer.external_email === "string" && answer.external_email !== "" ? answer.external_email : null;
      toast.success(`${def.name} connected`, email ? `Signed in as ${email}.` : "Signed in.");
      await refresh();
      refreshCalendarInBackground();
      if (shown.current && has(def.readScope)(scopesOf(answer.scopes))) setConsentOpen(true);
    } catch (failure) {
      connectFailureToast(def.name, failure);
    } finally {
      if (shown.current) setBusy(null);
    }
  };

  const disconnect = async () => {
    setBusy("disconnect");
    try {
      await def.disconnect();
      toast.success(...def.disconnected);
      await refresh();
    } catch (failure) {
      toast.error(`Couldn't disconnect ${def.name}`, failureText(failure));
    } finally {
      if (shown.current) setBusy(null);
    }
  };

  const connection = status.state === "connected" ? status.connection : null;
  const scopes = connection?.scopes ?? [];
  const Icon = def.name === "Google" ? Mail : Calendar;
  return (
    <Card data-testid={`${def.name.toLowerCase()}-card`}>
      <CardHeader>
        <CardTitle>{def.title}</CardTitle>
        <CardDescription>{def.description}</CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-3">
        <StatusBox
          icon={<Icon className="size-5 text-muted-foreground" aria-hidden />}
          connected={connection !== null}
          line={status.state === "loading" ? "Checking…" : connection ? (connection.email ?? "") : def.notConnectedLine}
        >
          {connection && (
            <div className="flex flex-wrap gap-1">
              {def.badges
                .filter((b) => b.granted(scopes))
                .map((b) => (
                  <Badge key={b.label} variant="success">
                    {b.label}
                  </Badge>
                ))}
            </div>
          )}
          {connection ? (
            <Button type="button" variant="outline" size="sm" disabled={busy !== null} onClick={() => void disconnect()}>
              {busy === "disconnect" && <Spinner />}
              Disconnect
            </Button>
          ) : (
            <Button type="button" size="sm" disabled={status.state === "loading" || busy !== null} onClick={() => void connect()}>
              {busy === "connect" && <Spinner />}
              {busy === "connect" ? "Connecting…" : `Connect ${def.name}`}
            </Button>
          )}
        </StatusBox>
        {connection && !def.sendGranted(scopes) && (
          <p className="flex items-start gap-2 rounded-lg bg-amber-500/10 p-3 text-xs text-amber-400">
            <AlertTriangle className="mt-0.5 size-3.5 shrink-0" aria-hidden />
            {def.grantNote}
          </p>
        )}
      </CardContent>
      <EmailBrainConsentDialog open={consentOpen} onOpenChange={setConsentOpen} providerLabel={def.consentLabel} onConfirm={enableEmailBrain} />
    </Card>
  );
}

export const GoogleCard = () => <MailCalendarCard def={GOOGLE} />;
export const OutlookCard = () => <MailCalendarCard def={OUTLOOK} />;

export function HubSpotCard() {
  const { status, refresh, shown } = useStatus(getHubSpotConnection);
  const [busy, setBusy] = useState<Busy>(null);

  const connect = async () => {
    setBusy("connect");
    try {
      const answer = await connectHubSpot();
      const label = typeof answer.external_account_label === "string" && answer.external_account_label !== "" ? answer.external_account_label : null;
      toast.success("HubSpot connected", label ? `Connected to ${label}.` : "Connected.");
      await refresh();
      void runIntegrationInitialSync("hubspot").then(
        (imported) => {
          const n = countSyncedFacts(imported);
          if (n > 0) toast.info("Reading HubSpot into Pendro", `Learned ${n} facts from your contacts, companies, and deals.`);
        },
        () => undefined,
      );
    } catch (failure) {
      connectFailureToast("HubSpot", failure);
    } finally {
      if (shown.current) setBusy(null);
    }
  };

  const resync = async () => {
    setBusy("resync");
    try {
      const answer = await runIntegrationInitialSync("hubspot", { force: true });
      const entry = answer.results.find((r) => r.connector_id === "hubspot");
      if (entry?.skipped) toast.info("Nothing to re-sync", `Skipped (${entry.reason ?? "unknown"}).`);
      else
        toast.success(
          "HubSpot re-synced",
          `${syncCount(entry?.companies)} companies · ${syncCount(entry?.contacts)} contacts · ${syncCount(entry?.deals)} deals · ${countSyncedFacts(answer)} facts learned.`,
        );
    } catch (failure) {
      toast.error("Couldn't re-sync HubSpot", failureText(failure));
    } finally {
      if (shown.current) setBusy(null);
    }
  };

  const disconnect = async () => {
    setBusy("disconnect");
    try {
      await disconnectHubSpot();
      toast.success("HubSpot disconnected", "We've forgotten the token and asked HubSpot to revoke it.");
      await refresh();
    } catch (failure) {
      toast.error("Couldn't disconnect HubSpot", failureText(failure));
    } finally {
      if (shown.current) setBusy(null);
    }
  };

  const connection = status.state === "connected" ? status.connection : null;
  return (
    <Card data-testid="hubspot-card">
      <CardHeader>
        <CardTitle>HubSpot</CardTitle>
        <CardDescription>
          Log meeting activity, update deals, and sync contacts to your CRM. Strict mode by default — concise summaries only, never the raw transcript.
        </CardDescription>
      </CardHeader>
      <CardContent>
        <StatusBox
          icon={<Building2 className="size-5 text-muted-foreground" aria-hidden />}
          connected={connection !== null}
          line={status.state === "loading" ? "Checking…" : connection ? (connection.label ?? "Connected") : "Connect to log meetings to HubSpot"}
        >
          {connection ? (
            <>
              <Button type="button" variant="outline" size="sm" disabled={busy !== null} onClick={() => void resync()}>
                {busy === "resync" && <Spinner />}
                Re-sync
              </Button>
              <Button type="button" variant="outline" size="sm" disabled={busy !== null} onClick={() => void disconnect()}>
                {busy === "disconnect" && <Spinner />}
                Disconnect
              </Button>
            </>
          ) : (
            <Button type="button" size="sm" disabled={status.state === "loading" || busy !== null} onClick={() => void connect()}>
              {busy === "connect" && <Spinner />}
              {busy === "connect" ? "Connecting…" : "Connect HubSpot"}
            </Button>
          )}
        </StatusBox>
      </CardContent>
    </Card>
  );
}

const ROWS = [
  { id: "google", label: "Google — Gmail & Calendar", Icon: Mail, Body: GoogleCard },
  { id: "outlook", label: "Outlook Calendar", Icon: Calendar, Body: OutlookCard },
  { id: "hubspot", label: "HubSpot", Icon: Building2, Body: HubSpotCard },
] as const;

const COMING_SOON = [
  { id: "salesforce", name: "Salesforce" },
  { id: "slack", name: "Slack" },
  { id: "docusign", name: "DocuSign" },
  { id: "quickbooks", name: "QuickBooks" },
] as const;

export function IntegrationsSection() {
  const loaded = useCapabilitiesStore((s) => s.loaded);
  const connectedIds = useCapabilitiesStore((s) => s.connectedIds);
  const [open, setOpen] = useState<string | null>(null);
  useEffect(() => {
    void useCapabilitiesStore.getState().load();
  }, []);

  return (
    <div className="flex flex-col gap-4" data-testid="integrations-section">
      <Card>
        <CardContent className="flex flex-col gap-2 p-3">
          {ROWS.map(({ id, label, Icon, Body }) => (
            <div key={id} className="flex flex-col gap-2">
              <button
                type="button"
                aria-expanded={open === id}
                data-row={id}
                className="flex w-full items-center gap-3 rounded-lg px-3 py-2 text-left hover:bg-pendro-surface-2"
                onClick={() => setOpen((current) => (current === id ? null : id))}
              >
                <Icon className="size-4 text-muted-foreground" aria-hidden />
                <span className="flex-1 text-sm font-medium">{label}</span>
                {loaded &&
                  (connectedIds.includes(id) ? (
                    <Badge variant="success" data-testid="connected-badge">
                      <span className="size-1.5 rounded-full bg-current" aria-hidden />
                      Connected
                    </Badge>
                  ) : (
                    <span className="text-xs text-muted-foreground">Connect</span>
                  ))}
                <ChevronDown className={cn("size-4 text-muted-foreground transition-transform", open === id && "rotate-180")} aria-hidden />
              </button>
              {open === id && <Body />}
            </div>
          ))}
        </CardContent>
      </Card>
      <EmailBrainCard />
      <Card>
        <CardHeader>
          <CardTitle>Coming soon</CardTitle>
        </CardHeader>
        <CardContent className="flex flex-col gap-2">
          {COMING_SOON.map(({ id, name }) => (
            <div key={id} className="flex items-center gap-3 text-sm">
              <Building2 className="size-4 text-muted-foreground" aria-hidden />
              <span className="flex-1">{name}</span>
              <Badge variant="outline">Coming soon</Badge>
            </div>
          ))}
        </CardContent>
      </Card>
      <p className="flex items-start gap-2 rounded-lg bg-amber-500/10 p-3 text-xs text-amber-400">
        <AlertTriangle className="mt-0.5 size-3.5 shrink-0" aria-hidden />
        <span>
          <strong>HubSpot · strict mode</strong> — non-sensitive activity only (e.g. "meeting completed"), never transcript or summary content.
        </span>
      </p>
    </div>
  );
}
