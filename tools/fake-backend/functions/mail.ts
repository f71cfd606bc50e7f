// Mail and calendar: sending, signatures, contacts and calendar events through
// the user's own connections.
import type { Row } from "../http";
import { isRecord, json } from "../http";
import type { BackendApi, BackendFunction, FunctionContext, Procedure } from "../types";
import { documentObjectPath } from "../tables/documents";
import { readableMeeting } from "../tables/meetings";
import { failure, isText, once } from "./common";

export const assumptions = [
  'Each mail and calendar function acts through the caller\'s own connection row. A connection that is missing, or lacks the permission the call needs, answers 412 "precondition_failed", as the hosted functions do for a revoked account.',
  "`suggest_recipients` answers the caller's contacts whose address or name holds the query (any case; the empty query matches all), most recently contacted first, at most p_limit.",
  'Each user\'s Google and Outlook calendars are held in memory per provider (`seedExternalCalendar`); `gcal-create-event` and `outlook-create-event` add their event to it (calendar "primary", no meeting link).',
  "`calendar-sync` copies, for each provider the caller has a connection row of, that provider's calendar into the caller's `calendar_events`: one row per (owner, `source` = provider, `external_id`), made or brought up to date (title, notes, start, end, `external_calendar_id`, `metadata.meeting_url`, `sync_state` \"synced\"), and `deleted_at` set on a copied row whose event is gone. Its writes reach realtime like any other; it answers {ok, synced, removed}. A provider without a connection is left alone.",
  "`email-send-capabilities` says whether each of the caller's connections can send, by its send scope; `refresh` (which makes the hosted function ask the provider again) changes nothing here.",
  '`gmail-send` and `outlook-send-mail` take an `idempotency_key`, made once when the compose dialog opens and sent again on every retry of its Send: a repeated key of the same user, with the same message, is answered with the first send\'s answer and sends nothing; the same key with another message is refused (422 "idempotency_key_reused"). Only a send that went out is kept, so a refused send can be retried; the hosted functions keep a key for at least 24 hours.',
  'A send\'s attachments by reference resolve under the caller\'s own row rules: another user\'s document or fill is refused, as is an upload that has not finished or a fill that has no rendered file. The file is read where the backend put it (a document at "{owner id}/{document id}.{format}", a fill at the path `fill-document` wrote, in the owner\'s "{owner id}/fills/" folder), never at a path a client wrote; a missing file is "attachment not found".',
];

export const procedures: Record<string, Procedure> = {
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

type MailProvider = "google" | "outlook";

/** An event of a user's calendar at Google or Outlook, as the fake keeps it. */
export interface ExternalEvent {
  id: string;
  calendar_id: string;
  title: string;
  notes?: string | null;
  starts_at: string;
  ends_at: string;
  meeting_url?: string | null;
}

const externalCalendars = new WeakMap<BackendApi, Map<string, ExternalEvent[]>>();

/** The user's calendar at one provider; tests change it in place or through `seedExternalCalendar`. */
export function externalCalendar(backend: BackendApi, userId: string, provider: MailProvider): ExternalEvent[] {
  const calendars = externalCalendars.get(backend) ?? new Map<string, ExternalEvent[]>();
  externalCalendars.set(backend, calendars);
  const key = `${userId}:${provider}`;
  const found = calendars.get(key) ?? [];
  calendars.set(key, found);
  return found;
}

/** Replaces the user's calendar at one provider. */
export function seedExternalCalendar(backend: BackendApi, userId: string, provider: MailProvider, events: ExternalEvent[]): void {
  externalCalendar(backend, userId, provider).splice(0, Infinity, ...events);
}

/** Copies the caller's connected calendars into `calendar_events`; answers how many rows it wrote and removed. */
function syncCalendars(ctx: FunctionContext, userId: string): { synced: number; removed: number } {
  let synced = 0;
  let removed = 0;
  for (const provider of ["google", "outlook"] as const) {
    if (!connectionOf(ctx, provider)) continue;
    const events = externalCalendar(ctx.backend, userId, provider);
    const copies = () => ctx.rows("calendar_events").filter((r) => r.owner_id === userId && r.source === provider);
    for (const event of events) {
      const values: Row = {
        title: event.title,
        notes: event.notes ?? null,
        starts_at: event.starts_at,
        ends_at: event.ends_at,
        external_calendar_id: event.calendar_id,
        metadata: event.meeting_url ? { meeting_url: event.meeting_url } : {},
        sync_state: "synced",
        deleted_at: null,
      };
      const copy = copies().find((r) => r.external_id === event.id);
      if (!copy) ctx.backend.insertRows("calendar_events", [{ owner_id: userId, source: provider, external_id: event.id, ...values }]);
      else if (Object.entries(values).every(([key, value]) => JSON.stringify(copy[key]) === JSON.stringify(value))) continue;
      else ctx.backend.updateRows("calendar_events", (r) => r === copy, values);
      synced += 1;
    }
    const kept = new Set(events.map((e) => e.id));
    const gone = ctx.backend.updateRows(
      "calendar_events",
      (r) => r.owner_id === userId && r.source === provider && r.deleted_at === null && !kept.has(r.external_id as string),
      { deleted_at: new Date(ctx.now()).toISOString() },
    );
    removed += gone.length;
  }
  return { synced, removed };
}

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

/** Records the call, then answers 401 without a user, 412 without the needed permission, else the connection. */
function withConnection(name: string, ctx: FunctionContext, act: (connection: Row, input: Row) => Response | Promise<Response>): Response | Promise<Response> {
  ctx.backend.mailCalendarCalls.push({ name, user_id: ctx.user?.id ?? null, body: ctx.body });
  if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
  const need = NEEDS[name]!;
  const connection = connectionOf(ctx, need.provider);
  if (!connection || !grants(connection, need.provider, need.scope))
    return failure(412, "precondition_failed", `${PROVIDER_NAMES[need.provider]} is not connected with the ${need.scope} permission`);
  return act(connection, isRecord(ctx.body) ? ctx.body : {});
}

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
      if (!found || found.storage_path !== documentObjectPath(found) || !ctx.backend.getObject("documents", documentObjectPath(found)))
        return "attachment not found";
    } else if ("fill_id" in item) {
      const found = ctx.rows("document_fills").find((f) => f.id === item.fill_id && f.owner_id === ctx.user?.id);
      const path = found?.filled_storage_path;
      // `fill-document` writes into the owner's fills folder: a path elsewhere is not one it wrote.
      const written = found && typeof path === "string" && path.startsWith(`${String(found.owner_id)}/fills/`);
      if (!found || found.state !== "filled" || !written || !ctx.backend.getObject("documents", path)) return "attachment not found";
    } else if (!isText(item.name) || item.name === "" || !isText(item.mime_type) || !isText(item.data) || item.data.length % 4 !== 0 || !BASE64.test(item.data))
      return "invalid attachment";
  }
  return null;
}

