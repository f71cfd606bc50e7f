// @vitest-environment node
// The mail and calendar services through the real client against the fake backend.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { FunctionsFetchError, FunctionsHttpError } from "@supabase/supabase-js";
import { json } from "../../../tools/fake-backend/http";
import { eventually, installFakeBackend } from "../../testing/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../../core/backend/client");
const email = await import("./email");
const { sentMail } = await import("../../../tools/fake-backend/functions/mail");
const {
  EdgeNotConnectedError,
  canSendMail,
  canWriteCalendar,
  createExternalEvent,
  fetchGmailSignature,
  listEmailCalendarConnections,
  loadSendCapabilities,
  sendEmail,
  suggestRecipients,
  syncEmailContacts,
  toSendError,
} = email;
type EmailCalendarConnection = import("./email").EmailCalendarConnection;

const PASSWORD = "long enough";
const ivy = backend.addUser("ivy@example.com", PASSWORD);
const max = backend.addUser("max@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ivy.email, password: PASSWORD });

const CONNECTIONS = "external_calendar_connections_public";
const GMAIL_SEND = "https://www.googleapis.com/auth/gmail.send";
const original = new Map(backend.functions);
const calls = (name: string) => backend.mailCalendarCalls.filter((c) => c.name === name);
const LIBRARY = "Edge Function returned a non-2xx status code";

function connect(rows: Record<string, unknown>[]) {
  backend.tables.set(CONNECTIONS, []);
  backend.insertRows(CONNECTIONS, rows);
}

beforeEach(() => {
  connect([
    {
      user_id: ivy.id,
      provider: "google",
      external_email: "ivy@gmail.com",
      scopes: [GMAIL_SEND, "https://www.googleapis.com/auth/calendar.events"],
      connected_at: "2026-03-01T10:00:00Z",
    },
    {
      user_id: ivy.id,
      provider: "outlook",
      external_email: "ivy@contoso.com",
      scopes: ["Mail.Send", "Calendars.ReadWrite"],
      connected_at: "2026-03-02T10:00:00Z",
    },
  ]);
});

afterEach(() => {
  backend.clearFaults();
  for (const [name, fn] of original) backend.functions.set(name, fn);
  vi.restoreAllMocks();
});

describe("toSendError", () => {
  const http = (status: number, body: string | null) => new FunctionsHttpError(new Response(body, { status }));
  test.each<[string, unknown, "not connected" | "plain", string]>([
    ["412 with an empty body", http(412, ""), "not connected", LIBRARY],
    ["412 with a JSON message", http(412, JSON.stringify({ error: { message: "Reconnect Gmail" } })), "not connected", "Reconnect Gmail"],
    [
      "400 precondition_failed",
      http(400, JSON.stringify({ error: { code: "precondition_failed", message: "Outlook access was revoked" } })),
      "not connected",
      "Outlook access was revoked",
    ],
    ["500 plain text, kept whole", http(500, `upstream ${"x".repeat(290)}`), "plain", `upstream ${"x".repeat(290)}`],
    [
      "500 with a JSON message of another code",
      http(500, JSON.stringify({ error: { code: "internal", message: "Mail server down" } })),
      "plain",
      "Mail server down",
    ],
    ["a transport failure", new FunctionsFetchError(new TypeError("fetch failed")), "plain", "Failed to send a request to the Edge Function"],
    ["nothing", null, "plain", "Unknown error"],
  ])("%s", async (_, failure, kind, message) => {
    const error = await toSendError(failure);
    expect(error).toBeInstanceOf(Error);
    expect(error instanceof EdgeNotConnectedError).toBe(kind === "not connected");
    expect(error.message).toBe(message);
    if (kind === "not connected") expect(error.name).toBe("EdgeNotConnectedError");
  });
});

describe("the scope rules", () => {
  const connection = (provider: "google" | "outlook", scopes: string[]): EmailCalendarConnection => ({ provider, email: "a@b.co", scopes, connected_at: "" });
  test.each<[string, EmailCalendarConnection, boolean, boolean]>([
    ["Google, full scope URLs", connection("google", [GMAIL_SEND, "https://www.googleapis.com/auth/calendar.events"]), true, true],
    ["Google, the scope inside a longer text", connection("google", ["x-gmail.send-y"]), true, false],
    ["Google, read-only calendar", connection("google", ["https://www.googleapis.com/auth/calendar.readonly"]), false, false],
    ["Google, Microsoft's names don't count", connection("google", ["Mail.Send", "Calendars.ReadWrite"]), false, false],
    ["Outlook, exact entries", connection("outlook", ["Mail.Send", "Calendars.ReadWrite"]), true, true],
    ["Outlook, lower case", connection("outlook", ["mail.send", "calendars.readwrite"]), false, false],
    ["Outlook, inside a longer entry", connection("outlook", ["Mail.Send.Shared", "Calendars.ReadWrite.Shared"]), false, false],
    ["no scopes", connection("outlook", []), false, false],
  ])("%s", (_, c, send, calendar) => {
    expect([canSendMail(c), canWriteCalendar(c)]).toEqual([send, calendar]);
  });
});

describe("listEmailCalendarConnections", () => {
  test("newest first; rows without an address, other providers and other users' rows are dropped", async () => {
    connect([
      { user_id: ivy.id, provider: "google", external_email: null, scopes: [GMAIL_SEND], connected_at: "2026-03-05T00:00:00Z" },
      { user_id: ivy.id, provider: "outlook", external_email: "ivy@contoso.com", scopes: null, connected_at: "2026-03-01T00:00:00Z" },
      { user_id: ivy.id, provider: "hubspot", external_email: "ivy@hub.io", scopes: [], connected_at: "2026-03-06T00:00:00Z" },
      { user_id: max.id, provider: "google", external_email: "max@gmail.com", scopes: [GMAIL_SEND], connected_at: "2026-03-07T00:00:00Z" },
    ]);
    expect(await listEmailCalendarConnections()).toEqual([{ provider: "outlook", email: "ivy@contoso.com", scopes: [], connected_at: "2026-03-01T00:00:00Z" }]);
    const read = backend.requestsTo(`/rest/v1/${CONNECTIONS}`).at(-1)!;
    expect(Object.fromEntries(read.query)).toEqual({
      select: "provider,external_email,scopes,connected_at",
      provider: "in.(google,outlook)",
      order: "connected_at.desc",
    });
  });

  test("both providers, newest first", async () => {
    expect((await listEmailCalendarConnections()).map((c) => c.provider)).toEqual(["outlook", "google"]);
  });
});

describe("failed reads give nothing", () => {
  test.each<[string, string, () => Promise<unknown>, unknown]>([
    ["connections", `/rest/v1/${CONNECTIONS}`, () => listEmailCalendarConnections(), []],
    ["capabilities", "/functions/v1/email-send-capabilities", () => loadSendCapabilities(), {}],
    ["suggestions", "/rest/v1/rpc/suggest_recipients", () => suggestRecipients("a"), []],
  ])("%s: a 500", async (_, path, read, nothing) => {
    backend.injectFault({ path, status: 500 });
    expect(await read()).toEqual(nothing);
  });

  // Table reads retry a dropped connection for seconds; a 500 stands for them above.
  test.each<[string, string, () => Promise<unknown>, unknown]>([
    ["capabilities", "/functions/v1/email-send-capabilities", () => loadSendCapabilities(true), {}],
    ["suggestions", "/rest/v1/rpc/suggest_recipients", () => suggestRecipients(""), []],
  ])("%s: a dropped connection", async (_, path, read, nothing) => {
    backend.injectFault({ path, drop: true });
    expect(await read()).toEqual(nothing);
  });

  test.each([
    ["an empty answer", () => new Response(null, { status: 200 })],
    ["no providers", () => json(200, { ok: true })],
  ])("capabilities: %s", async (_, answer) => {
    backend.functions.set("email-send-capabilities", answer);
    expect(await loadSendCapabilities()).toEqual({});
  });
});

describe("loadSendCapabilities", () => {
  test("sends refresh and answers the providers' map", async () => {
    connect([
      { user_id: ivy.id, provider: "google", external_email: "ivy@gmail.com", scopes: ["calendar.events"] },
      { user_id: ivy.id, provider: "outlook", external_email: "ivy@contoso.com", scopes: ["Mail.Send"] },
    ]);
    expect(await loadSendCapabilities()).toEqual({ google: false, outlook: true });
    expect(await loadSendCapabilities(true)).toEqual({ google: false, outlook: true });
    expect(
      calls("email-send-capabilities")
        .slice(-2)
        .map((c) => c.body),
    ).toEqual([{ refresh: false }, { refresh: true }]);
  });
});

describe("sendEmail", () => {
  const base = { subject: "Recap", body: "Thanks for today" };
  test.each<[string, Parameters<typeof sendEmail>[0], Record<string, unknown>]>([
    ["absent keys are left out; one address is a text", { provider: "google", to: "ann@acme.com", ...base }, { to: "ann@acme.com", ...base }],
    [
      "lists, a meeting id and attachments",
      {
        provider: "google",
        to: ["ann@acme.com", "bo@acme.com"],
        cc: ["cy@acme.com"],
        bcc: [],
        ...base,
        meetingId: "m-1",
        attachments: [{ name: "a.txt", mime_type: "text/plain", data: "aGk=" }],
      },
      {
        to: ["ann@acme.com", "bo@acme.com"],
        cc: ["cy@acme.com"],
        bcc: [],
        ...base,
        meeting_id: "m-1",
        attachments: [{ name: "a.txt", mime_type: "text/plain", data: "aGk=" }],
      },
    ],
    [
      "the idempotency key",
      { provider: "google", to: "ann@acme.com", ...base, idempotencyKey: "k-1" },
      { to: "ann@acme.com", ...base, idempotency_key: "k-1" },
    ],
    ["an empty attachment list is left out", { provider: "outlook", to: ["ann@acme.com"], ...base, attachments: [] }, { to: ["ann@acme.com"], ...base }],
  ])("%s", async (_, request, body) => {
    const name = request.provider === "google" ? "gmail-send" : "outlook-send-mail";
    const before = calls(name).length;
    await sendEmail(request);
    expect(calls(name)).toHaveLength(before + 1);
    expect(calls(name).at(-1)!.body).toStrictEqual(body);
  });

  test("Google answers the sender and the message id; Outlook only the sender", async () => {
    const google = await sendEmail({ provider: "google", to: "ann@acme.com", ...base });
    expect(google).toEqual({ from: "ivy@gmail.com", gmail_message_id: expect.stringMatching(/^gm-/) });
    expect(await sendEmail({ provider: "outlook", to: "ann@acme.com", ...base })).toStrictEqual({ from: "ivy@contoso.com" });
    backend.functions.set("gmail-send", () => json(200, { from: "ivy@gmail.com", gmail_message_id: "" }));
    expect(await sendEmail({ provider: "google", to: "ann@acme.com", ...base })).toStrictEqual({ from: "ivy@gmail.com" });
  });

  test("without the send permission it throws EdgeNotConnectedError with the backend's message", async () => {
    connect([{ user_id: ivy.id, provider: "google", external_email: "ivy@gmail.com", scopes: ["calendar.events"] }]);
    const error = await sendEmail({ provider: "google", to: "ann@acme.com", ...base }).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(EdgeNotConnectedError);
    expect((error as Error).message).toBe("Google is not connected with the gmail.send permission");
  });

  test.each([
    ["an empty answer", () => new Response(null, { status: 200 }), "Unknown error"],
    ["a text answer", () => new Response("ok", { status: 200, headers: { "content-type": "text/plain" } }), "Unknown error"],
    ["a plain-text 500", () => new Response("smtp relay refused", { status: 500 }), "smtp relay refused"],
  ])("%s throws a plain error", async (_, answer, message) => {
    backend.functions.set("outlook-send-mail", answer);
    const error = await sendEmail({ provider: "outlook", to: "ann@acme.com", ...base }).catch((e: unknown) => e);
    expect(error).not.toBeInstanceOf(EdgeNotConnectedError);
    expect(error).toEqual(new Error(message));
  });

  test("the fake sends once per key: a repeat gets the first answer, another message under the key is refused", async () => {
    const before = sentMail(backend).length;
    const request = { provider: "google" as const, to: "ann@acme.com", ...base, idempotencyKey: crypto.randomUUID() };
    const first = await sendEmail(request);
    expect(await sendEmail(request)).toEqual(first);
    await expect(sendEmail({ ...request, subject: "Other" })).rejects.toEqual(new Error("This request was already carried out with other content."));
    expect(
      sentMail(backend)
        .slice(before)
        .map((m) => m.subject),
    ).toEqual(["Recap"]);
  });
});

describe("createExternalEvent", () => {
  const mine = backend.insertRows("meetings", [{ owner_id: ivy.id, title: "Planning" }])[0]!.id as string;
  const event = { title: "Follow-up", startsAt: "2026-03-10T15:00:00.000Z", endsAt: "2026-03-10T15:30:00.000Z", meetingId: mine, sendInvites: true };

  test("absent notes and attendees are left out; Google's id comes back", async () => {
    const created = await createExternalEvent({ provider: "google", ...event });
    expect(calls("gcal-create-event").at(-1)!.body).toStrictEqual({
      title: "Follow-up",
      starts_at: event.startsAt,
      ends_at: event.endsAt,
      meeting_id: mine,
      send_invites: true,
    });
    expect(created.externalEventId).not.toBe("");
    expect(created.htmlLink).toContain(created.externalEventId);
  });

  test("Outlook's id, with notes and attendees", async () => {
    const created = await createExternalEvent({ provider: "outlook", ...event, notes: "Agenda", attendees: ["ann@acme.com"], sendInvites: false });
    expect(calls("outlook-create-event").at(-1)!.body).toMatchObject({ notes: "Agenda", attendees: ["ann@acme.com"], send_invites: false });
    expect(created.htmlLink).toContain(created.externalEventId);
  });

  test("externalEventId is empty when no id comes back", async () => {
    backend.functions.set("gcal-create-event", () => json(200, { html_link: "https://calendar.example/e/1" }));
    expect(await createExternalEvent({ provider: "google", ...event })).toEqual({ htmlLink: "https://calendar.example/e/1", externalEventId: "" });
  });

  test("another user's meeting is refused", async () => {
    const theirs = backend.insertRows("meetings", [{ owner_id: max.id, title: "Theirs" }])[0]!.id as string;
    connect([{ user_id: ivy.id, provider: "google", external_email: "ivy@gmail.com", scopes: ["https://www.googleapis.com/auth/calendar.events"] }]);
    await expect(createExternalEvent({ provider: "google", ...event, meetingId: theirs })).rejects.toEqual(new Error("Meeting not found"));
  });

  test("a calendar without write permission must be reconnected", async () => {
    connect([{ user_id: ivy.id, provider: "outlook", external_email: "ivy@contoso.com", scopes: ["Calendars.Read"] }]);
    await expect(createExternalEvent({ provider: "outlook", ...event })).rejects.toBeInstanceOf(EdgeNotConnectedError);
  });
});

describe("fetchGmailSignature", () => {
  test("needs the settings permission", async () => {
    await expect(fetchGmailSignature()).rejects.toBeInstanceOf(EdgeNotConnectedError);
    expect(calls("gmail-signature").at(-1)!.body).toEqual({});
  });

  test("answers the texts, empty when the account has none", async () => {
    connect([
      {
        user_id: ivy.id,
        provider: "google",
        external_email: "ivy@gmail.com",
        scopes: ["https://www.googleapis.com/auth/gmail.settings.basic"],
        signature_text: "Ivy\nAcme",
        signature_html: "<b>Ivy</b>",
      },
    ]);
    expect(await fetchGmailSignature()).toEqual({ signatureText: "Ivy\nAcme", signatureHtml: "<b>Ivy</b>", from: "ivy@gmail.com" });
    backend.functions.set("gmail-signature", () => json(200, { from: "ivy@gmail.com" }));
    expect(await fetchGmailSignature()).toEqual({ signatureText: "", signatureHtml: "", from: "ivy@gmail.com" });
  });
});

describe("suggestRecipients", () => {
  test("sends the query unchanged with the limit, maps the rows, and only the caller's contacts come back", async () => {
    backend.tables.set("email_contacts", []);
    backend.insertRows("email_contacts", [
      { user_id: ivy.id, email: "ann@acme.com", display_name: "Ann Lee", source: "gmail", last_contacted_at: "2026-03-02T00:00:00Z" },
      { user_id: ivy.id, email: "anders@acme.com", display_name: null, source: "meetings", last_contacted_at: "2026-03-03T00:00:00Z" },
      { user_id: max.id, email: "anna@max.io", display_name: "Anna", source: "gmail", last_contacted_at: "2026-03-04T00:00:00Z" },
    ]);
    expect(await suggestRecipients(" An")).toEqual([
      { email: "anders@acme.com", displayName: null, source: "meetings" },
      { email: "ann@acme.com", displayName: "Ann Lee", source: "gmail" },
    ]);
    expect(await suggestRecipients("", 1)).toEqual([{ email: "anders@acme.com", displayName: null, source: "meetings" }]);
    const sent = backend.requestsTo("/rest/v1/rpc/suggest_recipients").map((r) => JSON.parse(r.body));
    expect(sent.slice(-2)).toEqual([
      { p_query: " An", p_limit: 8 },
      { p_query: "", p_limit: 1 },
    ]);
  });
});

describe("syncEmailContacts", () => {
  // The client makes a new functions client on every access: spy on their shared prototype.
  const functionsClient = Object.getPrototypeOf(supabase.functions) as typeof supabase.functions;

  test.each<[string, "google" | "outlook" | undefined, Record<string, unknown>]>([
    ["google syncs as gmail", "google", { provider: "gmail" }],
    ["outlook as outlook", "outlook", { provider: "outlook" }],
    ["no provider as an empty body", undefined, {}],
  ])("%s", async (_, provider, body) => {
    const before = calls("email-contacts-sync").length;
    expect(syncEmailContacts(provider)).toBeUndefined();
    await eventually(() => calls("email-contacts-sync").length === before + 1, "the sync request");
    expect(calls("email-contacts-sync").at(-1)!.body).toStrictEqual(body);
  });

  test("a failed call reports nothing", async () => {
    const invoke = vi.spyOn(functionsClient, "invoke");
    backend.injectFault({ path: "/functions/v1/email-contacts-sync", drop: true });
    expect(syncEmailContacts("google")).toBeUndefined();
    const { error } = (await invoke.mock.results[0]!.value) as { error: unknown };
    expect(error).toBeInstanceOf(FunctionsFetchError);
  });

  test.each([
    ["rejects", () => Promise.reject(new Error("client broke"))],
    [
      "throws",
      () => {
        throw new Error("client broke");
      },
    ],
  ])("a client that %s reports nothing", async (_, broken) => {
    const invoke = vi.spyOn(functionsClient, "invoke").mockImplementation(broken as never);
    expect(() => syncEmailContacts("outlook")).not.toThrow();
    expect(invoke).toHaveBeenCalledWith("email-contacts-sync", { body: { provider: "outlook" } });
    // A rejection left unhandled would fail the run.
    await Promise.resolve();
  });
});
