// The wizard's "Connect your tools" step: Google, Outlook and HubSpot, the
// e-mail brain's offer after a mailbox that grants reading, and the CRM's
// first import.
import { useEffect, useRef, useState } from "react";
import { ArrowRight, Building2, Calendar, Check, Mail, type LucideIcon } from "lucide-react";
import { Button, Card } from "../core/ui";
import type { AccountType } from "../core/auth/profile";
import { toast } from "../core/toast/store";
import { errorMessage } from "../core/lib/errors";
import {
  countSyncedFacts,
  getGoogleConnection,
  getHubSpotConnection,
  getOutlookConnection,
  runIntegrationInitialSync,
  scopesOf,
} from "../shared/integrations/connections";
import { EmailBrainConsentDialog } from "../shared/integrations/EmailBrainConsentDialog";
import { enableEmailBrain } from "../shared/integrations/email-brain";
import { OAuthCancelledError, connectGoogle, connectHubSpot, connectOutlook } from "../shared/integrations/integration-sign-in";
import { syncCalendar, useCalendarStore } from "../tasks";
import { Spinner } from "./AuthForm";
import { OnboardingStepHeader, StepFooter } from "./OnboardingParts";
import type { StepProps } from "./OnboardingSteps";

type CardId = "google" | "outlook" | "hubspot";

interface CardDef {
  id: CardId;
  label: string;
  note: string;
  icon: LucideIcon;
}

const MAIL_CARDS: readonly CardDef[] = [
  { id: "google", label: "Google", note: "Calendar + Gmail — sync meetings, write action items, draft follow-ups", icon: Mail },
  { id: "outlook", label: "Microsoft Outlook", note: "Calendar + Mail — sync meetings and send follow-ups", icon: Calendar },
];
const CRM_CARDS: readonly CardDef[] = [
  { id: "hubspot", label: "HubSpot", note: "Pull contacts, companies & deals into your brain · log calls back", icon: Building2 },
];

export const crmLabel = (id: string) => (id === "hubspot" ? "HubSpot" : "Salesforce");

type CardState = Record<CardId, { connected: boolean; label: string | null }>;
const NONE: CardState = { google: { connected: false, label: null }, outlook: { connected: false, label: null }, hubspot: { connected: false, label: null } };

/** After a connect: the first CRM import, told in one toast (none when the CRM was skipped). */
async function importCrm(id: string): Promise<void> {
  const crm = crmLabel(id);
  try {
    const answer = await runIntegrationInitialSync(id);
    const facts = countSyncedFacts(answer);
    if (answer.results.find((r) => r.connector_id === id)?.skipped) return;
    if (facts > 0) toast.success("Brain updated", `Learned ${facts} ${facts === 1 ? "fact" : "facts"} from ${crm}.`);
    else toast.info("Connected", `No records to import from ${crm} yet — new activity flows in automatically.`);
  } catch (error) {
    toast.warning("Couldn't import CRM data yet", errorMessage(error));
  }
}

