// Our reading of the hosted backend: its tables and row rules, procedures and
// functions, as far as the front end uses them. Everything here is an
// assumption about a service we can't reach; later features add to it.
import { chunkedResponse, isRecord, json, sseEvent, type Row, type StreamPiece } from "./http";
import type { AuthUser, FakeBackend, FunctionContext, ProcedureContext } from "./backend";

// Assumed of the hosted auth server (the fake's auth routes in backend.ts do the same):
// - Assurance is per sign-in session: a password sign-in is aal1 even when the
//   user has a verified factor; passing a TOTP challenge raises that same
//   session (same `session_id`) to aal2, and a refresh keeps its level and
//   its `amr` methods.
// - A session "has passed the second factor" when it is aal2 or listed in
//   `mfa_verified_sessions`. A session that hasn't is refused, when the user
//   has a factor (a verified native one or a `mfa_phone_factors` row): a new
//   factor (so also a TOTP enrolment beside a phone), a change of number
//   through the SMS functions, and the unenrolment of a verified factor.
// - The TOTP enrolment answers its QR image as bare SVG markup; friendly
//   names are unique per user; codes follow RFC 6238 (SHA-1, 30 s, 6 digits).
// - A reset mail's link is the `redirect_to` with a `code` bound to the PKCE
//   challenge of the request; its session records the `amr` method "recovery".
//   Unknown addresses get the same answer and no mail.
// - With confirmation on, a sign-up answers the user without a session and
//   a password sign-in is refused ("Email not confirmed") until it is done.
// - The browser sign-in's `redirect_to` is accepted as given: the hosted
//   backend checks it against its allow-list (site address, pendro://auth/callback).
// - `PUT /user` changes the password (at least 6 characters, the server's own
//   rule; the pages ask 12).

export type WriteAction = "insert" | "update" | "delete";

export interface TableSpec {
  /** Columns with the default a new row takes when the insert leaves them out. */
  columns: Record<string, (ctx: ProcedureContext) => unknown>;
  primaryKey: string[];
  /** Column that must hold the caller's user id: the default row rule, for reads and writes. */
  owner?: string;
  /** Only read by the front end; writes are refused as by a missing policy. */
  readOnly?: boolean;
  /** The read rule, of the caller, its session and the row, in place of the owner rule. */
  read?: (ctx: ProcedureContext, row: Row) => boolean;
  /**
   * The write rule in place of the owner rule: an insert it refuses fails, as
   * does an update that would leave a row it refuses; rows it refuses are
   * not updated or deleted (PostgreSQL's policies hide them).
   */
  write?: (ctx: ProcedureContext, row: Row, action: WriteAction) => boolean;
  /** Columns the rule and the functions read that no query may select or filter on. */
  hidden?: string[];
  /** Column sets no two rows may share (rows with a null in the set don't count), as unique constraints. */
  unique?: string[][];
  /** Foreign keys: a column and the table whose primary key it holds; to-one embeds follow them. */
  references?: Record<string, string>;
  /**
   * Rows a caller may read only some columns of (as a column grant would give),
   * besides the rows the read rule gives whole: such a row shows only `columns`
   * and matches a filter only on `columns` and `filterable`. Never written nor pushed.
   */
  partialRead?: { rule: (ctx: ProcedureContext, row: Row) => boolean; columns: string[]; filterable: string[] };
}

const uuid = () => crypto.randomUUID();
const now = (ctx: ProcedureContext) => new Date(ctx.now()).toISOString();
const caller = (ctx: ProcedureContext) => ctx.user?.id ?? null;
const nothing = () => null;
const zero = () => 0;

const emptyList = () => [];
const emptyObject = () => ({});
const no = () => false;

