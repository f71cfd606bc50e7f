// Integrations: the CRM sign-in and the writes from a meeting, with their undo.
import type { Row } from "../http";
import { isRecord, json } from "../http";
import type { BackendApi, BackendFunction, FunctionContext } from "../types";
import { readableMeeting } from "../tables/meetings";
import { canonical, failure, isText, once } from "./common";

export const assumptions = [
  '`oauth-{google,outlook,hubspot,salesforce}-start` {redirect_uri, state} (Outlook also `code_challenge`, the S256 of a 43-character verifier): the redirect must be this machine\'s loopback listener and the state the shell\'s 64-hex one; the function keeps the flow (provider, state, redirect_uri, challenge, caller) and answers {consent_url}, the fake\'s own consent page (`/oauth/consent`), whose "Allow" returns to the redirect with a code bound to that flow and the state, and "Deny" with `error=access_denied` (tests take the same return through `consentReturn`).',
  "`oauth-{google,outlook,hubspot,salesforce}-exchange` {code, redirect_uri} (Outlook also `code_verifier`, whose S256 must be the flow's challenge): takes only a code of a flow of this provider, this caller and this redirect, once; it writes the connection (Google and Outlook to `external_calendar_connections_public` with the address and scopes, the CRMs to `integration_connections_public` with the account label and scopes; the scopes a test configured with `scriptOAuthAccount`) and answers {provider, external_email, scopes} or {connector_id, external_account_label}, never a token.",
  "`oauth-{google,outlook,hubspot}-disconnect` {}: deletes the caller's connection of that provider (there may be none) and answers {ok: true}; the hosted function also revokes the token at the provider.",
  '`integration-initial-sync` {connector_id?, force?}: the first import from a connected CRM answers {results: [{connector_id, skipped, reason, companies, contacts, deals, facts}]}; unscripted, a connected CRM imports nothing (zero counts) and one that isn\'t connected is skipped with "not_connected". Tests script the answer (`scriptIntegrationSync`).',
  '`email-ingest` {}: reads new mail of the caller\'s connected mailboxes: one result per mailbox ({provider: "gmail" or "outlook", emails}), "needs_reconsent" for a mailbox whose grant lacks inbox reading (gmail.readonly, Mail.Read); it stamps `last_manual_sync_at` on the caller\'s `email_ingest_prefs` row when there is one. The mail counts are what the test scripts (`scriptEmailIngest`), else 0.',
  '`dispatch-actions` {intents, confirm_external: true, idempotency_key}: the key is made once per run of proposed actions and sent again on every retry of that run; a repeated key of the same user, with the same intents, is answered with the first run\'s answer (the same results and write ids) and carries out nothing again; the same key with other intents is refused (422 "idempotency_key_reused"). Only an answer of work done is kept, so a refused run can be retried. The hosted functions keep a key for at least 24 hours; the fake keeps it for its lifetime.',
  "`email-backfill-sweep` {}: one batch of older mail per call: the results the test scripted for that call (`scriptBackfill`), then every readable mailbox complete with nothing kept.",
];

type SignInId = "google" | "outlook" | "hubspot" | "salesforce";
const CRM_IDS = ["hubspot", "salesforce"] as const;
type CrmId = (typeof CRM_IDS)[number];
const CRM_NAMES: Record<CrmId, string> = { hubspot: "HubSpot", salesforce: "Salesforce" };
const MAILBOXES = { google: "gmail", outlook: "outlook" } as const;
const MAIL_READ = { google: "gmail.readonly", outlook: "Mail.Read" } as const;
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
  provider: SignInId;
  state: string;
  redirectUri: string;
  challenge: string | null;
  userId: string;
  code: string | null;
  used: boolean;
}

/** Per backend: what tests keep for it (flows, scripted accounts and answers). */
function perBackend<T>(make: () => T): (backend: BackendApi) => T {
  const kept = new WeakMap<BackendApi, T>();
  return (backend) => kept.get(backend) ?? (kept.set(backend, make()), kept.get(backend)!);
}
const flowsOf = perBackend<SignInFlow[]>(() => []);

// The shell names its listener "localhost"; tests use the address itself.
const LOOPBACK_REDIRECT = /^http:\/\/(127\.0\.0\.1|localhost):\d+\/[\w/-]*$/;
const SHELL_STATE = /^[0-9a-f]{64}$/;
const PKCE_TEXT = /^[A-Za-z0-9_-]{43}$/;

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