/** A message that went out, as the provider got it. */
export interface SentMail {
  user_id: string;
  provider: MailProvider;
  from: unknown;
  to: unknown;
  cc?: unknown;
  bcc?: unknown;
  subject: string;
  body: string;
  attachments?: unknown;
}

const outboxes = new WeakMap<BackendApi, SentMail[]>();

/** The messages the send functions sent, in order. */
export function sentMail(backend: BackendApi): SentMail[] {
  const found = outboxes.get(backend) ?? [];
  outboxes.set(backend, found);
  return found;
}

function send(name: "gmail-send" | "outlook-send-mail"): BackendFunction {
  return (ctx) =>
    withConnection(name, ctx, (connection, input) => {
      const problem = sendProblem(ctx, input);
      if (problem) return failure(400, "invalid_request", problem);
      return once(ctx, name, () => {
        const from = connection.external_email;
        const { to, cc, bcc, subject, body, attachments } = input;
        sentMail(ctx.backend).push({
          user_id: ctx.user!.id,
          provider: connection.provider as MailProvider,
          from,
          to,
          cc,
          bcc,
          subject: subject as string,
          body: body as string,
          attachments,
        });
        return json(200, name === "gmail-send" ? { from, gmail_message_id: `gm-${crypto.randomUUID()}` } : { from });
      });
    });
}

function createEvent(name: "gcal-create-event" | "outlook-create-event"): BackendFunction {
  return (ctx) =>
    withConnection(name, ctx, (connection, input) => {
      if (!isText(input.title) || !isText(input.starts_at) || !isText(input.ends_at))
        return failure(400, "invalid_request", "title, starts_at and ends_at are required");
      // The event links back to a meeting, which must be one the caller can read.
      if (input.meeting_id !== undefined && !readableMeeting(ctx, input.meeting_id)) return failure(404, "not_found", "Meeting not found");
      const id = crypto.randomUUID();
      const notes = isText(input.notes) ? input.notes : null;
      externalCalendar(ctx.backend, ctx.user!.id, connection.provider as MailProvider).push({
        id,
        calendar_id: "primary",
        title: input.title,
        notes,
        starts_at: input.starts_at,
        ends_at: input.ends_at,
      });
      return name === "gcal-create-event"
        ? json(200, { html_link: `https://calendar.google.com/calendar/event?eid=${id}`, google_event_id: id })
        : json(200, { html_link: `https://outlook.office.com/calendar/item/${id}`, outlook_event_id: id });
    });
}
export const functions: Record<string, BackendFunction> = {
  /** Copies the caller's connected Google and Outlook calendars into `calendar_events`. */
  "calendar-sync"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    return json(200, { ok: true, ...syncCalendars(ctx, ctx.user.id) });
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
};