/** A history table: the caller may add rows of their own, and change or remove none. */
const appendOnly =
  (owner: string) =>
  (ctx: ProcedureContext, row: Row, action: WriteAction): boolean =>
    action === "insert" && ctx.user !== null && row[owner] === ctx.user.id;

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
  // Assumed: the acceptance history is only ever added to, each row by its own
  // user; `accepted_at` is the server's time of the insert.
  legal_acceptances: {
    columns: { id: uuid, user_id: caller, document_type: nothing, document_version: nothing, context: nothing, user_agent: nothing, accepted_at: now },
    primaryKey: ["id"],
    owner: "user_id",
    write: appendOnly("user_id"),
  },
  // Assumed like legal_acceptances: added to only, by the attesting user.
  consent_attestations: {
    columns: {
      id: uuid,
      user_id: caller,
      meeting_id: nothing,
      scope: nothing,
      capture_system_audio: nothing,
      attested_text: nothing,
      jurisdiction_notes: emptyObject,
      created_at: now,
    },
    primaryKey: ["id"],
    owner: "user_id",
    write: appendOnly("user_id"),
  },
  // Assumed: only verify-sms-otp writes it (with the service role); a client
  // write would let a password alone list its session as having passed.
  mfa_verified_sessions: {
    columns: { id: uuid, user_id: caller, session_id: nothing, verified_at: now },
    primaryKey: ["id"],
    owner: "user_id",
    write: () => false,
  },
  // Assumed: only verify-sms-otp inserts or changes the number; the user may
  // delete their own row, but only from a session that passed a second factor
  // (else removing it and setting up a new one would pass the gate).
  mfa_phone_factors: {
    columns: { user_id: caller, phone: nothing, verified_at: nothing },
    primaryKey: ["user_id"],
    owner: "user_id",
    write: (ctx, row, action) =>
      action === "delete" && ctx.user !== null && row.user_id === ctx.user.id && ctx.backend.secondFactorPassed(ctx.user, ctx.session),
  },
  // Assumed: the owner's own rows; the backend assigns `id` and `created_at`.
  tasks: {
    columns: {
      id: uuid,
      owner_id: caller,
      title: () => "",
      notes: nothing,
      due_at: nothing,
      due_is_date_only: no,
      priority: () => "medium",
      state: () => "open",
      completed_at: nothing,
      source_meeting_id: nothing,
      source_action_item_id: nothing,
      linked_calendar_event_id: nothing,
      created_at: now,
    },
    primaryKey: ["id"],
    owner: "owner_id",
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
  // The view of the user's mail and calendar connections, one row per provider,
  // written by the connect flows on the server. Its rule is on a user_id that
  // it never exposes; the fake also keeps the Gmail signature (which the hosted
  // function asks Gmail for) on hidden columns of the row.
  external_calendar_connections_public: {
    columns: {
      user_id: caller,
      provider: nothing,
      external_email: nothing,
      scopes: emptyList,
      connected_at: now,
      signature_text: nothing,
      signature_html: nothing,
    },
    primaryKey: ["user_id", "provider"],
    owner: "user_id",
    readOnly: true,
    hidden: ["user_id", "signature_text", "signature_html"],
  },
  // Where suggest_recipients finds its suggestions: addresses the contacts
  // import and sent mail have seen. The front end reads it only through the procedure.
  email_contacts: {
    columns: { id: uuid, user_id: caller, email: nothing, display_name: nothing, source: () => "contacts", last_contacted_at: now },
    primaryKey: ["id"],
    owner: "user_id",
    readOnly: true,
  },
  // Uploaded documents; the uploader owns the row.
  documents: {
    columns: {
      id: uuid,
      owner_id: caller,
      workspace_id: nothing,
      meeting_id: nothing,
      name: nothing,
      format: () => "pdf",
      storage_path: () => "pending",
      size_bytes: zero,
      state: () => "uploaded",
      usage: () => "fill",
      fields: emptyList,
      questions: emptyList,
      summary_text: nothing,
      business_context_summary: nothing,
      pdf_is_scanned: no,
      last_error: nothing,
      filled_at: nothing,
      created_at: now,
    },
    primaryKey: ["id"],
    owner: "owner_id",
  },
  // Filled copies of a template for one meeting. The hosted table's rule is
  // assumed to be the same as for documents: the user who asked for the fill.
  document_fills: {
    columns: {
      id: uuid,
      owner_id: caller,
      template_document_id: nothing,
      meeting_id: nothing,
      counterparty_name: nothing,
      counterparty_email: nothing,
      fields: emptyList,
      state: () => "filling",
      filled_storage_path: nothing,
      filled_at: nothing,
      last_error: nothing,
      created_at: now,
    },
    primaryKey: ["id"],
    owner: "owner_id",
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
  /**
   * The caller's contacts whose address or name holds the query (any case; the
   * empty query matches all), most recently contacted first, at most p_limit.
   */
  suggest_recipients(ctx, args) {
    const query = typeof args.p_query === "string" ? args.p_query.trim().toLowerCase() : "";
    const limit = typeof args.p_limit === "number" && args.p_limit >= 0 ? Math.floor(args.p_limit) : 8;
    const holds = (value: unknown) => typeof value === "string" && value.toLowerCase().includes(query);
    return ctx
      .rows("email_contacts")
      .filter((r) => r.user_id === ctx.user?.id && (holds(r.email) || holds(r.display_name)))
      .sort((a, b) => String(b.last_contacted_at).localeCompare(String(a.last_contacted_at)))
      .slice(0, limit)
      .map((r) => ({ email: r.email, display_name: r.display_name, source: r.source }));
  },
};

export type BackendFunction = (ctx: FunctionContext) => Response | Promise<Response>;

/** An international mobile number as the set-up page sends it. */
const PHONE = /^\+[1-9]\d{6,14}$/;
/** How long a texted code stays good (assumed; the provider and the lifetime are the backend's). */
const SMS_CODE_MS = 10 * 60 * 1000;

const smsError = (status: number, error: string) => json(status, { error });

function storedPhone(ctx: ProcedureContext, userId: string): string | null {
  const row = ctx.rows("mfa_phone_factors").find((r) => r.user_id === userId);
  return typeof row?.phone === "string" ? row.phone : null;
}

/** A number given in a call is a change of the user's number: refused to a session that hasn't passed the factor it has. */
function mayChangePhone(ctx: ProcedureContext & { user: AuthUser }): boolean {
  return !ctx.backend.hasSecondFactor(ctx.user) || ctx.backend.secondFactorPassed(ctx.user, ctx.session);
}

// ---- mail and calendar functions ----
// Each acts through the caller's own connection row. A connection that is
// missing, or lacks the permission the call needs, answers 412
// "precondition_failed", as the hosted functions do for a revoked account.

type MailProvider = "google" | "outlook";

/** Which scope each call needs: Google's are matched inside an entry, Microsoft's as a whole entry. */
const NEEDS: Record<string, { provider: MailProvider; scope: string }> = {
  "gmail-send": { provider: "google", scope: "gmail.send" },
  "outlook-send-mail": { provider: "outlook", scope: "Mail.Send" },
  "gmail-signature": { provider: "google", scope: "gmail.settings.basic" },
  "gcal-create-event": { provider: "google", scope: "calendar.events" },
  "outlook-create-event": { provider: "outlook", scope: "Calendars.ReadWrite" },
};

const PROVIDER_NAMES: Record<MailProvider, string> = { google: "Google", outlook: "Outlook" };

function connectionOf(ctx: FunctionContext, provider: MailProvider): Row | undefined {
  return ctx.rows("external_calendar_connections_public").find((r) => r.user_id === ctx.user?.id && r.provider === provider);
}

function grants(connection: Row, provider: MailProvider, scope: string): boolean {
  const scopes = Array.isArray(connection.scopes) ? connection.scopes.filter((s): s is string => typeof s === "string") : [];
  return provider === "google" ? scopes.some((s) => s.includes(scope)) : scopes.includes(scope);
}

const failure = (status: number, code: string, message: string) => json(status, { error: { code, message, details: null } });

/** Records the call, then answers 401 without a user, 412 without the needed permission, else the connection. */
function withConnection(name: string, ctx: FunctionContext, act: (connection: Row, input: Row) => Response): Response {
  ctx.backend.mailCalendarCalls.push({ name, user_id: ctx.user?.id ?? null, body: ctx.body });
  if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
  const need = NEEDS[name]!;
  const connection = connectionOf(ctx, need.provider);
  if (!connection || !grants(connection, need.provider, need.scope))
    return failure(412, "precondition_failed", `${PROVIDER_NAMES[need.provider]} is not connected with the ${need.scope} permission`);
  return act(connection, isRecord(ctx.body) ? ctx.body : {});
}

const isText = (value: unknown): value is string => typeof value === "string";
const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

/**
 * Why a send is refused, or null. Attachments by reference resolve under the
 * caller's own row rules: another user's document or fill is refused, as is
 * an upload that has not finished or a fill that has no rendered file.
 */
function sendProblem(ctx: FunctionContext, input: Row): string | null {
  const to = input.to;
  const recipients = isText(to) ? [to] : Array.isArray(to) ? to : [];
  if (recipients.length === 0 || !recipients.every(isText)) return "to is required";
  for (const key of ["cc", "bcc"]) if (key in input && !(Array.isArray(input[key]) && (input[key] as unknown[]).every(isText))) return `${key} must be a list`;
  if (!isText(input.subject) || !isText(input.body)) return "subject and body are required";
  if (!("attachments" in input)) return null;
  if (!Array.isArray(input.attachments) || input.attachments.length === 0) return "attachments must be a non-empty list";
  for (const item of input.attachments) {
    if (!isRecord(item)) return "invalid attachment";
    if ("document_id" in item) {
      const found = ctx.rows("documents").find((d) => d.id === item.document_id && d.owner_id === ctx.user?.id);
      if (!found || found.storage_path === "pending") return "attachment not found";
    } else if ("fill_id" in item) {
      const found = ctx.rows("document_fills").find((f) => f.id === item.fill_id && f.owner_id === ctx.user?.id);
      if (!found || found.state !== "filled" || !found.filled_storage_path) return "attachment not found";
    } else if (!isText(item.name) || item.name === "" || !isText(item.mime_type) || !isText(item.data) || item.data.length % 4 !== 0 || !BASE64.test(item.data))
      return "invalid attachment";
  }
  return null;
}

function send(name: "gmail-send" | "outlook-send-mail"): BackendFunction {
  return (ctx) =>
    withConnection(name, ctx, (connection, input) => {
      const problem = sendProblem(ctx, input);
      if (problem) return failure(400, "invalid_request", problem);
      const from = connection.external_email;
      return json(200, name === "gmail-send" ? { from, gmail_message_id: `gm-${crypto.randomUUID()}` } : { from });
    });
}

function createEvent(name: "gcal-create-event" | "outlook-create-event"): BackendFunction {
  return (ctx) =>
    withConnection(name, ctx, (_connection, input) => {
      if (!isText(input.title) || !isText(input.starts_at) || !isText(input.ends_at)) return failure(400, "invalid_request", "title, starts_at and ends_at are required");
      // The event links back to a meeting, which must be one the caller can read.
      if (input.meeting_id !== undefined && !readableMeeting(ctx, input.meeting_id)) return failure(404, "not_found", "Meeting not found");
      const id = crypto.randomUUID();
      return name === "gcal-create-event"
        ? json(200, { html_link: `https://calendar.google.com/calendar/event?eid=${id}`, google_event_id: id })
        : json(200, { html_link: `https://outlook.office.com/calendar/item/${id}`, outlook_event_id: id });
    });
}

export const FUNCTIONS: Record<string, BackendFunction> = {
  /** Nothing is connected in the fake: a sync that found nothing to do. */
  "calendar-sync"() {
    return json(200, { ok: true, synced: 0 });
  },
  /** No meeting needs an embedding in the fake. */
  "backfill-meeting-embeddings"() {
    return json(200, { processed: 0, has_more: false });
  },
  /**
   * Whether each of the caller's connections can send, by its send scope;
   * `refresh` (which makes the hosted function ask the provider again) changes nothing here.
   */
  "email-send-capabilities"(ctx) {
    ctx.backend.mailCalendarCalls.push({ name: "email-send-capabilities", user_id: ctx.user?.id ?? null, body: ctx.body });
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const providers: Record<string, boolean> = {};
    for (const provider of ["google", "outlook"] as const) {
      const connection = connectionOf(ctx, provider);
      if (connection) providers[provider] = grants(connection, provider, provider === "google" ? "gmail.send" : "Mail.Send");
    }
    return json(200, { providers });
  },
  "gmail-send": send("gmail-send"),
  "outlook-send-mail": send("outlook-send-mail"),
  /** The signature of the connected Gmail account, from the connection row's hidden columns. */
  "gmail-signature"(ctx) {
    return withConnection("gmail-signature", ctx, (connection) =>
      json(200, { signature_text: connection.signature_text ?? "", signature_html: connection.signature_html ?? "", from: connection.external_email }),
    );
  },
  /** Starts an import of "gmail" or "outlook" contacts, or of every connected account without a provider; imports nothing here. */
  "email-contacts-sync"(ctx) {
    ctx.backend.mailCalendarCalls.push({ name: "email-contacts-sync", user_id: ctx.user?.id ?? null, body: ctx.body });
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const provider = isRecord(ctx.body) ? ctx.body.provider : undefined;
    if (provider !== undefined && provider !== "gmail" && provider !== "outlook") return failure(400, "invalid_request", "unknown provider");
    return json(200, { started: true });
  },
  "gcal-create-event": createEvent("gcal-create-event"),
  "outlook-create-event": createEvent("outlook-create-event"),
  /** Stores the report as sent; the front end ignores the answer. */
  "report-crash"(ctx) {
    ctx.backend.crashReports.push({ user_id: ctx.user?.id ?? null, body: ctx.body });
    return json(200, { ok: true });
  },
  /**
   * Texts a 6-digit code: to `phone` during set-up, else to the user's stored
   * number. Assumed failure shape: a non-2xx status with `error` as text.
   */
  "send-sms-otp"(ctx) {
    const { user, session } = ctx;
    if (!user || !session) return smsError(401, "Not signed in.");
    const input = isRecord(ctx.body) ? ctx.body : {};
    let phone: string | null;
    if (input.phone !== undefined) {
      if (!mayChangePhone({ ...ctx, user })) return smsError(403, "Verify your current method before changing your number.");
      phone = typeof input.phone === "string" && PHONE.test(input.phone) ? input.phone : null;
      if (!phone) return smsError(400, "That doesn't look like a mobile number.");
    } else {
      phone = storedPhone(ctx, user.id);
      if (!phone) return smsError(400, "No phone number is set up for this account.");
    }
    const code = String(crypto.getRandomValues(new Uint32Array(1))[0]! % 1_000_000).padStart(6, "0");
    ctx.backend.texts.push({ userId: user.id, phone, code, body: `Your Pendro code is ${code}`, sentAt: ctx.now(), used: false });
    return json(200, { success: true });
  },
  /**
   * Checks the newest unused code texted to the user (to `phone` when given).
   * A correct one lists the calling session in `mfa_verified_sessions`; with
   * `phone` it also makes that number the user's `mfa_phone_factors` row.
   */
  "verify-sms-otp"(ctx) {
    const { user, session } = ctx;
    if (!user || !session) return smsError(401, "Not signed in.");
    const input = isRecord(ctx.body) ? ctx.body : {};
    const given = input.phone;
    if (given !== undefined && !mayChangePhone({ ...ctx, user })) return smsError(403, "Verify your current method before changing your number.");
    const phone = given === undefined ? storedPhone(ctx, user.id) : typeof given === "string" ? given : null;
    const text = [...ctx.backend.texts].reverse().find((t) => t.userId === user.id && t.phone === phone && !t.used);
    if (!text || ctx.now() - text.sentAt > SMS_CODE_MS) return smsError(400, "That code has expired. Send a new one.");
    if (input.code !== text.code) return smsError(400, "That code didn't match.");
    text.used = true;
    ctx.backend.insertRows("mfa_verified_sessions", [{ user_id: user.id, session_id: session.id }]);
    if (given !== undefined) {
      ctx.backend.deleteRows("mfa_phone_factors", (r) => r.user_id === user.id);
      ctx.backend.insertRows("mfa_phone_factors", [{ user_id: user.id, phone, verified_at: new Date(ctx.now()).toISOString() }]);
    }
    return json(200, { success: true });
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

// ---- workspaces ----
// Assumed of the hosted workspace tables and the invitation function:
// - A member sees the workspaces they belong to and that workspace's member
//   rows; only its owner and admins see its invitations (each carries the
//   token that joins it).
// - No client writes these tables directly: the procedures and the
//   invitation functions do (later features add the managers' own writes).
// - `workspace-invite-accept` {token} is bound to the invited address: the
//   signed-in user's e-mail must equal the invite's `email` (any case), else
//   403 with its own message; an unknown token 404; a used one 410 unless the
//   caller is already a member; an expired one 410. It adds the
//   `workspace_members` row with the invite's role and payer, marks the
//   invite accepted, and answers {workspace_id, workspace_name, role,
//   already_member}. A caller who is already a member keeps their role.
// - Failures answer {error: {code, message, details}}.

function workspaceRole(ctx: ProcedureContext, workspaceId: unknown): string | null {
  const row = ctx.user && ctx.rows("workspace_members").find((m) => m.workspace_id === workspaceId && m.user_id === ctx.user?.id);
  return row && typeof row.role === "string" ? row.role : null;
}

const noClientWrites = () => false;

Object.assign(TABLES, {
  workspaces: {
    columns: { id: uuid, name: () => "", owner_id: caller, created_at: now, default_meeting_visibility: () => "private", allow_member_invites: no },
    primaryKey: ["id"],
    read: (ctx, row) => workspaceRole(ctx, row.id) !== null,
    write: noClientWrites,
  },
  workspace_members: {
    columns: { workspace_id: nothing, user_id: caller, role: () => "member", billed_by_user_id: nothing, joined_at: now },
    primaryKey: ["workspace_id", "user_id"],
    read: (ctx, row) => workspaceRole(ctx, row.workspace_id) !== null,
    write: noClientWrites,
  },
  workspace_invites: {
    columns: {
      id: uuid,
      workspace_id: nothing,
      email: nothing,
      role: () => "member",
      token: () => crypto.randomUUID().replace(/-/g, ""),
      billed_by_user_id: nothing,
      expires_at: nothing,
      accepted_at: nothing,
      created_at: now,
    },
    primaryKey: ["id"],
    read: (ctx, row) => ["owner", "admin"].includes(workspaceRole(ctx, row.workspace_id) ?? ""),
    write: noClientWrites,
  },
} satisfies Record<string, TableSpec>);

Object.assign(FUNCTIONS, {
  "workspace-invite-accept"(ctx) {
    const user = ctx.user;
    if (!user) return failure(401, "unauthorized", "Not signed in");
    const token = isRecord(ctx.body) && typeof ctx.body.token === "string" ? ctx.body.token : "";
    if (!token) return failure(400, "invalid_request", "An invite token is required.");
    const invite = ctx.rows("workspace_invites").find((r) => r.token === token);
    const workspace = invite && ctx.rows("workspaces").find((w) => w.id === invite.workspace_id);
    if (!invite || !workspace) return failure(404, "not_found", "This invite link is invalid or has been revoked.");
    if (String(invite.email).toLowerCase() !== user.email.toLowerCase())
      return failure(403, "wrong_account", "This invite was sent to a different email address. Sign in with that address to accept it.");
    const at = new Date(ctx.now()).toISOString();
    const answer = (role: unknown, already_member: boolean) => json(200, { workspace_id: workspace.id, workspace_name: workspace.name, role, already_member });
    const member = ctx.rows("workspace_members").find((m) => m.workspace_id === workspace.id && m.user_id === user.id);
    if (member) {
      if (invite.accepted_at == null) ctx.backend.updateRows("workspace_invites", (r) => r === invite, { accepted_at: at });
      return answer(member.role, true);
    }
    if (invite.accepted_at != null) return failure(410, "invite_used", "This invite has already been used.");
    if (typeof invite.expires_at === "string" && Date.parse(invite.expires_at) <= ctx.now()) return failure(410, "invite_expired", "This invite has expired. Ask for a new one.");
    ctx.backend.insertRows("workspace_members", [
      { workspace_id: workspace.id, user_id: user.id, role: invite.role, billed_by_user_id: invite.billed_by_user_id ?? null, joined_at: at },
    ]);
    ctx.backend.updateRows("workspace_invites", (r) => r === invite, { accepted_at: at });
    return answer(invite.role, false);
  },
} satisfies Record<string, BackendFunction>);

/**
 * Rows the hosted backend makes for an account that signs up (assumed: a
 * trigger on the new auth user): its profiles row, with the e-mail and the
 * sign-up's full name, not yet onboarded.
 */
export function newAccountRows(backend: FakeBackend, user: AuthUser): void {
  const fullName = typeof user.user_metadata.full_name === "string" ? user.user_metadata.full_name : null;
  backend.insertRows("profiles", [{ id: user.id, email: user.email, full_name: fullName }]);
}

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
 * The QR image of a TOTP enrolment, as the auth server answers it: bare SVG
 * markup with "#" colours. The fake draws a pattern from the address, not a
 * scannable code; the key beside it is what tests and developers type in.
 */
export function totpQrSvg(uri: string): string {
  const size = 21;
  let seed = 0;
  for (const char of uri) seed = (seed * 31 + char.charCodeAt(0)) >>> 0;
  let path = "";
  for (let y = 0; y < size; y++)
    for (let x = 0; x < size; x++) {
      seed = (seed * 1103515245 + 12345) >>> 0;
      if (seed & 0x10000) path += `M${x} ${y}h1v1h-1z`;
    }
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${size} ${size}" width="168" height="168" shape-rendering="crispEdges"><rect width="${size}" height="${size}" fill="#ffffff"/><path fill="#111111" d="${path}"/></svg>`;
}

/**
 * Makes a user ready for the signed-in pages: an onboarded profile, an
 * authenticator factor passed at sign-in (aal2 at once, a shortcut of the
 * fake), and every legal document accepted.
 */
export function seedReadyUser(backend: FakeBackend, user: AuthUser, profile: Row = {}): void {
  user.factors = [{ id: crypto.randomUUID(), factor_type: "totp", status: "verified", friendly_name: "Authenticator" }];
  user.signsInAtAal2 = true;
  backend.insertRows("profiles", [
    { id: user.id, email: user.email, onboarding_completed_at: new Date(backend.now()).toISOString(), account_type: "personal", ...profile },
  ]);
  backend.insertRows(
    "legal_acceptances",
    Object.entries(CURRENT_LEGAL_VERSIONS).map(([document_type, document_version]) => ({ user_id: user.id, document_type, document_version })),
  );
}

// ---- Recording: meetings, their transcript lines, action items, accounts, calendar events ----
//
// Assumed of the hosted backend:
// - `meetings` belong to `owner_id`; only the owner writes them. Its
//   workspace's owner and admins read it always, its other members only when
//   `visibility` is "workspace" (a missing visibility is "private"). Unsent
//   columns take the defaults below; `visibility` defaults to "private".
// - `transcripts` and `action_items` are read through their meeting: a row is
//   visible exactly when its meeting is. Transcript rows are inserted by the
//   meeting's owner and never changed or deleted by a client; (meeting_id,
//   chunk_index) is unique. Action items are made by the backend's summarising;
//   a client only updates them, and only the meeting's owner.
// - `accounts` belong to `owner_id`, one row per owner and name;
//   `durable_facts` is an object of fact key and text.
// - `meetings.account_id` is a foreign key to `accounts`, so a meeting read can
//   embed its account (null when the account is not readable).
// - `calendar_events` belong to `owner_id`; the online-meeting link is
//   `metadata.meeting_url`; deletion is the soft `deleted_at`.
// - `reap_stale_recordings` marks the caller's meetings left "recording" as
//   "failed", sparing `p_exclude_meeting_id`.
// - `log_audit` records one audit event of the caller; an actor other than the
//   caller is refused.
// - `deepgram-token` answers {key} for a signed-in caller; `meeting-finalize`
//   takes {meeting_id} of a meeting the caller can read and answers at once
//   (its summarising is the backend's; the fake changes nothing).

const canReadMeetingRow = (ctx: ProcedureContext, m: Row) => {
  if (!ctx.user) return false;
  if (m.owner_id === ctx.user.id) return true;
  const role = workspaceRole(ctx, m.workspace_id);
  return role === "owner" || role === "admin" || (role !== null && m.visibility === "workspace");
};

const readableMeeting = (ctx: ProcedureContext, id: unknown) => ctx.rows("meetings").some((m) => m.id === id && canReadMeetingRow(ctx, m));
const ownedMeeting = (ctx: ProcedureContext, id: unknown) => ctx.user !== null && ctx.rows("meetings").some((m) => m.id === id && m.owner_id === ctx.user?.id);

Object.assign(TABLES, {
  meetings: {
    columns: {
      id: uuid,
      owner_id: caller,
      workspace_id: nothing,
      title: () => "Untitled meeting",
      description: nothing,
      notes: nothing,
      kind: () => "meeting",
      source: () => "local",
      status: () => "scheduled",
      starts_at: now,
      created_at: now,
      recording_started_at: nothing,
      recording_ended_at: nothing,
      duration_seconds: nothing,
      participants: nothing,
      account_id: nothing,
      visibility: () => "private",
      metadata: nothing,
    },
    primaryKey: ["id"],
    owner: "owner_id",
    read: canReadMeetingRow,
    write: (ctx, row) => ctx.user !== null && row.owner_id === ctx.user.id,
    references: { account_id: "accounts" },
  },
  transcripts: {
    columns: {
      id: uuid,
      meeting_id: nothing,
      chunk_index: nothing,
      start_ms: zero,
      end_ms: zero,
      text: () => "",
      source: nothing,
      speaker_label: nothing,
      created_at: now,
    },
    primaryKey: ["id"],
    unique: [["meeting_id", "chunk_index"]],
    references: { meeting_id: "meetings" },
    read: (ctx, row) => readableMeeting(ctx, row.meeting_id),
    write: (ctx, row, action) => action === "insert" && ownedMeeting(ctx, row.meeting_id),
  },
  action_items: {
    columns: {
      id: uuid,
      meeting_id: nothing,
      title: () => "",
      action_type: () => "task",
      source_quote: nothing,
      proposed_owner: nothing,
      proposed_due_at: nothing,
      priority: () => "medium",
      state: () => "pending",
      accepted_at: nothing,
      dismissed_at: nothing,
      task_id: nothing,
      recipient_name: nothing,
      recipient_email: nothing,
      created_at: now,
    },
    primaryKey: ["id"],
    references: { meeting_id: "meetings" },
    read: (ctx, row) => readableMeeting(ctx, row.meeting_id),
    write: (ctx, row, action) => action === "update" && ownedMeeting(ctx, row.meeting_id),
  },
  accounts: {
    columns: { id: uuid, owner_id: caller, workspace_id: nothing, name: () => "", durable_facts: emptyObject, created_at: now },
    primaryKey: ["id"],
    owner: "owner_id",
    unique: [["owner_id", "name"]],
  },
  calendar_events: {
    columns: {
      id: uuid,
      owner_id: caller,
      title: () => "",
      notes: nothing,
      starts_at: now,
      ends_at: now,
      source: () => "pendro",
      sync_state: () => "local_only",
      external_id: nothing,
      external_calendar_id: nothing,
      source_meeting_id: nothing,
      source_action_item_id: nothing,
      metadata: emptyObject,
      deleted_at: nothing,
      created_at: now,
    },
    primaryKey: ["id"],
    owner: "owner_id",
  },
  audit_events: {
    columns: { id: uuid, actor_user_id: caller, action: nothing, target_type: nothing, target_id: nothing, metadata: emptyObject, created_at: now },
    primaryKey: ["id"],
    owner: "actor_user_id",
    readOnly: true,
  },
} satisfies Record<string, TableSpec>);

Object.assign(PROCEDURES, {
  reap_stale_recordings(ctx, args) {
    const spared = typeof args.p_exclude_meeting_id === "string" ? args.p_exclude_meeting_id : null;
    return ctx.backend.updateRows("meetings", (row) => row.owner_id === ctx.user?.id && row.status === "recording" && row.id !== spared, { status: "failed" }).length;
  },
  log_audit(ctx, args) {
    if (!ctx.user) throw new Error("not signed in");
    if (args.p_actor_user_id !== ctx.user.id) throw new Error("the actor must be the caller");
    ctx.backend.insertRows("audit_events", [
      {
        actor_user_id: ctx.user.id,
        action: args.p_action ?? null,
        target_type: args.p_target_type ?? null,
        target_id: args.p_target_id ?? null,
        metadata: isRecord(args.p_metadata) ? args.p_metadata : {},
      },
    ]);
    return undefined;
  },
} satisfies Record<string, Procedure>);

Object.assign(FUNCTIONS, {
  "deepgram-token"(ctx) {
    if (!ctx.user) return json(401, { error: { code: "unauthorized", message: "Not signed in", details: null } });
    return json(200, { key: "fake-deepgram-key" });
  },
  "meeting-finalize"(ctx) {
    const id = isRecord(ctx.body) ? ctx.body.meeting_id : undefined;
    if (!ctx.user) return json(401, { error: { code: "unauthorized", message: "Not signed in", details: null } });
    if (!readableMeeting(ctx, id)) return json(404, { error: { code: "not_found", message: "Meeting not found", details: null } });
    return json(200, { ok: true, meeting_id: id });
  },
} satisfies Record<string, BackendFunction>);

// ---- Meeting review: summaries and the functions around them ----
//
// Assumed of the hosted backend:
// - `summaries` hold one row per meeting, written only by `summarize-meeting`;
//   a client reads a row exactly when it can read its meeting.
// - `summarize-meeting` takes {meeting_id} of a meeting the caller can read,
//   stores the summary (with `generated_at`) and the meeting's action items,
//   and answers {summary, meeting_title?}. What it writes is scripted per
//   meeting by tests (`scriptSummary`); unscripted, a short text and no items.
// - `embed-meeting-transcripts` takes {meeting_id} and answers {ok}; nothing
//   the front end reads changes.
// - `workspace_roster` {p_workspace_id} answers the workspace's members
//   ({user_id, role, joined_at, full_name, email}) to its members only, and
//   fails for anyone else.
// - `draft-email` takes {meeting_id, action_item_id, recipient_name?, item_title}
//   of an item the caller can read and answers {subject, body}.

export interface SummaryScript {
  summary_text?: string;
  decisions?: unknown[];
  open_questions?: unknown[];
  meeting_title?: string;
  action_items?: Row[];
}

const summaryScripts = new WeakMap<FakeBackend, Map<string, SummaryScript>>();

/** What `summarize-meeting` writes and answers for a meeting of this backend. */
export function scriptSummary(backend: FakeBackend, meetingId: string, script: SummaryScript): void {
  const scripts = summaryScripts.get(backend) ?? new Map<string, SummaryScript>();
  scripts.set(meetingId, script);
  summaryScripts.set(backend, scripts);
}

Object.assign(TABLES, {
  summaries: {
    columns: { meeting_id: nothing, summary_text: nothing, decisions: emptyList, open_questions: emptyList, generated_at: nothing, created_at: now },
    primaryKey: ["meeting_id"],
    references: { meeting_id: "meetings" },
    readOnly: true,
    read: (ctx, row) => readableMeeting(ctx, row.meeting_id),
  },
} satisfies Record<string, TableSpec>);

const meetingIdOf = (body: unknown) => (isRecord(body) && typeof body.meeting_id === "string" ? body.meeting_id : undefined);

Object.assign(FUNCTIONS, {
  "summarize-meeting"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const id = meetingIdOf(ctx.body);
    if (!id || !readableMeeting(ctx, id)) return failure(404, "not_found", "Meeting not found");
    const script = summaryScripts.get(ctx.backend)?.get(id) ?? {};
    ctx.backend.deleteRows("summaries", (r) => r.meeting_id === id);
    const [summary] = ctx.backend.insertRows("summaries", [
      {
        meeting_id: id,
        summary_text: script.summary_text ?? "A short meeting.",
        decisions: script.decisions ?? [],
        open_questions: script.open_questions ?? [],
        generated_at: new Date(ctx.now()).toISOString(),
      },
    ]);
    if (script.action_items?.length) ctx.backend.insertRows("action_items", script.action_items.map((item) => ({ ...item, meeting_id: id })));
    return json(200, script.meeting_title ? { summary, meeting_title: script.meeting_title } : { summary });
  },
  "embed-meeting-transcripts"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const id = meetingIdOf(ctx.body);
    if (!id || !readableMeeting(ctx, id)) return failure(404, "not_found", "Meeting not found");
    return json(200, { ok: true });
  },
  "draft-email"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const input = isRecord(ctx.body) ? ctx.body : {};
    const item = ctx.rows("action_items").find((r) => r.id === input.action_item_id);
    if (!item || !readableMeeting(ctx, item.meeting_id)) return failure(404, "not_found", "Action item not found");
    const name = typeof input.recipient_name === "string" ? input.recipient_name : "there";
    return json(200, { subject: `About: ${String(input.item_title ?? item.title)}`, body: `Dear ${name},\n\nDrafted for you.` });
  },
} satisfies Record<string, BackendFunction>);

