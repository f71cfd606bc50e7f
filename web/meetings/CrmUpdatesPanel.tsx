// The review page's CRM card: connect a CRM, review what the backend proposes
// from the meeting, confirm it, and undo a write while the backend allows it.
import { useEffect, useRef, useState } from "react";
import { AlertTriangle, Check, Loader2 } from "lucide-react";
import { errorMessage } from "../core/lib/errors";
import { ExternalLink } from "../core/lib/ExternalLink";
import { useLatestLoad } from "../core/lib/latest-load";
import { toast } from "../core/toast/store";
import { Badge, Button, Card, CardContent } from "../core/ui";
import { OAuthCancelledError, OAuthTimeoutError } from "../shared/integrations/integration-sign-in";
import { undoIntegrationWrite } from "../shared/integrations/undo";
import { useCapabilitiesStore } from "../shared/integrations/capabilities";
import {
  applyCrmUpdates,
  canUndoWrite,
  connectedCrmConnectors,
  connectorLabel,
  CRM_CONNECT,
  crmConnectors,
  listMeetingCrmWrites,
  proposeCrmUpdates,
  proposedDescription,
  readCachedProposal,
  removeCachedProposal,
  writeCachedProposal,
  writeLabel,
  type CrmIntent,
  type CrmConnector,
  type IntegrationWrite,
} from "./crm";

const PRIVACY = "Concise summaries only, never the raw transcript.";

/** Asks the capabilities store to load; shows nothing. */
export function MeetingSkillsSlot(_: { meetingId: string; summaryReady: boolean }) {
  useEffect(() => {
    if (!useCapabilitiesStore.getState().loaded) void useCapabilitiesStore.getState().load();
  }, []);
  return null;
}

export function appliedDescription(applied: number, failed: number): string {
  return `${applied} ${applied === 1 ? "update" : "updates"} applied${failed ? `, ${failed} failed` : ""}. Undo within 5 minutes below.`;
}

