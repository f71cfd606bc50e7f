// Integrations: the CRM sign-in and the writes from a meeting, with their undo.
import type { Row } from "../http";
import { isRecord, json } from "../http";
import type { BackendApi, BackendFunction, FunctionContext } from "../types";
import { readableMeeting } from "../tables/meetings";
import { failure, isText } from "./common";

export const assumptions = [
  "`oauth-{hubspot,salesforce}-start` {redirect_uri, state}: the redirect must be this machine's loopback listener and the state the shell's 64-hex one; the function keeps the flow (provider, state, redirect_uri, caller) and answers {consent_url}. The provider's consent page (the test's `consentReturn`) hands a code bound to that flow back to the redirect.",
  "`oauth-{hubspot,salesforce}-exchange` {code, redirect_uri}: takes only a code of a flow of this provider, this caller and this redirect, once; it adds the connection and answers {connector_id, external_account_label}, never a token.",
  "`apply-meeting-actions` {meeting_id, mode}: of a meeting the caller can read. \"propose\" answers {already_applied, proposed, intents, tier_blocked} and remembers the intents it proposed for that meeting and caller; \"apply\" {intents} takes only intents it proposed so (each unchanged, else the whole call is refused with 400), writes each with a five-minute undo and answers {results} with one {intent_kind, status} per intent. What a proposal holds and which intents fail is scripted per meeting by tests (`scriptCrmProposal`); unscripted, one activity log per connected CRM.",
  "`undo-integration-write` {write_id}: the caller's own applied, reversible write inside its undo window becomes \"undone\" and answers {undone: true}; anything else (another user's, a second undo, past its window) is refused: 404 when the caller has no such write, else 409.",
  "`dispatch-actions` {intents, confirm_external}: refuses (400) a body without `confirm_external: true`, without intents, or with a \"draft_email\" intent (drafts are the user's to send). Each intent is carried out by itself: \"create_task\" and \"create_calendar_event\" become the caller's `tasks` and `calendar_events` rows (\"applied\", no URL, no ledger id); a kind whose connector the caller has connected (`integration_connections_public`, or for a calendar `external_calendar_connections_public`) is written there: \"applied\" with an https `external_url` and, as `ledger_id`, its new `integration_writes_public` row, undoable for 5 minutes; any other kind is \"skipped\" (\"not connected\"). Answers {results: [{intent_kind, connector_id, status, external_url, ledger_id, error}], undo_window_ms: 300000}.",
];

const CRM_IDS = ["hubspot", "salesforce"] as const;
type CrmId = (typeof CRM_IDS)[number];
const CRM_NAMES: Record<CrmId, string> = { hubspot: "HubSpot", salesforce: "Salesforce" };
const UNDO_WINDOW_MS = 5 * 60 * 1000;

const CRM_KINDS = ["log_activity", "upsert_contact", "update_deal", "upsert_company", "create_deal"];
/** Which connectors carry out which intent kind, in the registry's order (the front end's `INTEGRATIONS`). */
const KIND_CONNECTORS: Record<string, string[]> = {
  ...Object.fromEntries(CRM_KINDS.map((kind) => [kind, [...CRM_IDS]])),
  create_invoice: ["quickbooks"],
  upsert_customer: ["quickbooks"],
  schedule_meeting: ["google", "outlook"],
  send_message: ["slack"],
  send_for_signature: ["docusign"],
};
interface SignInFlow {
  provider: CrmId;
  state: string;
  redirectUri: string;
  userId: string;
  code: string | null;
  used: boolean;
}

const signInFlows = new WeakMap<BackendApi, SignInFlow[]>();
const flowsOf = (backend: BackendApi) => signInFlows.get(backend) ?? (signInFlows.set(backend, []), signInFlows.get(backend)!);

const LOOPBACK_REDIRECT = /^http:\/\/127\.0\.0\.1:\d+\/[\w/-]*$/;
const SHELL_STATE = /^[0-9a-f]{64}$/;

/**
 * The provider's consent page: for a consent address this backend made, the
 * return the browser would carry to the loopback redirect, a code bound to
 * that flow; null for an address it didn't make.
 */
export function consentReturn(backend: BackendApi, consentUrl: string): { provider: string; state: string; code: string } | null {
  let state: string | null;
  try {
    state = new URL(consentUrl).searchParams.get("state");
  } catch {
    return null;
  }
  const flow = flowsOf(backend).find((f) => f.state === state);
  if (!flow) return null;
  flow.code ??= crypto.randomUUID();
  return { provider: flow.provider, state: flow.state, code: flow.code };
}

const accountLabels = new WeakMap<BackendApi, Map<string, string>>();

/** The account name the exchange of this provider reports and stores. */
export function scriptCrmAccount(backend: BackendApi, provider: CrmId, label: string): void {
  const labels = accountLabels.get(backend) ?? new Map<string, string>();
  labels.set(provider, label);
  accountLabels.set(backend, labels);
}

