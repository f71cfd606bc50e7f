// Mail and calendar: sending, signatures, contacts and calendar events through
// the user's own connections.
import type { Row } from "../http";
import { isRecord, json } from "../http";
import type { BackendFunction, FunctionContext, Procedure } from "../types";
import { readableMeeting } from "../tables/meetings";
import { failure, isText } from "./common";

export const assumptions = [
  "Each mail and calendar function acts through the caller's own connection row. A connection that is missing, or lacks the permission the call needs, answers 412 \"precondition_failed\", as the hosted functions do for a revoked account.",
  "`suggest_recipients` answers the caller's contacts whose address or name holds the query (any case; the empty query matches all), most recently contacted first, at most p_limit.",
  "`calendar-sync`: the fake has no provider calendars to read; a sync finds nothing to do.",
  "`email-send-capabilities` says whether each of the caller's connections can send, by its send scope; `refresh` (which makes the hosted function ask the provider again) changes nothing here.",
  "A send's attachments by reference resolve under the caller's own row rules: another user's document or fill is refused, as is an upload that has not finished or a fill that has no rendered file.",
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
function withConnection(name: string, ctx: FunctionContext, act: (connection: Row, input: Row) => Response): Response {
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
export const functions: Record<string, BackendFunction> = {
  /** The fake has no provider calendars to read: a sync that found nothing to do. */
  "calendar-sync"() {
    return json(200, { ok: true, synced: 0 });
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