const escapeHtml = (text: string) => text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

/**
 * The consent page a local run's browser opens (GET /oauth/consent?state=…):
 * "Allow" and "Deny" return to the flow's loopback redirect with a code and
 * the state, or with "access_denied".
 */
export function consentPage(backend: BackendApi, url: URL): Response {
  const state = url.searchParams.get("state") ?? "";
  const flow = flowsOf(backend).find((f) => f.state === state && !f.used);
  if (!flow) return new Response("This sign-in is unknown or already finished.", { status: 404, headers: { "content-type": "text/plain; charset=utf-8" } });
  const answer = url.searchParams.get("answer");
  if (answer === "allow" || answer === "deny") {
    const back = new URL(flow.redirectUri);
    if (answer === "allow") back.searchParams.set("code", consentReturn(backend, url.href)!.code);
    else back.searchParams.set("error", "access_denied");
    back.searchParams.set("state", flow.state);
    return new Response(null, { status: 302, headers: { location: back.href } });
  }
  const link = (value: string) => escapeHtml(`?state=${encodeURIComponent(state)}&answer=${value}`);
  const name = escapeHtml(SIGN_IN_NAMES[flow.provider]);
  const page = `<!doctype html><meta charset="utf-8"><title>${name} sign-in</title><h1>Connect ${name} to Pendro?</h1><p>The test backend's stand-in for the provider's consent page.</p><p><a href="${link("allow")}">Allow</a> <a href="${link("deny")}">Deny</a></p>`;
  return new Response(page, { status: 200, headers: { "content-type": "text/html; charset=utf-8" } });
}

const SIGN_IN_NAMES: Record<SignInId, string> = { google: "Google", outlook: "Microsoft", hubspot: "HubSpot", salesforce: "Salesforce" };

export interface OAuthAccountScript {
  /** Google and Outlook: the account's address; null stores a connection without one. */
  email?: string | null;
  /** The CRMs: the account's name. */
  label?: string;
  scopes?: string[];
}

const accountsOf = perBackend(() => new Map<SignInId, OAuthAccountScript>());

/** What the exchange of this provider reports and stores. */
export function scriptOAuthAccount(backend: BackendApi, provider: SignInId, account: OAuthAccountScript): void {
  accountsOf(backend).set(provider, account);
}

/** The account name the exchange of this CRM reports and stores. */
export function scriptCrmAccount(backend: BackendApi, provider: CrmId, label: string): void {
  scriptOAuthAccount(backend, provider, { ...accountsOf(backend).get(provider), label });
}

const DEFAULT_SCOPES: Record<SignInId, string[]> = {
  google: ["https://www.googleapis.com/auth/gmail.send", "https://www.googleapis.com/auth/calendar.events"],
  outlook: ["Mail.Send", "Calendars.ReadWrite"],
  hubspot: ["crm.objects.write"],
  salesforce: ["api"],
};

async function s256(text: string): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text)));
  return btoa(String.fromCharCode(...digest))
    .replace(/\+/g, "-")
    .replace(/\//g, "_")
    .replace(/=+$/, "");
}

function oauthStart(provider: SignInId): BackendFunction {
  return (ctx) => {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const input = isRecord(ctx.body) ? ctx.body : {};
    if (!isText(input.redirect_uri) || !LOOPBACK_REDIRECT.test(input.redirect_uri))
      return failure(400, "invalid_request", "redirect_uri must be the loopback listener");
    if (!isText(input.state) || !SHELL_STATE.test(input.state)) return failure(400, "invalid_request", "invalid state");
    let challenge: string | null = null;
    if (provider === "outlook") {
      if (!isText(input.code_challenge) || !PKCE_TEXT.test(input.code_challenge)) return failure(400, "invalid_request", "code_challenge is required");
      challenge = input.code_challenge;
    }
    flowsOf(ctx.backend).push({ provider, state: input.state, redirectUri: input.redirect_uri, challenge, userId: ctx.user.id, code: null, used: false });
    const consent = new URL("/oauth/consent", ctx.request.url);
    consent.searchParams.set("state", input.state);
    return json(200, { consent_url: consent.href });
  };
}