function oauthStart(provider: CrmId): BackendFunction {
  return (ctx) => {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const input = isRecord(ctx.body) ? ctx.body : {};
    if (!isText(input.redirect_uri) || !LOOPBACK_REDIRECT.test(input.redirect_uri)) return failure(400, "invalid_request", "redirect_uri must be the loopback listener");
    if (!isText(input.state) || !SHELL_STATE.test(input.state)) return failure(400, "invalid_request", "invalid state");
    flowsOf(ctx.backend).push({ provider, state: input.state, redirectUri: input.redirect_uri, userId: ctx.user.id, code: null, used: false });
    const consent = new URL(`https://consent.${provider}.example/oauth/authorize`);
    consent.searchParams.set("state", input.state);
    consent.searchParams.set("redirect_uri", input.redirect_uri);
    return json(200, { consent_url: consent.href });
  };
}

function oauthExchange(provider: CrmId): BackendFunction {
  return (ctx) => {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const input = isRecord(ctx.body) ? ctx.body : {};
    const flow = flowsOf(ctx.backend).find((f) => f.code !== null && f.code === input.code);
    if (!flow || flow.used || flow.provider !== provider || flow.userId !== ctx.user.id || flow.redirectUri !== input.redirect_uri)
      return failure(400, "invalid_grant", "The authorization code is not valid for this sign-in.");
    flow.used = true;
    const label = accountLabels.get(ctx.backend)?.get(provider) ?? `${CRM_NAMES[provider]} test account`;
    ctx.backend.deleteRows("integration_connections_public", (r) => r.user_id === ctx.user?.id && r.connector_id === provider);
    ctx.backend.insertRows("integration_connections_public", [{ user_id: ctx.user.id, connector_id: provider, external_account_label: label, scopes: ["crm.objects.write"] }]);
    return json(200, { connector_id: provider, external_account_label: label });
  };
}

export interface CrmProposalScript {
  proposed?: Row[];
  intents?: Row[];
  tier_blocked?: string[];
  /** Indexes of intents whose write fails. */
  failing?: number[];
  /** Indexes of intents whose write can't be undone. */
  irreversible?: number[];
}

const crmScripts = new WeakMap<BackendApi, Map<string, CrmProposalScript>>();
const proposedIntents = new WeakMap<BackendApi, Map<string, string[]>>();

export function scriptCrmProposal(backend: BackendApi, meetingId: string, script: CrmProposalScript): void {
  const scripts = crmScripts.get(backend) ?? new Map<string, CrmProposalScript>();
  scripts.set(meetingId, script);
  crmScripts.set(backend, scripts);
}

