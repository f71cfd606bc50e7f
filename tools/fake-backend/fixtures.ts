// Our reading of the hosted backend: its tables and row rules, procedures and
// functions, as far as the front end uses them. Everything here is an
// assumption about a service we can't reach; later features add to it.
import { isRecord, json, type Row } from "./http";
import type { AuthUser, FakeBackend, FunctionContext, ProcedureContext } from "./backend";

export interface TableSpec {
  /** Columns with the default a new row takes when the insert leaves them out. */
  columns: Record<string, (ctx: ProcedureContext) => unknown>;
  primaryKey: string[];
  /** Column that must hold the caller's user id: the row-level rule of the table. */
  owner?: string;
  /** Only read by the front end; writes are refused as by a missing policy. */
  readOnly?: boolean;
}

const uuid = () => crypto.randomUUID();
const now = (ctx: ProcedureContext) => new Date(ctx.now()).toISOString();
const caller = (ctx: ProcedureContext) => ctx.user?.id ?? null;
const nothing = () => null;
const zero = () => 0;

const emptyList = () => [];
const emptyObject = () => ({});
const no = () => false;

export const TABLES: Record<string, TableSpec> = {
  profiles: {
    columns: {
      id: caller,
      email: nothing,
      full_name: nothing,
      avatar_url: nothing,
      subscription_tier: () => "free",
      time_zone: nothing,
      business_context: nothing,
      profile_facts: emptyObject,
      profile_facts_pending: emptyList,
      profile_facts_dismissed: emptyList,
      account_type: nothing,
      onboarding_completed_at: nothing,
      privacy_mode: no,
      email_signature: nothing,
      metadata: emptyObject,
      created_at: now,
    },
    primaryKey: ["id"],
    owner: "id",
  },
  legal_acceptances: {
    columns: { id: uuid, user_id: caller, document_type: nothing, document_version: nothing, accepted_at: now },
    primaryKey: ["id"],
    owner: "user_id",
  },
  mfa_verified_sessions: {
    columns: { id: uuid, user_id: caller, session_id: nothing, verified_at: now },
    primaryKey: ["id"],
    owner: "user_id",
  },
  mfa_phone_factors: {
    columns: { user_id: caller, phone: nothing, verified_at: nothing },
    primaryKey: ["user_id"],
    owner: "user_id",
  },
  meetings: {
    columns: { id: uuid, user_id: caller, workspace_id: nothing, title: () => "Untitled meeting", status: () => "scheduled", created_at: now },
    primaryKey: ["id"],
    owner: "user_id",
  },
  // Readable by owner and recipient in the hosted backend; the fake's one-column rule gives the owner's view.
  meeting_shares: {
    columns: { id: uuid, meeting_id: nothing, owner_id: caller, recipient_user_id: nothing, recipient_email: nothing, first_viewed_at: nothing, created_at: now },
    primaryKey: ["id"],
    owner: "owner_id",
  },
  tasks: {
    columns: { id: uuid, owner_id: caller, title: () => "", state: () => "open", source_meeting_id: nothing, created_at: now },
    primaryKey: ["id"],
    owner: "owner_id",
  },
  calendar_events: {
    columns: { id: uuid, user_id: caller, title: () => "", start_at: now, end_at: now, meeting_url: nothing, deleted_at: nothing },
    primaryKey: ["id"],
    owner: "user_id",
  },
  notifications: {
    columns: { id: uuid, user_id: caller, title: () => "", body: nothing, dismissed_at: nothing, created_at: now },
    primaryKey: ["id"],
    owner: "user_id",
  },
  account_balances: {
    columns: { user_id: caller, balance_cents: zero, lifetime_charges_cents: zero, lifetime_topups_cents: zero },
    primaryKey: ["user_id"],
    owner: "user_id",
    readOnly: true,
  },
  ledger_entries: {
    columns: { id: uuid, user_id: caller, created_at: now, amount_cents: zero, kind: () => "charge", feature: nothing },
    primaryKey: ["id"],
    owner: "user_id",
    readOnly: true,
  },
  // Written only by the submit-feedback function (the user's messages) and by staff (replies).
  feedback_messages: {
    columns: { id: uuid, user_id: caller, author: () => "user", body: () => "", page_path: nothing, page_label: nothing, created_at: now },
    primaryKey: ["id"],
    owner: "user_id",
    readOnly: true,
  },
};

