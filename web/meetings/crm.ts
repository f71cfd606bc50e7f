// The meeting's CRM updates: which CRMs are connected, the proposal the
// backend makes from the meeting (cached per meeting in local storage) and the
// writes it made (their undo is shared/integrations/undo.ts). Only the
// meeting's id and the intents the backend proposed are ever sent.
import { supabase } from "../core/backend/client";
import { invokeForRecord, readWholeBodyError } from "../core/backend/edge-error";
import { isRecord } from "../core/lib/is-record";
import { joinUserStores } from "../core/auth/user-stores";
import { INTEGRATIONS } from "../shared/integrations/registry";
import { connectHubSpot, connectSalesforce, type OAuthExchangeResult } from "../shared/integrations/integration-sign-in";

export interface CrmConnector {
  id: string;
  label: string;
}

export interface IntegrationWrite {
  id: string;
  connector_id: string;
  intent_kind: string;
  status: "applied" | "failed" | "undone";
  external_url: string | null;
  reversible: boolean;
  undo_expires_at: string | null;
  created_at: string;
}

/** An intent as the backend made it: kept and sent back unchanged, never read. */
export type CrmIntent = unknown;

export interface CrmProposal {
  already_applied: boolean;
  /** As received; only `description` is read. */
  proposed: unknown[];
  intents: CrmIntent[];
  tier_blocked: string[];
}

export interface CrmApplyResult {
  results: { status: string }[];
}

export const CRM_WRITE_LABELS: Record<string, string> = {
  log_activity: "Logged activity",
  upsert_contact: "Saved contact",
  upsert_company: "Saved company",
  update_deal: "Updated deal",
  create_deal: "Created deal",
};

export const proposedDescription = (entry: unknown) => (isRecord(entry) && typeof entry.description === "string" ? entry.description : "");

export const writeLabel = (kind: string) => CRM_WRITE_LABELS[kind] ?? kind;

export const crmConnectors = (): CrmConnector[] =>
  INTEGRATIONS.filter((i) => i.kind.includes("crm") && i.transport !== "federated").map(({ id, label }) => ({ id, label }));

export const connectorLabel = (id: string) => INTEGRATIONS.find((i) => i.id === id)?.label ?? id;

export const CRM_CONNECT: Record<string, () => Promise<OAuthExchangeResult>> = {
  hubspot: connectHubSpot,
  salesforce: connectSalesforce,
};

/** The connected CRMs in registry order; a failed read is none. */
export async function connectedCrmConnectors(): Promise<CrmConnector[]> {
  const all = crmConnectors();
  try {
    const { data, error } = await supabase
      .from("integration_connections_public")
      .select("connector_id")
      .in(
        "connector_id",
        all.map((c) => c.id),
      );
    if (error || !Array.isArray(data)) return [];
    const ids = new Set(data.map((r: { connector_id?: unknown }) => r.connector_id));
    return all.filter((c) => ids.has(c.id));
  } catch {
    return [];
  }
}

/** The meeting's writes, newest first; a failed read is none. */
export async function listMeetingCrmWrites(meetingId: string): Promise<IntegrationWrite[]> {
  try {
    const { data, error } = await supabase
      .from("integration_writes_public")
      .select("id, connector_id, intent_kind, status, external_url, reversible, undo_expires_at, created_at")
      .eq("source_meeting_id", meetingId)
      .order("created_at", { ascending: false });
    return error || !Array.isArray(data) ? [] : (data as IntegrationWrite[]);
  } catch {
    return [];
  }
}

export function canUndoWrite(write: IntegrationWrite, now = Date.now()): boolean {
  return write.status === "applied" && write.reversible === true && write.undo_expires_at !== null && Date.parse(write.undo_expires_at) > now;
}

/** A failed call's message: a JSON body's error.message, else a non-empty text body whole, else the error's own. */
export async function toCrmError(failure: unknown): Promise<Error> {
  return new Error((await readWholeBodyError(failure, "Unknown error")).message);
}

const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

export async function proposeCrmUpdates(meetingId: string): Promise<CrmProposal> {
  const data = await invokeForRecord("apply-meeting-actions", { meeting_id: meetingId, mode: "propose" }, toCrmError);
  return {
    already_applied: data.already_applied === true,
    proposed: list(data.proposed),
    intents: list(data.intents),
    tier_blocked: list(data.tier_blocked).filter((t): t is string => typeof t === "string"),
  };
}

export async function applyCrmUpdates(meetingId: string, intents: CrmIntent[]): Promise<CrmApplyResult> {
  const data = await invokeForRecord("apply-meeting-actions", { meeting_id: meetingId, mode: "apply", intents }, toCrmError);
  return { results: list(data.results).map((r) => ({ status: isRecord(r) && typeof r.status === "string" ? r.status : "" })) };
}

// ---- the proposal cache ----

export const CRM_PROPOSAL_PREFIX = "pendro.crm_proposal.";

export interface CachedProposal {
  proposed: unknown[];
  intents: CrmIntent[];
}

export function readCachedProposal(meetingId: string): CachedProposal | null {
  try {
    const text = localStorage.getItem(CRM_PROPOSAL_PREFIX + meetingId);
    if (text === null) return null;
    const value: unknown = JSON.parse(text);
    if (!isRecord(value) || !Array.isArray(value.proposed) || !Array.isArray(value.intents)) return null;
    return { proposed: value.proposed, intents: value.intents };
  } catch {
    return null;
  }
}

export function writeCachedProposal(meetingId: string, proposal: CachedProposal): void {
  try {
    localStorage.setItem(CRM_PROPOSAL_PREFIX + meetingId, JSON.stringify({ proposed: proposal.proposed, intents: proposal.intents }));
  } catch {
    // A full or refused storage only costs a second proposal later.
  }
}

export function removeCachedProposal(meetingId: string): void {
  try {
    localStorage.removeItem(CRM_PROPOSAL_PREFIX + meetingId);
  } catch {
    // Nothing to do.
  }
}

/** The proposals are the signed-in user's: a sign-out removes every one. */
function clearCachedProposals(): void {
  try {
    const keys: string[] = [];
    for (let i = 0; i < localStorage.length; i++) {
      const key = localStorage.key(i);
      if (key?.startsWith(CRM_PROPOSAL_PREFIX)) keys.push(key);
    }
    for (const key of keys) localStorage.removeItem(key);
  } catch {
    // Nothing to do.
  }
}

joinUserStores("crm-proposals", clearCachedProposals);