export function CrmUpdatesPanel({ meetingId, ready }: { meetingId: string; ready: boolean }) {
  const [connected, setConnected] = useState<CrmConnector[]>([]);
  const [writes, setWrites] = useState<IntegrationWrite[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [connecting, setConnecting] = useState<string | null>(null);
  const [undoing, setUndoing] = useState<string | null>(null);
  const [proposed, setProposed] = useState<unknown[] | null>(null);
  const [intents, setIntents] = useState<CrmIntent[]>([]);
  const [blocked, setBlocked] = useState<string[]>([]);
  const [proposing, setProposing] = useState(false);
  const [applying, setApplying] = useState(false);
  const taken = useRef<string | null>(null);
  const shown = useRef(meetingId);
  shown.current = meetingId;
  const mounted = useRef(true);
  const loads = useLatestLoad();

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const reloadWrites = async (id: string) => {
    const next = await listMeetingCrmWrites(id);
    if (mounted.current && shown.current === id) setWrites(next);
  };

  useEffect(() => {
    const current = loads.start();
    setLoaded(false);
    setWrites([]);
    setProposed(null);
    setIntents([]);
    setBlocked([]);
    void (async () => {
      const crms = await connectedCrmConnectors();
      if (!current()) return;
      setConnected(crms);
      if (crms.length > 0) {
        const list = await listMeetingCrmWrites(meetingId);
        if (!current()) return;
        setWrites(list);
      }
      setLoaded(true);
    })();
  }, [meetingId, loads]);

  useEffect(() => {
    if (!loaded || !ready || connected.length === 0 || writes.length > 0 || taken.current === meetingId) return;
    const id = meetingId;
    taken.current = id;
    const cached = readCachedProposal(id);
    if (cached) {
      setProposed(cached.proposed);
      setIntents(cached.intents);
      return;
    }
    setProposing(true);
    const still = () => mounted.current && shown.current === id;
    void (async () => {
      try {
        const answer = await proposeCrmUpdates(id);
        if (!still()) return;
        if (answer.already_applied) {
          await reloadWrites(id);
          if (still()) setProposed([]);
          return;
        }
        setProposed(answer.proposed);
        setIntents(answer.intents);
        setBlocked(answer.tier_blocked);
        writeCachedProposal(id, { proposed: answer.proposed, intents: answer.intents });
      } catch (failure) {
        console.warn("crm propose failed", errorMessage(failure));
        if (still()) setProposed([]);
      } finally {
        if (still()) setProposing(false);
      }
    })();
  }, [loaded, ready, connected.length, writes.length, meetingId]);

  const confirm = async () => {
    const id = meetingId;
    setApplying(true);
    try {
      const answer = await applyCrmUpdates(id, intents);
      await reloadWrites(id);
      removeCachedProposal(id);
      if (mounted.current && shown.current === id) setProposed(null);
      const applied = answer.results.filter((r) => r.status === "applied").length;
      toast.success("CRM updated", appliedDescription(applied, answer.results.length - applied));
    } catch (failure) {
      toast.error("Couldn't update CRM", errorMessage(failure));
    } finally {
      if (mounted.current) setApplying(false);
    }
  };

  const dismiss = () => {
    removeCachedProposal(meetingId);
    setProposed([]);
  };

  const connect = async (connector: CrmConnector) => {
    const run = CRM_CONNECT[connector.id];
    if (!run) return;
    const id = meetingId;
    setConnecting(`connect:${connector.id}`);
    try {
      const answer = await run();
      const account = typeof answer.external_account_label === "string" && answer.external_account_label !== "" ? answer.external_account_label : null;
      toast.success(`${connector.label} connected`, account ? `Connected to ${account}.` : "Connected.");
      const crms = await connectedCrmConnectors();
      if (mounted.current && shown.current === id) setConnected(crms);
      await reloadWrites(id);
    } catch (failure) {
      if (failure instanceof OAuthCancelledError) toast.info("Sign-in cancelled", "Try again when you're ready.");
      else if (failure instanceof OAuthTimeoutError) toast.warning("Sign-in timed out", "Try again — the loopback closed after 5 minutes.");
      else toast.error(`Couldn't connect ${connector.label}`, errorMessage(failure));
    } finally {
      if (mounted.current) setConnecting(null);
    }
  };

  const undo = async (write: IntegrationWrite) => {
    setUndoing(write.id);
    try {
      // The reloaded writes, not this answer, show what was undone.
      await undoIntegrationWrite(write.id);
      await reloadWrites(meetingId);
      toast.success("Undone", `Reverted the ${writeLabel(write.intent_kind)} in ${connectorLabel(write.connector_id)}.`);
    } catch (failure) {
      toast.error("Couldn't undo", errorMessage(failure));
    } finally {
      if (mounted.current) setUndoing(null);
    }
  };

  if (!loaded) return null;

  if (connected.length === 0)
    return (
      <Card data-testid="crm-panel">
        <CardContent className="flex flex-col gap-3 pt-5">
          <h2 className="text-base font-semibold">Log this meeting to your CRM</h2>
          <p className="text-xs text-muted-foreground">
            Connect a CRM and Pendro will propose the contact, activity, and deal updates from each meeting for you to review and confirm — with a 5-minute
            undo. {PRIVACY}
          </p>
          <div className="flex flex-wrap gap-2">
            {crmConnectors().map((c) => (
              <Button key={c.id} variant="outline" size="sm" disabled={connecting !== null} onClick={() => void connect(c)}>
                {connecting === `connect:${c.id}` && <Loader2 className="animate-spin" aria-hidden />}
                Connect {c.label}
              </Button>
            ))}
          </div>
        </CardContent>
      </Card>
    );

  const now = Date.now();
  return (
    <Card data-testid="crm-panel">
      <CardContent className="flex flex-col gap-3 pt-5">
        <div className="flex flex-wrap items-center gap-2">
          <h2 className="text-base font-semibold">CRM</h2>
          {connected.map((c) => (
            <Badge key={c.id} variant="outline">
              {c.label}
            </Badge>
          ))}
        </div>
        {writes.length > 0 ? (
          <ul className="flex flex-col gap-2">
            {writes.map((w) => (
              <li key={w.id} className="flex items-center gap-2 text-xs" data-testid="crm-write" data-status={w.status}>
                {w.status === "failed" ? (
                  <AlertTriangle className="size-3 text-destructive" aria-label="Failed" />
                ) : (
                  <Check className="size-3" aria-label="Done" />
                )}
                <span className="flex-1">
                  {connectorLabel(w.connector_id)} · {writeLabel(w.intent_kind)}
                </span>
                {w.status === "undone" && <Badge variant="secondary">undone</Badge>}
                {w.external_url && (
                  <ExternalLink href={w.external_url} className="underline">
                    View record
                  </ExternalLink>
                )}
                {canUndoWrite(w, now) && (
                  <Button variant="ghost" size="sm" disabled={undoing !== null} onClick={() => void undo(w)}>
                    {undoing === w.id && <Loader2 className="animate-spin" aria-hidden />}
                    Undo
                  </Button>
                )}
              </li>
            ))}
          </ul>
        ) : proposing ? (
          <p className="flex items-center gap-2 text-xs text-muted-foreground">
            <Loader2 className="size-3 animate-spin" aria-hidden /> Reviewing this meeting for CRM updates…
          </p>
        ) : proposed && proposed.length > 0 ? (
          <div className="flex flex-col gap-2">
            <p className="text-xs">
              {proposed.length} {proposed.length === 1 ? "update" : "updates"} from this meeting, ready for your review. Nothing is written until you confirm.
            </p>
            <ul className="flex list-disc flex-col gap-1 pl-5 text-xs">
              {proposed.map((entry, i) => (
                <li key={i}>{proposedDescription(entry)}</li>
              ))}
            </ul>
            {blocked.length > 0 && (
              <p className="text-xs text-amber-400">{blocked.map(connectorLabel).join(", ")} isn't on your plan — connect or upgrade to include it.</p>
            )}
            <div className="flex gap-2">
              <Button size="sm" disabled={applying} onClick={() => void confirm()}>
                {applying && <Loader2 className="animate-spin" aria-hidden />}
                Confirm &amp; update CRM
              </Button>
              <Button size="sm" variant="outline" disabled={applying} onClick={dismiss}>
                Dismiss
              </Button>
            </div>
            <p className="text-[10px] text-muted-foreground">Confirming writes all of the above to your CRM, each with a 5-minute undo. {PRIVACY}</p>
          </div>
        ) : proposed ? (
          <p className="text-xs text-muted-foreground">No CRM updates from this meeting.</p>
        ) : (
          <p className="text-xs text-muted-foreground">CRM updates will be ready once this meeting's summary is.</p>
        )}
      </CardContent>
    </Card>
  );
}