function oauthExchange(provider: SignInId): BackendFunction {
  return async (ctx) => {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const user = ctx.user;
    const input = isRecord(ctx.body) ? ctx.body : {};
    const flow = flowsOf(ctx.backend).find((f) => f.code !== null && f.code === input.code);
    if (!flow || flow.used || flow.provider !== provider || flow.userId !== user.id || flow.redirectUri !== input.redirect_uri)
      return failure(400, "invalid_grant", "The authorization code is not valid for this sign-in.");
    if (
      flow.challenge !== null &&
      (!isText(input.code_verifier) || !PKCE_TEXT.test(input.code_verifier) || (await s256(input.code_verifier)) !== flow.challenge)
    )
      return failure(400, "invalid_grant", "The code verifier does not match the challenge.");
    flow.used = true;
    const account = accountsOf(ctx.backend).get(provider) ?? {};
    const scopes = account.scopes ?? DEFAULT_SCOPES[provider];
    if (provider === "google" || provider === "outlook") {
      const email = account.email === undefined ? user.email : account.email;
      ctx.backend.deleteRows("external_calendar_connections_public", (r) => r.user_id === user.id && r.provider === provider);
      ctx.backend.insertRows("external_calendar_connections_public", [{ user_id: user.id, provider, external_email: email, scopes }]);
      return json(200, { provider, external_email: email, scopes });
    }
    const label = account.label ?? `${CRM_NAMES[provider]} test account`;
    ctx.backend.deleteRows("integration_connections_public", (r) => r.user_id === user.id && r.connector_id === provider);
    ctx.backend.insertRows("integration_connections_public", [{ user_id: user.id, connector_id: provider, external_account_label: label, scopes }]);
    return json(200, { connector_id: provider, external_account_label: label });
  };
}

function oauthDisconnect(provider: "google" | "outlook" | "hubspot"): BackendFunction {
  return (ctx) => {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const user = ctx.user;
    if (provider === "hubspot") ctx.backend.deleteRows("integration_connections_public", (r) => r.user_id === user.id && r.connector_id === provider);
    else ctx.backend.deleteRows("external_calendar_connections_public", (r) => r.user_id === user.id && r.provider === provider);
    return json(200, { ok: true });
  };
}

const syncScripts = perBackend<{ answer: Row | null }>(() => ({ answer: null }));

/** The answer of `integration-initial-sync` from now on (null: the unscripted one). */
export function scriptIntegrationSync(backend: BackendApi, answer: Row | null): void {
  syncScripts(backend).answer = answer;
}

const ingestScripts = perBackend<Partial<Record<"gmail" | "outlook", number>>>(() => ({}));

/** How many mails `email-ingest` pulls per mailbox from now on. */
export function scriptEmailIngest(backend: BackendApi, counts: Partial<Record<"gmail" | "outlook", number>>): void {
  const kept = ingestScripts(backend);
  for (const key of Object.keys(kept)) delete kept[key as keyof typeof kept];
  Object.assign(kept, counts);
}

const backfillScripts = perBackend<{ batches: Row[][]; calls: number }>(() => ({ batches: [], calls: 0 }));

/** The results of the next `email-backfill-sweep` calls, one list per call. */
export function scriptBackfill(backend: BackendApi, batches: Row[][]): void {
  Object.assign(backfillScripts(backend), { batches: [...batches], calls: 0 });
}