export function OnboardingIntegrationsStep({ onNext, accountType }: StepProps & { accountType: AccountType }) {
  const [cards, setCards] = useState<CardState>(NONE);
  const [connecting, setConnecting] = useState<CardId | null>(null);
  const [importing, setImporting] = useState<string | null>(null);
  const [offer, setOffer] = useState<"gmail" | "outlook" | null>(null);
  const shown = useRef(true);

  const readStates = async () => {
    try {
      const [google, outlook, hubspot] = await Promise.all([getGoogleConnection(), getOutlookConnection(), getHubSpotConnection()]);
      if (!shown.current) return;
      setCards({
        google: { connected: google.connected, label: google.email },
        outlook: { connected: outlook.connected, label: outlook.email },
        hubspot: { connected: hubspot.connected, label: hubspot.label },
      });
    } catch {
      // The cards stay as they were.
    }
  };

  useEffect(() => {
    shown.current = true;
    void readStates();
    return () => {
      shown.current = false;
    };
  }, []);

  const connectMail = async (id: "google" | "outlook") => {
    setConnecting(id);
    try {
      const answer = await (id === "google" ? connectGoogle() : connectOutlook());
      toast.success("Connected", id === "google" ? "Google Calendar + Gmail are linked." : "Outlook calendar + mail are linked.");
      await readStates();
      void syncCalendar()
        .then(() => useCalendarStore.getState().load())
        .catch(() => undefined);
      const read = id === "google" ? "gmail.readonly" : "Mail.Read";
      if (shown.current && scopesOf(answer.scopes).some((s) => s.includes(read))) setOffer(id === "google" ? "gmail" : "outlook");
    } catch (error) {
      if (!(error instanceof OAuthCancelledError)) toast.error(id === "google" ? "Couldn't connect Google" : "Couldn't connect Outlook", errorMessage(error));
    } finally {
      setConnecting(null);
    }
  };

  const connectCrm = async (id: "hubspot") => {
    setConnecting(id);
    try {
      await connectHubSpot();
      await readStates();
      toast.success("Connected", `${crmLabel(id)} is linked — Pendro is reading it into your brain.`);
      setImporting(id);
      void importCrm(id).finally(() => shown.current && setImporting(null));
    } catch (error) {
      if (!(error instanceof OAuthCancelledError)) toast.error(`Couldn't connect ${crmLabel(id)}`, errorMessage(error));
    } finally {
      setConnecting(null);
    }
  };

  const card = ({ id, label, note, icon: Icon }: CardDef) => {
    const state = cards[id];
    const syncing = importing === id;
    return (
      <Card key={id} data-card={id} className={`flex items-center gap-3 p-4 ${state.connected ? "border-primary/60" : ""}`}>
        <Icon className="size-5 text-muted-foreground" aria-hidden />
        <div className="min-w-0 flex-1">
          <div className="text-sm font-medium">{label}</div>
          <div className="truncate text-xs text-muted-foreground">
            {syncing ? "Reading records into your brain…" : state.connected && state.label ? `Connected · ${state.label}` : note}
          </div>
        </div>
        {syncing ? (
          <span className="flex items-center gap-1.5 text-xs text-muted-foreground">
            <Spinner />
            Syncing
          </span>
        ) : state.connected ? (
          <span className="flex items-center gap-1.5 text-xs text-primary">
            <Check className="size-3.5" aria-hidden />
            Connected
          </span>
        ) : (
          <Button
            type="button"
            variant="outline"
            size="sm"
            disabled={connecting === id}
            onClick={() => void (id === "hubspot" ? connectCrm(id) : connectMail(id))}
          >
            {connecting === id && <Spinner />}
            {connecting === id ? "Connecting…" : "Connect"}
          </Button>
        )}
      </Card>
    );
  };

  const sections = [
    <section key="mail" className="flex flex-col gap-3" data-section="mail">
      <OnboardingSectionHeading icon={Calendar} title="Calendar & email" note="Sync meetings and send follow-ups." />
      {MAIL_CARDS.map(card)}
    </section>,
    <section key="crm" className="flex flex-col gap-3" data-section="crm">
      <OnboardingSectionHeading
        icon={Building2}
        title="CRM — auto-build your brain"
        note="Connect a CRM and Pendro immediately reads your accounts, contacts, and deals into its knowledge layer. Requires a Pro plan."
      />
      {CRM_CARDS.map(card)}
    </section>,
  ];

  return (
    <div className="flex flex-col gap-6">
      <OnboardingStepHeader
        badge="Step 6 of 8"
        title="Connect your tools"
        description="Optional — link accounts to sync your calendar, send follow-ups, and feed your brain. You can do this any time in Settings."
      />
      {accountType === "business" ? [...sections].reverse() : sections}
      <StepFooter>
        <Button onClick={onNext}>
          Continue
          <ArrowRight aria-hidden />
        </Button>
      </StepFooter>
      <EmailBrainConsentDialog
        open={offer !== null}
        onOpenChange={(open) => !open && setOffer(null)}
        providerLabel={offer === "outlook" ? "Outlook" : "Gmail"}
        onConfirm={enableEmailBrain}
      />
    </div>
  );
}

function OnboardingSectionHeading({ icon: Icon, title, note }: { icon: LucideIcon; title: string; note: string }) {
  return (
    <div className="flex items-start gap-2">
      <Icon className="mt-0.5 size-4 text-muted-foreground" aria-hidden />
      <div>
        <h2 className="text-sm font-semibold">{title}</h2>
        <p className="text-xs text-muted-foreground">{note}</p>
      </div>
    </div>
  );
}