Object.assign(PROCEDURES, {
  workspace_roster(ctx, args) {
    if (workspaceRole(ctx, args.p_workspace_id) === null) throw new Error("not a member of this workspace");
    const profiles = ctx.rows("profiles");
    return ctx
      .rows("workspace_members")
      .filter((m) => m.workspace_id === args.p_workspace_id)
      .map((m) => {
        const profile = profiles.find((p) => p.id === m.user_id);
        return { user_id: m.user_id, role: m.role, joined_at: m.joined_at ?? null, full_name: profile?.full_name ?? null, email: profile?.email ?? null };
      });
  },
} satisfies Record<string, Procedure>);

// ---- Meeting review: research ----
//
// Assumed of the hosted backend:
// - `research_findings` are written only by the backend's research agent; a
//   client reads a finding exactly when it can read its meeting.
// - `research-question` takes {meeting_id, question, source, depth} of a
//   meeting the caller can read, stores a "pending" finding with them and
//   answers {finding_id} at once; the agent later updates the row to an
//   answered state or "failed". The fake's agent is the test: it answers or
//   fails the row with `backend.updateRows`, which reaches realtime.

Object.assign(TABLES, {
  research_findings: {
    columns: {
      id: uuid,
      meeting_id: nothing,
      user_id: caller,
      question: () => "",
      source: () => "custom",
      depth: () => "quick",
      state: () => "pending",
      answer: nothing,
      citations: emptyList,
      web_search_count: nothing,
      billed_cents: nothing,
      error_message: nothing,
      created_at: now,
    },
    primaryKey: ["id"],
    references: { meeting_id: "meetings" },
    readOnly: true,
    read: (ctx, row) => readableMeeting(ctx, row.meeting_id),
  },
} satisfies Record<string, TableSpec>);