function mailboxesOf(ctx: FunctionContext): { provider: "gmail" | "outlook"; readable: boolean }[] {
  const own = ctx.rows("external_calendar_connections_public").filter((r) => r.user_id === ctx.user?.id);
  return (["google", "outlook"] as const).flatMap((id) => {
    const row = own.find((r) => r.provider === id);
    if (!row) return [];
    const scopes = Array.isArray(row.scopes) ? row.scopes.filter(isText) : [];
    return [{ provider: MAILBOXES[id], readable: scopes.some((s) => s.includes(MAIL_READ[id])) }];
  });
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
  "oauth-google-start": oauthStart("google"),
  "oauth-google-exchange": oauthExchange("google"),
  "oauth-google-disconnect": oauthDisconnect("google"),
  "oauth-outlook-start": oauthStart("outlook"),
  "oauth-outlook-exchange": oauthExchange("outlook"),
  "oauth-outlook-disconnect": oauthDisconnect("outlook"),
  "oauth-hubspot-start": oauthStart("hubspot"),
  "oauth-hubspot-exchange": oauthExchange("hubspot"),
  "oauth-hubspot-disconnect": oauthDisconnect("hubspot"),
  "oauth-salesforce-start": oauthStart("salesforce"),
  "oauth-salesforce-exchange": oauthExchange("salesforce"),
  "integration-initial-sync"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const user = ctx.user;
    const scripted = syncScripts(ctx.backend).answer;
    if (scripted) return json(200, scripted);
    const input = isRecord(ctx.body) ? ctx.body : {};
    const connected = ctx
      .rows("integration_connections_public")
      .filter((r) => r.user_id === user.id)
      .map((r) => String(r.connector_id));
    const ids = isText(input.connector_id) ? [input.connector_id] : connected.filter((id) => (CRM_IDS as readonly string[]).includes(id));
    const results = ids.map((id) =>
      connected.includes(id)
        ? { connector_id: id, skipped: false, companies: 0, contacts: 0, deals: 0, facts: 0 }
        : { connector_id: id, skipped: true, reason: "not_connected" },
    );
    return json(200, { results });
  },
  "email-ingest"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const user = ctx.user;
    const counts = ingestScripts(ctx.backend);
    const results = mailboxesOf(ctx).map(({ provider, readable }) =>
      readable ? { provider, emails: counts[provider] ?? 0 } : { provider, emails: 0, reason: "needs_reconsent" },
    );
    const stamp = new Date(ctx.now()).toISOString();
    ctx.backend.updateRows("email_ingest_prefs", (r) => r.user_id === user.id, { last_manual_sync_at: stamp });
    return json(200, { results });
  },
  "email-backfill-sweep"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const script = backfillScripts(ctx.backend);
    const batch = script.batches[script.calls++];
    if (batch) return json(200, { results: batch });
    const results = mailboxesOf(ctx)
      .filter((m) => m.readable)
      .map(({ provider }) => ({ provider, backfillComplete: true, kept: 0, scanned: 0 }));
    return json(200, { results });
  },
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
    const open =
      write.status === "applied" && write.reversible === true && typeof write.undo_expires_at === "string" && Date.parse(write.undo_expires_at) > ctx.now();
    if (!open) return failure(409, "undo_closed", "This update can no longer be undone.");
    ctx.backend.updateRows("integration_writes_public", (w) => w.id === write.id, { status: "undone" });
    return json(200, { ok: true, undone: true });
  },
  "dispatch-actions"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    return once(ctx, "dispatch-actions", () => dispatch(ctx, ctx.user!));
  },
};

/** Carries out a confirmed run: the system's own tasks and holds, and one write per connected service's intent. */
function dispatch(ctx: FunctionContext, user: NonNullable<FunctionContext["user"]>): Response {
  const input = isRecord(ctx.body) ? ctx.body : {};
  if (input.confirm_external !== true) return failure(400, "confirmation_required", "confirm_external must be true");
  const intents = Array.isArray(input.intents) ? input.intents.map((i) => (isRecord(i) ? i : {})) : [];
  if (intents.length === 0) return failure(400, "invalid_request", "intents must be a non-empty list");
  if (intents.some((i) => i.kind === "draft_email")) return failure(400, "invalid_request", "Drafted e-mails are not dispatched");
  const connected = new Set([
    ...ctx
      .rows("integration_connections_public")
      .filter((r) => r.user_id === user.id)
      .map((r) => r.connector_id),
    ...ctx
      .rows("external_calendar_connections_public")
      .filter((r) => r.user_id === user.id)
      .map((r) => r.provider),
  ]);
  const at = ctx.now();
  const results = intents.map((intent) => {
    const kind = isText(intent.kind) ? intent.kind : "";
    const result = (fields: Row) => ({ intent_kind: kind, connector_id: null, status: "applied", external_url: null, ledger_id: null, error: null, ...fields });
    const text = (key: string) => (isText(intent[key]) ? intent[key] : null);
    if (kind === "create_task") {
      if (!text("title")) return result({ connector_id: "pendro", status: "failed", error: "title is required" });
      ctx.backend.insertRows("tasks", [
        {
          owner_id: user.id,
          title: text("title"),
          notes: text("notes"),
          due_at: text("dueAt"),
          due_is_date_only: intent.dueIsDateOnly === true,
          priority: text("priority") ?? "medium",
        },
      ]);
      return result({ connector_id: "pendro" });
    }
    if (kind === "create_calendar_event") {
      if (!text("title") || !text("startsAt") || !text("endsAt"))
        return result({ connector_id: "pendro", status: "failed", error: "title, startsAt and endsAt are required" });
      ctx.backend.insertRows("calendar_events", [
        { owner_id: user.id, title: text("title"), notes: text("notes"), starts_at: text("startsAt"), ends_at: text("endsAt") },
      ]);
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
}