/** Same JSON with keys in order, so an intent matches itself whatever the key order it came back in. */
function canonical(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(canonical).join(",")}]`;
  if (isRecord(value))
    return `{${Object.keys(value)
      .sort()
      .map((k) => `${JSON.stringify(k)}:${canonical(value[k])}`)
      .join(",")}}`;
  return JSON.stringify(value);
}

function proposalFor(ctx: FunctionContext, meetingId: string): Required<Pick<CrmProposalScript, "proposed" | "intents">> & CrmProposalScript {
  const script = crmScripts.get(ctx.backend)?.get(meetingId);
  if (script?.intents) return { proposed: script.proposed ?? [], ...script, intents: script.intents };
  const connected = CRM_IDS.filter((id) => ctx.rows("integration_connections_public").some((r) => r.user_id === ctx.user?.id && r.connector_id === id));
  return {
    proposed: connected.map((id) => ({ description: `Log this meeting as an activity in ${CRM_NAMES[id]}` })),
    intents: connected.map((id) => ({ kind: "log_activity", connector_id: id, meeting_id: meetingId, summary: "Meeting notes" })),
  };
}

export const functions: Record<string, BackendFunction> = {
  "oauth-hubspot-start": oauthStart("hubspot"),
  "oauth-hubspot-exchange": oauthExchange("hubspot"),
  "oauth-salesforce-start": oauthStart("salesforce"),
  "oauth-salesforce-exchange": oauthExchange("salesforce"),
  "apply-meeting-actions"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const user = ctx.user;
    const input = isRecord(ctx.body) ? ctx.body : {};
    const meetingId = input.meeting_id;
    if (!isText(meetingId) || !readableMeeting(ctx, meetingId)) return failure(404, "not_found", "Meeting not found");
    const key = `${user.id}:${meetingId}`;
    const remembered = proposedIntents.get(ctx.backend) ?? new Map<string, string[]>();
    proposedIntents.set(ctx.backend, remembered);
    const writes = ctx.rows("integration_writes_public").filter((w) => w.user_id === user.id && w.source_meeting_id === meetingId);
    if (input.mode === "propose") {
      if (writes.some((w) => w.status === "applied")) return json(200, { already_applied: true, proposed: [], intents: [] });
      const proposal = proposalFor(ctx, meetingId);
      remembered.set(key, proposal.intents.map(canonical));
      return json(200, { already_applied: false, proposed: proposal.proposed, intents: proposal.intents, tier_blocked: proposal.tier_blocked ?? [] });
    }
    if (input.mode !== "apply") return failure(400, "invalid_request", "mode must be propose or apply");
    const given = Array.isArray(input.intents) ? input.intents : [];
    const known = remembered.get(key) ?? [];
    if (given.length === 0 || !given.every((intent) => known.includes(canonical(intent))))
      return failure(400, "invalid_intents", "These updates were not proposed for this meeting.");
    const script = crmScripts.get(ctx.backend)?.get(meetingId) ?? {};
    const at = ctx.now();
    const results = given.map((intent, index) => {
      const row = isRecord(intent) ? intent : {};
      const connector = isText(row.connector_id) ? row.connector_id : "hubspot";
      const kind = isText(row.kind) ? row.kind : "unknown";
      const failed = script.failing?.includes(index) ?? false;
      ctx.backend.insertRows("integration_writes_public", [
        {
          user_id: user.id,
          connector_id: connector,
          intent_kind: kind,
          status: failed ? "failed" : "applied",
          external_url: failed ? null : `https://app.${connector}.example/records/${crypto.randomUUID()}`,
          reversible: !failed && !(script.irreversible?.includes(index) ?? false),
          undo_expires_at: failed ? null : new Date(at + UNDO_WINDOW_MS).toISOString(),
          source_meeting_id: meetingId,
          created_at: new Date(at + index).toISOString(),
        },
      ]);
      return { intent_kind: kind, status: failed ? "failed" : "applied" };
    });
    remembered.delete(key);
    return json(200, { results });
  },
  "undo-integration-write"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const input = isRecord(ctx.body) ? ctx.body : {};
    const write = ctx.rows("integration_writes_public").find((w) => w.id === input.write_id && w.user_id === ctx.user?.id);
    if (!write) return failure(404, "not_found", "Write not found");
    const open = write.status === "applied" && write.reversible === true && typeof write.undo_expires_at === "string" && Date.parse(write.undo_expires_at) > ctx.now();
    if (!open) return failure(409, "undo_closed", "This update can no longer be undone.");
    ctx.backend.updateRows("integration_writes_public", (w) => w.id === write.id, { status: "undone" });
    return json(200, { ok: true, undone: true });
  },
  "dispatch-actions"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const user = ctx.user;
    const input = isRecord(ctx.body) ? ctx.body : {};
    if (input.confirm_external !== true) return failure(400, "confirmation_required", "confirm_external must be true");
    const intents = Array.isArray(input.intents) ? input.intents.map((i) => (isRecord(i) ? i : {})) : [];
    if (intents.length === 0) return failure(400, "invalid_request", "intents must be a non-empty list");
    if (intents.some((i) => i.kind === "draft_email")) return failure(400, "invalid_request", "Drafted e-mails are not dispatched");
    const connected = new Set([
      ...ctx.rows("integration_connections_public").filter((r) => r.user_id === user.id).map((r) => r.connector_id),
      ...ctx.rows("external_calendar_connections_public").filter((r) => r.user_id === user.id).map((r) => r.provider),
    ]);
    const at = ctx.now();
    const results = intents.map((intent) => {
      const kind = isText(intent.kind) ? intent.kind : "";
      const result = (fields: Row) => ({ intent_kind: kind, connector_id: null, status: "applied", external_url: null, ledger_id: null, error: null, ...fields });
      const text = (key: string) => (isText(intent[key]) ? intent[key] : null);
      if (kind === "create_task") {
        if (!text("title")) return result({ connector_id: "pendro", status: "failed", error: "title is required" });
        ctx.backend.insertRows("tasks", [
          { owner_id: user.id, title: text("title"), notes: text("notes"), due_at: text("dueAt"), due_is_date_only: intent.dueIsDateOnly === true, priority: text("priority") ?? "medium" },
        ]);
        return result({ connector_id: "pendro" });
      }
      if (kind === "create_calendar_event") {
        if (!text("title") || !text("startsAt") || !text("endsAt")) return result({ connector_id: "pendro", status: "failed", error: "title, startsAt and endsAt are required" });
        ctx.backend.insertRows("calendar_events", [{ owner_id: user.id, title: text("title"), notes: text("notes"), starts_at: text("startsAt"), ends_at: text("endsAt") }]);
        return result({ connector_id: "pendro" });
      }
      const connector = (KIND_CONNECTORS[kind] ?? []).find((id) => connected.has(id));
      if (!connector) return result({ status: "skipped", error: "not connected" });
      const [write] = ctx.backend.insertRows("integration_writes_public", [
        {
          user_id: user.id,
          connector_id: connector,
          intent_kind: kind,
          status: "applied",
          external_url: `https://app.${connector}.example/records/${crypto.randomUUID()}`,
          reversible: true,
          undo_expires_at: new Date(at + UNDO_WINDOW_MS).toISOString(),
        },
      ]);
      return result({ connector_id: connector, external_url: write!.external_url, ledger_id: write!.id });
    });
    return json(200, { results, undo_window_ms: UNDO_WINDOW_MS });
  },
};