Object.assign(FUNCTIONS, {
  "research-question"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const input = isRecord(ctx.body) ? ctx.body : {};
    if (!isText(input.meeting_id) || !readableMeeting(ctx, input.meeting_id)) return failure(404, "not_found", "Meeting not found");
    const question = isText(input.question) ? input.question.trim() : "";
    if (question.length < 3 || question.length > 500) return failure(400, "invalid_request", "question must be 3 to 500 characters");
    if (input.source !== "open_question" && input.source !== "custom") return failure(400, "invalid_request", "unknown source");
    if (input.depth !== "quick" && input.depth !== "deep") return failure(400, "invalid_request", "unknown depth");
    const [row] = ctx.backend.insertRows("research_findings", [
      { meeting_id: input.meeting_id, user_id: ctx.user.id, question: input.question, source: input.source, depth: input.depth, state: "pending" },
    ]);
    return json(200, { finding_id: row!.id });
  },
} satisfies Record<string, BackendFunction>);

// ---- Meeting review: filling documents ----
//
// Assumed of the hosted backend:
// - `fill-document` takes {template_document_id, meeting_id, counterparty_name,
//   counterparty_email}: a fill template of the caller's (usage "fill", analyzed
//   or filled) and a meeting the caller can read. It stores a new
//   `document_fills` row for the caller and answers {fill}: "filled" with
//   `filled_at` when every field got a value, else "filling".
// - Filling is billed: a caller whose `account_balances` row is at or below 0
//   gets the out-of-credit answer (402 "tier_cap_reached", capability
//   "balance"); a caller without a balance row is not limited in the fake.
// - Which values the fill finds is scripted per document by tests
//   (`scriptFill`); unscripted, the template's fields come back as they are.

