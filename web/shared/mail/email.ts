// The user's own mail and calendar accounts (Google, Outlook): which are
// connected and what they may do, sending, suggestions, the Gmail signature,
// the contacts import and events in the connected calendar. No state is kept.
import { supabase } from "../../core/backend/client";
import { invokeForRecord, readWholeBodyError } from "../../core/backend/edge-error";
import { isRecord } from "../../core/lib/is-record";

export type EmailProvider = "google" | "outlook";

export interface EmailCalendarConnection {
  provider: EmailProvider;
  email: string;
  scopes: string[];
  connected_at: string;
}

/** Per provider; a missing provider is unknown, only false means it can't send. */
export type SendCapabilities = Partial<Record<EmailProvider, boolean>>;

export type AttachmentInput = { document_id: string } | { fill_id: string } | { name: string; mime_type: string; data: string };

export interface SendEmailRequest {
  provider: EmailProvider;
  to: string | string[];
  cc?: string[];
  bcc?: string[];
  subject: string;
  body: string;
  meetingId?: string;
  attachments?: AttachmentInput[];
  /** The same on every retry of one message, so a send whose answer was lost isn't sent again. */
  idempotencyKey?: string;
}

export interface SentEmail {
  from: string;
  gmail_message_id?: string;
}

export interface RecipientSuggestion {
  email: string;
  displayName: string | null;
  source: string;
}

export interface GmailSignature {
  signatureText: string;
  /** The provider's markup; never rendered as HTML. */
  signatureHtml: string;
  from: string;
}

export interface ExternalEventRequest {
  provider: EmailProvider;
  title: string;
  startsAt: string;
  endsAt: string;
  notes?: string;
  attendees?: string[];
  meetingId: string;
  sendInvites: boolean;
}

export interface CreatedExternalEvent {
  htmlLink: string;
  externalEventId: string;
}

/** The provider's connection is missing, lost its permissions or was revoked: the user must reconnect. */
export class EdgeNotConnectedError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "EdgeNotConnectedError";
  }
}

const PROVIDERS: readonly EmailProvider[] = ["google", "outlook"];
const isProvider = (value: unknown): value is EmailProvider => value === "google" || value === "outlook";
const text = (value: unknown): string => (typeof value === "string" ? value : "");

export async function listEmailCalendarConnections(): Promise<EmailCalendarConnection[]> {
  try {
    const { data, error } = await supabase
      .from("external_calendar_connections_public")
      .select("provider, external_email, scopes, connected_at")
      .in("provider", [...PROVIDERS])
      .order("connected_at", { ascending: false });
    if (error || !Array.isArray(data)) return [];
    const connections: EmailCalendarConnection[] = [];
    for (const row of data as unknown[]) {
      if (!isRecord(row) || !isProvider(row.provider) || typeof row.external_email !== "string") continue;
      connections.push({
        provider: row.provider,
        email: row.external_email,
        scopes: Array.isArray(row.scopes) ? row.scopes.filter((s): s is string => typeof s === "string") : [],
        connected_at: text(row.connected_at),
      });
    }
    return connections;
  } catch {
    return [];
  }
}

// Google scopes are URLs matched inside an entry; Microsoft's must match a whole entry, case included.
export function canSendMail(connection: EmailCalendarConnection): boolean {
  return connection.provider === "google" ? connection.scopes.some((s) => s.includes("gmail.send")) : connection.scopes.includes("Mail.Send");
}

export function canWriteCalendar(connection: EmailCalendarConnection): boolean {
  return connection.provider === "google" ? connection.scopes.some((s) => s.includes("calendar.events")) : connection.scopes.includes("Calendars.ReadWrite");
}

export async function loadSendCapabilities(refresh = false): Promise<SendCapabilities> {
  try {
    const { data, error } = await supabase.functions.invoke("email-send-capabilities", { body: { refresh } });
    if (error || !isRecord(data) || !isRecord(data.providers)) return {};
    const capabilities: SendCapabilities = {};
    for (const provider of PROVIDERS) {
      const value = data.providers[provider];
      if (typeof value === "boolean") capabilities[provider] = value;
    }
    return capabilities;
  } catch {
    return {};
  }
}

/** Decodes a failed mail or calendar call; 412 or "precondition_failed" means the account must be reconnected. */
export async function toSendError(failure: unknown): Promise<Error> {
  const { status, code, message } = await readWholeBodyError(failure, "Unknown error");
  return status === 412 || code === "precondition_failed" ? new EdgeNotConnectedError(message) : new Error(message);
}

export async function sendEmail(request: SendEmailRequest): Promise<SentEmail> {
  const body: Record<string, unknown> = { to: request.to };
  if (request.cc) body.cc = request.cc;
  if (request.bcc) body.bcc = request.bcc;
  body.subject = request.subject;
  body.body = request.body;
  if (request.meetingId !== undefined) body.meeting_id = request.meetingId;
  if (request.attachments && request.attachments.length > 0) body.attachments = request.attachments;
  if (request.idempotencyKey !== undefined) body.idempotency_key = request.idempotencyKey;
  const data = await invokeForRecord(request.provider === "google" ? "gmail-send" : "outlook-send-mail", body, toSendError);
  const sent: SentEmail = { from: text(data.from) };
  if (typeof data.gmail_message_id === "string" && data.gmail_message_id !== "") sent.gmail_message_id = data.gmail_message_id;
  return sent;
}

export async function fetchGmailSignature(): Promise<GmailSignature> {
  const data = await invokeForRecord("gmail-signature", {}, toSendError);
  return { signatureText: text(data.signature_text), signatureHtml: text(data.signature_html), from: text(data.from) };
}

export async function suggestRecipients(query: string, limit = 8): Promise<RecipientSuggestion[]> {
  try {
    const { data, error } = await supabase.rpc("suggest_recipients", { p_query: query, p_limit: limit });
    if (error || !Array.isArray(data)) return [];
    const suggestions: RecipientSuggestion[] = [];
    for (const row of data as unknown[]) {
      if (!isRecord(row) || typeof row.email !== "string") continue;
      suggestions.push({
        email: row.email,
        displayName: typeof row.display_name === "string" ? row.display_name : null,
        source: text(row.source),
      });
    }
    return suggestions;
  } catch {
    return [];
  }
}

/** Starts the backend's contacts import and returns at once; every failure is ignored. */
export function syncEmailContacts(provider?: EmailProvider): void {
  const body = provider === "google" ? { provider: "gmail" } : provider === "outlook" ? { provider: "outlook" } : {};
  try {
    void supabase.functions.invoke("email-contacts-sync", { body }).catch(() => undefined);
  } catch {
    // Nothing to report.
  }
}

export async function createExternalEvent(request: ExternalEventRequest): Promise<CreatedExternalEvent> {
  const body: Record<string, unknown> = { title: request.title, starts_at: request.startsAt, ends_at: request.endsAt };
  if (request.notes !== undefined) body.notes = request.notes;
  if (request.attendees !== undefined) body.attendees = request.attendees;
  body.meeting_id = request.meetingId;
  body.send_invites = request.sendInvites;
  const data = await invokeForRecord(request.provider === "google" ? "gcal-create-event" : "outlook-create-event", body, toSendError);
  const id = [data.google_event_id, data.outlook_event_id].find((v) => typeof v === "string" && v !== "");
  return { htmlLink: text(data.html_link), externalEventId: typeof id === "string" ? id : "" };
}