export type Procedure = (ctx: ProcedureContext, args: Row) => unknown;

export const PROCEDURES: Record<string, Procedure> = {
  /** Marks the caller's meetings left "recording" as failed, except the one still being recorded. */
  reap_stale_recordings(ctx, args) {
    const spared = typeof args.p_exclude_meeting_id === "string" ? args.p_exclude_meeting_id : null;
    let reaped = 0;
    for (const row of ctx.rows("meetings"))
      if (row.user_id === ctx.user?.id && row.status === "recording" && row.id !== spared) {
        row.status = "failed";
        reaped++;
      }
    return reaped;
  },
};

export type BackendFunction = (ctx: FunctionContext) => Response | Promise<Response>;

export const FUNCTIONS: Record<string, BackendFunction> = {
  /** Nothing is connected in the fake: a sync that found nothing to do. */
  "calendar-sync"() {
    return json(200, { ok: true, synced: 0 });
  },
  /** No meeting needs an embedding in the fake. */
  "backfill-meeting-embeddings"() {
    return json(200, { processed: 0, has_more: false });
  },
  /** Stores the report as sent; the front end ignores the answer. */
  "report-crash"(ctx) {
    ctx.backend.crashReports.push({ user_id: ctx.user?.id ?? null, body: ctx.body });
    return json(200, { ok: true });
  },
  /** Stores the caller's message in their thread; the answer names the new row. */
  "submit-feedback"(ctx) {
    if (!ctx.user) return json(401, { error: { code: "unauthorized", message: "Not signed in", details: null } });
    const input = isRecord(ctx.body) ? ctx.body : {};
    const body = typeof input.body === "string" ? input.body.trim() : "";
    if (!body) return json(400, { error: { code: "invalid_request", message: "body is required", details: null } });
    const text = (value: unknown) => (typeof value === "string" ? value : null);
    const [row] = ctx.backend.insertRows("feedback_messages", [
      { user_id: ctx.user.id, author: "user", body, page_path: text(input.pagePath), page_label: text(input.pageLabel) },
    ]);
    return json(200, { feedbackId: row!.id });
  },
};

/** The development backend's demo account, printed by the CLI on start. */
export const DEMO_USER = { email: "demo@pendro.local", password: "pendro-demo" };

/** The legal documents the hosted backend expects accepted, with their current versions. */
export const CURRENT_LEGAL_VERSIONS: Record<string, string> = {
  terms_of_service: "v1.0",
  privacy_policy: "v1.0",
  acceptable_use_policy: "v1.0",
  recording_consent_notice: "v1.0",
  beta_acknowledgement: "v1.0",
};

/**
 * Makes a user ready for the signed-in pages: an onboarded profile, an
 * authenticator factor passed at sign-in (aal2), and every legal document accepted.
 */
export function seedReadyUser(backend: FakeBackend, user: AuthUser, profile: Row = {}): void {
  user.factors = [{ id: crypto.randomUUID(), factor_type: "totp", status: "verified", friendly_name: "Authenticator" }];
  user.aal = "aal2";
  backend.insertRows("profiles", [
    { id: user.id, email: user.email, onboarding_completed_at: new Date(backend.now()).toISOString(), account_type: "personal", ...profile },
  ]);
  backend.insertRows(
    "legal_acceptances",
    Object.entries(CURRENT_LEGAL_VERSIONS).map(([document_type, document_version]) => ({ user_id: user.id, document_type, document_version })),
  );
}