const fillScripts = new WeakMap<FakeBackend, Map<string, Row[]>>();

/** The fields `fill-document` gives a fill of this template document. */
export function scriptFill(backend: FakeBackend, documentId: string, fields: Row[]): void {
  const scripts = fillScripts.get(backend) ?? new Map<string, Row[]>();
  scripts.set(documentId, fields);
  fillScripts.set(backend, scripts);
}

const outOfCredit = () => json(402, { error: { code: "tier_cap_reached", message: "Out of credit", details: { capability: "balance" } } });
const hasNoCredit = (ctx: FunctionContext) => ctx.rows("account_balances").some((b) => b.user_id === ctx.user?.id && typeof b.balance_cents === "number" && b.balance_cents <= 0);

Object.assign(FUNCTIONS, {
  "fill-document"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const input = isRecord(ctx.body) ? ctx.body : {};
    if (!readableMeeting(ctx, input.meeting_id)) return failure(404, "not_found", "Meeting not found");
    const template = ctx
      .rows("documents")
      .find((d) => d.id === input.template_document_id && d.owner_id === ctx.user?.id && d.usage === "fill" && (d.state === "analyzed" || d.state === "filled"));
    if (!template) return failure(404, "not_found", "Document not found");
    if (hasNoCredit(ctx)) return outOfCredit();
    const fields = fillScripts.get(ctx.backend)?.get(template.id as string) ?? (Array.isArray(template.fields) ? template.fields : []);
    const complete = fields.length > 0 && fields.every((f) => isRecord(f) && typeof f.value === "string" && f.value !== "");
    const [fill] = ctx.backend.insertRows("document_fills", [
      {
        owner_id: ctx.user.id,
        template_document_id: template.id,
        meeting_id: input.meeting_id,
        counterparty_name: isText(input.counterparty_name) ? input.counterparty_name : null,
        counterparty_email: isText(input.counterparty_email) ? input.counterparty_email : null,
        fields,
        state: complete ? "filled" : "filling",
        filled_at: complete ? new Date(ctx.now()).toISOString() : null,
      },
    ]);
    return json(200, { fill });
  },
} satisfies Record<string, BackendFunction>);

// ---- Integrations: CRM connections, their sign-in, and writes from a meeting ----
//
// Assumed of the hosted backend:
// - `integration_connections_public` is a read-only view of the caller's
//   connected connectors (`connector_id`, `external_account_label`, `scopes`,
//   `connected_at`); its rule is on a `user_id` it never exposes. Only the
//   sign-in exchange adds rows.
// - `oauth-{hubspot,salesforce}-start` {redirect_uri, state}: the redirect
//   must be this machine's loopback listener and the state the shell's
//   64-hex one; the function keeps the flow (provider, state, redirect_uri,
//   caller) and answers {consent_url}. The provider's consent page (the test's
//   `consentReturn`) hands a code bound to that flow back to the redirect.
// - `oauth-{hubspot,salesforce}-exchange` {code, redirect_uri}: takes only a
//   code of a flow of this provider, this caller and this redirect, once;
//   it adds the connection and answers {connector_id, external_account_label},
//   never a token.
// - `integration_writes_public` is a read-only view of the caller's own CRM
//   writes (`id`, `connector_id`, `intent_kind`, `status`, `external_url`,
//   `reversible`, `undo_expires_at`, `source_meeting_id`, `created_at`).
// - `apply-meeting-actions` {meeting_id, mode}: of a meeting the caller can
//   read. "propose" answers {already_applied, proposed, intents, tier_blocked}
//   and remembers the intents it proposed for that meeting and caller;
//   "apply" {intents} takes only intents it proposed so (each unchanged, else
//   the whole call is refused with 400), writes each with a five-minute undo
//   and answers {results} with one {intent_kind, status} per intent. What a
//   proposal holds and which intents fail is scripted per meeting by tests
//   (`scriptCrmProposal`); unscripted, one activity log per connected CRM.
// - `undo-integration-write` {write_id}: the caller's own applied, reversible
//   write inside its undo window becomes "undone"; anything else is refused.

const CRM_IDS = ["hubspot", "salesforce"] as const;
type CrmId = (typeof CRM_IDS)[number];
const CRM_NAMES: Record<CrmId, string> = { hubspot: "HubSpot", salesforce: "Salesforce" };
const UNDO_WINDOW_MS = 5 * 60 * 1000;

Object.assign(TABLES, {
  integration_connections_public: {
    columns: { user_id: caller, connector_id: nothing, external_account_label: nothing, scopes: emptyList, connected_at: now },
    primaryKey: ["user_id", "connector_id"],
    owner: "user_id",
    readOnly: true,
    hidden: ["user_id"],
  },
  integration_writes_public: {
    columns: {
      id: uuid,
      user_id: caller,
      connector_id: nothing,
      intent_kind: nothing,
      status: () => "applied",
      external_url: nothing,
      reversible: no,
      undo_expires_at: nothing,
      source_meeting_id: nothing,
      created_at: now,
    },
    primaryKey: ["id"],
    owner: "user_id",
    readOnly: true,
    hidden: ["user_id"],
  },
} satisfies Record<string, TableSpec>);

interface SignInFlow {
  provider: CrmId;
  state: string;
  redirectUri: string;
  userId: string;
  code: string | null;
  used: boolean;
}

const signInFlows = new WeakMap<FakeBackend, SignInFlow[]>();
const flowsOf = (backend: FakeBackend) => signInFlows.get(backend) ?? (signInFlows.set(backend, []), signInFlows.get(backend)!);

const LOOPBACK_REDIRECT = /^http:\/\/127\.0\.0\.1:\d+\/[\w/-]*$/;
const SHELL_STATE = /^[0-9a-f]{64}$/;

/**
 * The provider's consent page: for a consent address this backend made, the
 * return the browser would carry to the loopback redirect, a code bound to
 * that flow; null for an address it didn't make.
 */
export function consentReturn(backend: FakeBackend, consentUrl: string): { provider: string; state: string; code: string } | null {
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

const accountLabels = new WeakMap<FakeBackend, Map<string, string>>();

/** The account name the exchange of this provider reports and stores. */
export function scriptCrmAccount(backend: FakeBackend, provider: CrmId, label: string): void {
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

const crmScripts = new WeakMap<FakeBackend, Map<string, CrmProposalScript>>();
const proposedIntents = new WeakMap<FakeBackend, Map<string, string[]>>();

export function scriptCrmProposal(backend: FakeBackend, meetingId: string, script: CrmProposalScript): void {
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

Object.assign(FUNCTIONS, {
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
    return json(200, { ok: true });
  },
} satisfies Record<string, BackendFunction>);

// ---- Sharing a meeting with people by e-mail address ----
//
// Assumed of the hosted backend:
// - `meeting_shares` has one row per meeting and recipient address. Its owner
//   reads it always; its recipient (the `recipient_user_id`, or an account
//   whose address is `recipient_email`) reads it until `expires_at`, revoked
//   or not. Only the owner updates it; no client inserts or deletes one: rows
//   are made by `share-create` and counted by `share-mark-viewed`. An update
//   keeps the row a share of one of the owner's own meetings (it can't be
//   pointed at another user's meeting).
// - A recipient reads the shared meeting's row only while one of its shares
//   to them is neither revoked nor expired, its summary only when that share
//   has `scope_summary`, its transcript lines only with `scope_transcript`,
//   and of the sharer's profile only `email` (found by `id`). The backend's
//   own functions on a meeting (finalize, summarize, embed, drafts) stay the
//   owner's and the workspace's.
// - `share-create` {meeting_id, recipient_email, scope_summary,
//   scope_transcript, message, expires_at} works only for the caller's own
//   meeting; the address is stored trimmed and lower-cased, with
//   `recipient_user_id` set when an account has that address. Sharing again
//   with the same address renews that row (scopes, note, expiry, status
//   "sent") instead of adding one. It answers {share, email_sent, email_error};
//   how the invitation mail fares is scripted per address by tests
//   (`scriptShareDelivery`): sent, failed with an error, not configured (sent
//   false, no error), or the whole call failing. Unscripted, the mail is sent.
// - `share-mark-viewed` {share_id} by the share's recipient, on a share that is
//   neither revoked nor expired: the first view sets `first_viewed_at` and the
//   status "first_viewed"; every view adds one to `view_count`.

export type ShareDelivery = "sent" | "not_configured" | { emailError: string } | { fail: { status: number; body: string } };

const shareDeliveries = new WeakMap<FakeBackend, Map<string, ShareDelivery>>();

/** How `share-create` fares for this recipient address on this backend. */
export function scriptShareDelivery(backend: FakeBackend, address: string, delivery: ShareDelivery): void {
  const scripts = shareDeliveries.get(backend) ?? new Map<string, ShareDelivery>();
  scripts.set(address.trim().toLowerCase(), delivery);
  shareDeliveries.set(backend, scripts);
}

const callerAddress = (ctx: ProcedureContext) => (ctx.user ? ctx.user.email.trim().toLowerCase() : null);

/** The caller is this share's recipient (by user id or address); the owner is not. */
const isRecipient = (ctx: ProcedureContext, share: Row) =>
  ctx.user !== null &&
  share.owner_id !== ctx.user.id &&
  (share.recipient_user_id === ctx.user.id || (typeof share.recipient_email === "string" && share.recipient_email === callerAddress(ctx)));

const notExpired = (ctx: ProcedureContext, share: Row) => typeof share.expires_at !== "string" || Date.parse(share.expires_at) > ctx.now();

const liveShare = (ctx: ProcedureContext, share: Row) => isRecipient(ctx, share) && notExpired(ctx, share) && share.status !== "revoked" && share.revoked_at == null;

/** Some share of this meeting, neither revoked nor expired, gives the caller access (with that scope, when named). */
const sharedWith = (ctx: ProcedureContext, meetingId: unknown, scope?: "scope_summary" | "scope_transcript") =>
  ctx.rows("meeting_shares").some((s) => s.meeting_id === meetingId && liveShare(ctx, s) && (scope === undefined || s[scope] === true));

Object.assign(TABLES, {
  meeting_shares: {
    columns: {
      id: uuid,
      meeting_id: nothing,
      owner_id: caller,
      recipient_email: nothing,
      recipient_user_id: nothing,
      scope_summary: () => true,
      scope_transcript: () => true,
      message: nothing,
      expires_at: nothing,
      status: () => "sent",
      revoked_at: nothing,
      first_viewed_at: nothing,
      view_count: zero,
      created_at: now,
    },
    primaryKey: ["id"],
    read: (ctx, row) => (ctx.user !== null && row.owner_id === ctx.user.id) || (isRecipient(ctx, row) && notExpired(ctx, row)),
    // The row after an update must still be a share of the owner's own meeting,
    // or a sharer could open someone else's meeting to their recipient.
    write: (ctx, row, action) => action === "update" && ctx.user !== null && row.owner_id === ctx.user.id && ownedMeeting(ctx, row.meeting_id),
  },
} satisfies Record<string, TableSpec>);

{
  const meetings = TABLES.meetings!;
  const transcripts = TABLES.transcripts!;
  const summaries = TABLES.summaries!;
  const ownMeetingRule = meetings.read!;
  const ownTranscriptRule = transcripts.read!;
  const ownSummaryRule = summaries.read!;
  meetings.read = (ctx, row) => ownMeetingRule(ctx, row) || sharedWith(ctx, row.id);
  transcripts.read = (ctx, row) => ownTranscriptRule(ctx, row) || sharedWith(ctx, row.meeting_id, "scope_transcript");
  summaries.read = (ctx, row) => ownSummaryRule(ctx, row) || sharedWith(ctx, row.meeting_id, "scope_summary");
  TABLES.profiles!.partialRead = {
    rule: (ctx, row) => ctx.rows("meeting_shares").some((s) => s.owner_id === row.id && isRecipient(ctx, s) && notExpired(ctx, s)),
    columns: ["email"],
    filterable: ["id"],
  };
}

const textOr = (value: unknown, fallback: string | null) => (typeof value === "string" ? value : fallback);

Object.assign(FUNCTIONS, {
  "share-create"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const input = isRecord(ctx.body) ? ctx.body : {};
    if (!ownedMeeting(ctx, input.meeting_id)) return failure(404, "not_found", "Meeting not found");
    const address = typeof input.recipient_email === "string" ? input.recipient_email.trim().toLowerCase() : "";
    if (!/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(address)) return failure(400, "invalid_email", "That doesn't look like an email address");
    const delivery = shareDeliveries.get(ctx.backend)?.get(address) ?? "sent";
    if (typeof delivery === "object" && "fail" in delivery) return new Response(delivery.fail.body, { status: delivery.fail.status });

    const values = {
      scope_summary: input.scope_summary === true,
      scope_transcript: input.scope_transcript === true,
      message: textOr(input.message, null),
      expires_at: textOr(input.expires_at, null),
      status: "sent",
      revoked_at: null,
    };
    const account = ctx.backend.userByEmail(address);
    const existing = ctx.rows("meeting_shares").find((s) => s.meeting_id === input.meeting_id && s.recipient_email === address);
    let share: Row;
    if (existing) share = Object.assign(existing, values);
    else
      [share] = ctx.backend.insertRows("meeting_shares", [
        { meeting_id: input.meeting_id, owner_id: ctx.user.id, recipient_email: address, recipient_user_id: account?.id ?? null, ...values },
      ]) as [Row];
    const email_sent = delivery === "sent";
    const email_error = typeof delivery === "object" && "emailError" in delivery ? delivery.emailError : null;
    return json(200, { share, email_sent, email_error });
  },
  "share-mark-viewed"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const id = isRecord(ctx.body) ? ctx.body.share_id : undefined;
    const share = ctx.rows("meeting_shares").find((s) => s.id === id);
    if (!share || !liveShare(ctx, share)) return failure(404, "not_found", "Share not found");
    if (share.first_viewed_at == null) {
      share.first_viewed_at = new Date(ctx.now()).toISOString();
      share.status = "first_viewed";
    }
    share.view_count = (typeof share.view_count === "number" ? share.view_count : 0) + 1;
    return json(200, { ok: true });
  },
} satisfies Record<string, BackendFunction>);

// ---- The co-pilot and the meeting assistant ----
//
// Assumed of the hosted backend:
// - `meeting-cohost` takes {meeting_id, known: {action_items, decisions, flags}}
//   of a meeting the caller can read and answers {suggestions, new_action_items,
//   new_decisions, new_flags} as JSON; out of credit it answers 402. How it
//   reads the transcript is its own; tests script its answers and statuses
//   (`scriptCohost`); unscripted, four empty lists.
// - `meeting-assistant` takes {meeting_id, messages} (the question last) of a
//   meeting the caller can read; `ask-history` takes {question, messages,
//   scope?, meeting_id?}, and a meeting id it is given must be readable too.
//   Both answer server-sent events: "content_block_delta" text deltas, and
//   for the assistant "pendro_search_state" and "pendro_sources"; `ask-history`
//   may list the meetings it drew on in the header `x-pendro-sources`
//   (percent-encoded JSON, exposed to pages by CORS). Tests script the streams
//   (`scriptStream`); unscripted, a short answer word by word.
// - Other users' meetings are "Meeting not found" (404), the same as a missing one.

export type CohostAnswer = { status: number; body?: unknown } | Row;

export type StreamAnswer =
  | { events: unknown[]; gapMs?: number; headers?: Record<string, string> }
  | { chunks: Iterable<StreamPiece> | AsyncIterable<StreamPiece>; gapMs?: number; headers?: Record<string, string> }
  | { status: number; body?: string };

type ScriptedFunction = "meeting-cohost" | "meeting-assistant" | "ask-history";

const answerQueues = new WeakMap<FakeBackend, Map<ScriptedFunction, unknown[]>>();

function queueOf(backend: FakeBackend, name: ScriptedFunction): unknown[] {
  const queues = answerQueues.get(backend) ?? new Map<ScriptedFunction, unknown[]>();
  answerQueues.set(backend, queues);
  const queue = queues.get(name) ?? [];
  queues.set(name, queue);
  return queue;
}

/** The next answers of `meeting-cohost`, one per call: a result, or a status with its body (JSON, or a text as it stands). */
export function scriptCohost(backend: FakeBackend, ...answers: CohostAnswer[]): void {
  queueOf(backend, "meeting-cohost").push(...answers);
}

/** The next answers of a streamed function, one per call. */
export function scriptStream(backend: FakeBackend, name: "meeting-assistant" | "ask-history", ...answers: StreamAnswer[]): void {
  queueOf(backend, name).push(...answers);
}

/** Drops the answers not yet given. */
export function clearScripts(backend: FakeBackend): void {
  answerQueues.delete(backend);
}

const isStatusAnswer = (answer: unknown): answer is { status: number; body?: unknown } => isRecord(answer) && typeof answer.status === "number";

function statusAnswer(answer: { status: number; body?: unknown }): Response {
  if (answer.body === undefined) return new Response(null, { status: answer.status });
  if (typeof answer.body === "string") return new Response(answer.body, { status: answer.status });
  return json(answer.status, answer.body);
}

const DEFAULT_ANSWER = "Here is what this meeting covered so far.";

function streamAnswer(answer: StreamAnswer | undefined): Response {
  if (!answer) return chunkedResponse(DEFAULT_ANSWER.split(/(?<= )/).map((text) => sseEvent({ type: "content_block_delta", delta: { type: "text_delta", text } })), 30);
  if ("status" in answer) return statusAnswer(answer);
  if ("events" in answer) return chunkedResponse(answer.events.map(sseEvent), answer.gapMs ?? 10, answer.headers ?? {});
  return chunkedResponse(answer.chunks, answer.gapMs ?? 10, answer.headers ?? {});
}

Object.assign(FUNCTIONS, {
  "meeting-cohost"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    if (!readableMeeting(ctx, meetingIdOf(ctx.body))) return failure(404, "not_found", "Meeting not found");
    const answer = queueOf(ctx.backend, "meeting-cohost").shift();
    if (isStatusAnswer(answer)) return statusAnswer(answer);
    return json(200, answer ?? { suggestions: [], new_action_items: [], new_decisions: [], new_flags: [] });
  },
  "meeting-assistant"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    if (!readableMeeting(ctx, meetingIdOf(ctx.body))) return failure(404, "not_found", "Meeting not found");
    return streamAnswer(queueOf(ctx.backend, "meeting-assistant").shift() as StreamAnswer | undefined);
  },
  "ask-history"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const id = meetingIdOf(ctx.body);
    if (id !== undefined && !readableMeeting(ctx, id)) return failure(404, "not_found", "Meeting not found");
    return streamAnswer(queueOf(ctx.backend, "ask-history").shift() as StreamAnswer | undefined);
  },
} satisfies Record<string, BackendFunction>);
