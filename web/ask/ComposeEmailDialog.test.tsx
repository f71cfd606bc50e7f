// The compose dialog with the real services against the fake backend.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router";
import { json } from "../../tools/fake-backend/http";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import type { Profile } from "../core/auth/profile";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useAuthStore } = await import("../core/auth/store");
const { useToastStore } = await import("../core/toast/store");
const { ComposeEmailDialog, DEFAULT_SEND_PROVIDER_KEY, sentSummary } = await import("./ComposeEmailDialog");
const { ComposeEmailHost } = await import("./Overlays");
const { sentMail } = await import("../../tools/fake-backend/functions/mail");
const { useComposeStore } = await import("./compose-store");
type Props = import("./ComposeEmailDialog").ComposeEmailDialogProps;

const PASSWORD = "long enough";
const ivy = backend.addUser("ivy@example.com", PASSWORD);
const max = backend.addUser("max@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ivy.email, password: PASSWORD });

const CONNECTIONS = "external_calendar_connections_public";
const GOOGLE = {
  user_id: ivy.id,
  provider: "google",
  external_email: "ivy@gmail.com",
  scopes: ["https://www.googleapis.com/auth/gmail.send"],
  connected_at: "2026-03-02T00:00:00Z",
};
const OUTLOOK = { user_id: ivy.id, provider: "outlook", external_email: "ivy@contoso.com", scopes: ["Mail.Send"], connected_at: "2026-03-01T00:00:00Z" };
const original = new Map(backend.functions);

function connect(...rows: Record<string, unknown>[]) {
  backend.tables.set(CONNECTIONS, []);
  backend.insertRows(CONNECTIONS, rows);
}

function signature(emailSignature: string | null) {
  useAuthStore.setState({ profile: { id: ivy.id, emailSignature } as Profile });
}

beforeEach(() => {
  connect(GOOGLE);
  signature(null);
  localStorage.removeItem(DEFAULT_SEND_PROVIDER_KEY);
  backend.tables.set("documents", []);
  backend.tables.set("document_fills", []);
});

afterEach(() => {
  cleanup();
  backend.clearFaults();
  for (const [name, fn] of original) backend.functions.set(name, fn);
  useToastStore.setState({ toasts: [] });
  vi.restoreAllMocks();
});

const DRAFT = { to: "ann@acme.com", subject: "Recap", body: "Thanks for today" };
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

function Harness(props: Partial<Props> & { onOpenChange?: Props["onOpenChange"] }) {
  return <ComposeEmailDialog open {...DRAFT} onOpenChange={() => undefined} {...props} />;
}

function show(props: Partial<Props> = {}) {
  const view = render(
    <MemoryRouter>
      <Routes>
        <Route path="/" element={<Harness {...props} />} />
        <Route path="/settings" element={<p>settings page</p>} />
      </Routes>
    </MemoryRouter>,
  );
  return {
    rerender: (next: Partial<Props>) =>
      view.rerender(
        <MemoryRouter>
          <Routes>
            <Route path="/" element={<Harness {...next} />} />
          </Routes>
        </MemoryRouter>,
      ),
  };
}

const dialog = () => within(screen.getByTestId("compose-email"));
const sendButton = () => dialog().getByRole("button", { name: /^(Send email|Sending…)$/ }) as HTMLButtonElement;
const chips = () => screen.queryAllByTestId("recipient-chip").map((c) => c.textContent);
const toasts = () => useToastStore.getState().toasts.map((t) => [t.variant, t.title, t.description]);
const gmailSends = () => backend.mailCalendarCalls.filter((c) => c.name === "gmail-send");
/** The sender line, or the title of the account notice, once the accounts have loaded. */
const situation = () => screen.queryByTestId("sender")?.textContent ?? screen.queryByRole("status")?.querySelector("p")?.textContent ?? null;
const loaded = () =>
  eventually(() => backend.requestsTo("/functions/v1/email-send-capabilities").length > 0 && screen.queryByTestId("sender") !== null, "the sending account");

async function sendAndSettle() {
  const before = toasts().length;
  const calls = backend.mailCalendarCalls.length;
  await act(async () => fireEvent.click(sendButton()));
  await eventually(() => toasts().length > before || !sendButton().disabled, "the send to settle");
  return backend.mailCalendarCalls.slice(calls);
}

describe("the sending account", () => {
  test.each<[string, Record<string, unknown>[], string | null, string, boolean]>([
    ["none", [], null, "No email account connected", true],
    [
      "Google without gmail.send",
      [{ ...GOOGLE, scopes: ["https://www.googleapis.com/auth/calendar.events"] }],
      null,
      "Your connected account can't send email",
      true,
    ],
    ["Outlook with the scope in lower case", [{ ...OUTLOOK, scopes: ["mail.send"] }], null, "Your connected account can't send email", true],
    ["one", [GOOGLE], null, "Sending from ivy@gmail.com (google)", false],
    ["both, the newest first", [GOOGLE, OUTLOOK], null, "Sending from ivy@gmail.com via googleSwitch", false],
    ["both, with a stored outlook", [GOOGLE, OUTLOOK], "outlook", "Sending from ivy@contoso.com via outlookSwitch", false],
    ["a stored outlook that isn't usable", [GOOGLE, { ...OUTLOOK, scopes: [] }], "outlook", "Sending from ivy@gmail.com (google)", false],
  ])("%s", async (_, rows, stored, text, disabled) => {
    connect(...rows);
    if (stored) localStorage.setItem(DEFAULT_SEND_PROVIDER_KEY, stored);
    show();
    await eventually(() => situation() !== null, "the sending account's load");
    expect(situation()).toBe(text);
    expect(sendButton().disabled).toBe(disabled);
    if (rows.length === 0) expect(dialog().getByRole("button", { name: "Connect email" })).toBeTruthy();
  });

  test("capabilities that mark an account false leave it out", async () => {
    connect(GOOGLE, OUTLOOK);
    backend.functions.set("email-send-capabilities", () => json(200, { providers: { google: false } }));
    show();
    await loaded();
    expect(screen.getByTestId("sender").textContent).toBe("Sending from ivy@contoso.com (outlook)");
  });

  test("Switch selects the other account; only a successful send stores it", async () => {
    connect(GOOGLE, OUTLOOK);
    localStorage.setItem(DEFAULT_SEND_PROVIDER_KEY, "outlook");
    show();
    await loaded();
    fireEvent.click(dialog().getByRole("button", { name: "Switch" }));
    expect(screen.getByTestId("sender").textContent).toBe("Sending from ivy@gmail.com via googleSwitch");
    expect(localStorage.getItem(DEFAULT_SEND_PROVIDER_KEY)).toBe("outlook");
    const calls = await sendAndSettle();
    expect(calls.map((c) => c.name)).toEqual(["gmail-send"]);
    expect(localStorage.getItem(DEFAULT_SEND_PROVIDER_KEY)).toBe("google");
  });

  test("a connect from the notice in a plain browser says it needs the desktop app, and the accounts stay as they were", async () => {
    connect();
    show();
    await eventually(() => screen.queryByText("No email account connected") !== null, "the notice");
    fireEvent.click(dialog().getByRole("button", { name: "Connect email" }));
    await act(async () => fireEvent.click(dialog().getByRole("button", { name: "Gmail" })));
    expect(toasts()).toEqual([["error", "Couldn't connect", "Connecting accounts requires the desktop app — not available in the browser preview."]]);
    expect(screen.getByText("No email account connected")).toBeTruthy();
  });

  test("Open Settings closes the dialog and goes to the settings", async () => {
    connect({ ...GOOGLE, scopes: [] });
    const onOpenChange = vi.fn();
    show({ onOpenChange });
    await eventually(() => screen.queryByText("Your connected account can't send email") !== null, "the notice");
    fireEvent.click(dialog().getByRole("button", { name: "Open Settings" }));
    expect(onOpenChange).toHaveBeenCalledWith(false);
    await eventually(() => screen.queryByText("settings page") !== null, "the settings page");
  });
});

describe("opening", () => {
  test("two addresses make two chips, and the profile's signature follows a blank line", async () => {
    signature("  Ivy Park\nAcme  ");
    show({ to: "ann@acme.com, Bo@acme.com; ann@ACME.com, not-an-address", body: "Thanks for today  \n" });
    expect(chips()).toEqual(["ann@acme.com", "Bo@acme.com"]);
    expect((dialog().getByLabelText("Body") as HTMLTextAreaElement).value).toBe("Thanks for today\n\nIvy Park\nAcme");
    expect((dialog().getByLabelText("Subject") as HTMLInputElement).value).toBe("Recap");
    expect(document.activeElement).toBe(dialog().getByLabelText("To"));
    expect(screen.getByText("this meeting").tagName).toBe("STRONG");
    await loaded();
  });

  test("the source label; Cc · Bcc shows both fields and goes away", async () => {
    show({ source: "Weekly sync" });
    expect(screen.getByText("Weekly sync").tagName).toBe("STRONG");
    expect(dialog().queryByLabelText("Cc")).toBeNull();
    fireEvent.click(dialog().getByRole("button", { name: "Cc · Bcc" }));
    expect((dialog().getByLabelText("Cc") as HTMLInputElement).placeholder).toBe("Carbon-copy recipients");
    expect((dialog().getByLabelText("Bcc") as HTMLInputElement).placeholder).toBe("Blind-copy — hidden from other recipients");
    expect(dialog().queryByRole("button", { name: "Cc · Bcc" })).toBeNull();
    await loaded();
  });

  test("a new draft while open resets everything the user entered, and the signature is added once", async () => {
    signature("Ivy");
    const view = show({ body: "First" });
    await loaded();
    fireEvent.change(dialog().getByLabelText("Subject"), { target: { value: "Edited" } });
    fireEvent.click(dialog().getByRole("button", { name: "Cc · Bcc" }));
    view.rerender({ to: "cy@acme.com", subject: "Second", body: "Again" });
    await eventually(() => chips().join() === "cy@acme.com", "the new draft");
    expect((dialog().getByLabelText("Subject") as HTMLInputElement).value).toBe("Second");
    expect((dialog().getByLabelText("Body") as HTMLTextAreaElement).value).toBe("Again\n\nIvy");
    expect(dialog().queryByLabelText("Cc")).toBeNull();
  });
});

describe("sending", () => {
  test("the checks come in order: a recipient, a subject, a body", async () => {
    const before = gmailSends().length;
    show({ to: "", subject: "  ", body: " \n " });
    await loaded();
    const steps: string[] = [];
    const attempt = async () => {
      await act(async () => fireEvent.click(sendButton()));
      steps.push(
        toasts()
          .map((t) => `${t[0]}: ${t[1]} / ${t[2]}`)
          .at(-1)!,
      );
    };
    await attempt();
    fireEvent.change(dialog().getByLabelText("To"), { target: { value: "ann@acme.com" } });
    fireEvent.keyDown(dialog().getByLabelText("To"), { key: "Enter" });
    await attempt();
    fireEvent.change(dialog().getByLabelText("Subject"), { target: { value: "Recap" } });
    await attempt();
    expect(steps).toEqual([
      "warning: Add a recipient / Who should this go to?",
      "warning: Add a subject / Even a short one helps the recipient.",
      "warning: Body is empty / Write something before sending.",
    ]);
    expect(gmailSends()).toHaveLength(before);
  });

  test("an address still being typed is sent, in each field", async () => {
    const before = gmailSends().length;
    show({ to: "", subject: " Recap ", body: "  Thanks  ", meetingId: "m-1" });
    await loaded();
    fireEvent.change(dialog().getByLabelText("To"), { target: { value: "ann@acme.com" } });
    fireEvent.click(dialog().getByRole("button", { name: "Cc · Bcc" }));
    fireEvent.change(dialog().getByLabelText("Bcc"), { target: { value: "boss@acme.com;" } });
    await sendAndSettle();
    expect(
      gmailSends()
        .slice(before)
        .map((c) => c.body),
    ).toStrictEqual([
      { to: "ann@acme.com", bcc: ["boss@acme.com"], subject: "Recap", body: "Thanks", meeting_id: "m-1", idempotency_key: expect.stringMatching(UUID) },
    ]);
    expect(toasts()).toEqual([["success", "Email sent", "Sent from ivy@gmail.com · 1 recipient · 1 bcc"]]);
  });

  test("a success stores the provider, calls onSent and closes", async () => {
    connect(OUTLOOK);
    const onSent = vi.fn();
    const onOpenChange = vi.fn();
    show({ to: "ann@acme.com, bo@acme.com", onSent, onOpenChange });
    await loaded();
    fireEvent.click(dialog().getByRole("button", { name: "Cc · Bcc" }));
    fireEvent.change(dialog().getByLabelText("Cc"), { target: { value: "cy@acme.com" } });
    fireEvent.keyDown(dialog().getByLabelText("Cc"), { key: "," });
    const calls = await sendAndSettle();
    expect(calls.map((c) => [c.name, c.body])).toStrictEqual([
      [
        "outlook-send-mail",
        { to: ["ann@acme.com", "bo@acme.com"], cc: ["cy@acme.com"], subject: "Recap", body: "Thanks for today", idempotency_key: expect.stringMatching(UUID) },
      ],
    ]);
    expect(toasts()).toEqual([["success", "Email sent", "Sent from ivy@contoso.com · 2 recipients · 1 cc"]]);
    expect(localStorage.getItem(DEFAULT_SEND_PROVIDER_KEY)).toBe("outlook");
    expect(onSent).toHaveBeenCalledTimes(1);
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });

  test("412: the reconnect notice names Google, no toast, and the draft stays", async () => {
    backend.functions.set("gmail-send", () => new Response(null, { status: 412 }));
    const onOpenChange = vi.fn();
    show({ onOpenChange });
    await loaded();
    fireEvent.change(dialog().getByLabelText("Subject"), { target: { value: "Edited recap" } });
    await sendAndSettle();
    await eventually(() => screen.queryByText("Google needs to be reconnected") !== null, "the reconnect notice");
    expect(screen.getByText("The connection lost its permissions or the access was revoked. Reconnect in Settings → Integrations.")).toBeTruthy();
    expect(toasts()).toEqual([]);
    expect(chips()).toEqual(["ann@acme.com"]);
    expect((dialog().getByLabelText("Subject") as HTMLInputElement).value).toBe("Edited recap");
    expect(onOpenChange).not.toHaveBeenCalled();
    expect(localStorage.getItem(DEFAULT_SEND_PROVIDER_KEY)).toBeNull();
  });

  test("500: Couldn't send email with the backend's whole text, and the draft stays", async () => {
    backend.functions.set("gmail-send", () => new Response("Mail relay rejected the message", { status: 500 }));
    show();
    await loaded();
    await sendAndSettle();
    expect(toasts()).toEqual([["error", "Couldn't send email", "Mail relay rejected the message"]]);
    expect(chips()).toEqual(["ann@acme.com"]);
    expect(screen.queryByText(/needs to be reconnected/)).toBeNull();
  });

  test.each([
    ["gmail-send", GOOGLE, "ivy@gmail.com"],
    ["outlook-send-mail", OUTLOOK, "ivy@contoso.com"],
  ])("a send whose answer was lost (%s answered 502 after sending) and is sent again goes out once", async (name, account, from) => {
    connect(account);
    backend.injectFault({ path: `/functions/v1/${name}`, afterHandling: true, status: 502, body: { error: { message: "Bad gateway" } }, times: 1 });
    const onOpenChange = vi.fn();
    const before = sentMail(backend).length;
    show({ onOpenChange });
    await loaded();
    await sendAndSettle();
    expect(toasts()).toEqual([["error", "Couldn't send email", "Bad gateway"]]);
    expect(sentMail(backend).length - before).toBe(1);
    const calls = await sendAndSettle();
    expect(toasts().at(-1)).toEqual(["success", "Email sent", `Sent from ${from} · 1 recipient`]);
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(
      sentMail(backend)
        .slice(before)
        .map((m) => [m.to, m.subject]),
    ).toEqual([["ann@acme.com", "Recap"]]);
    const sends = backend.mailCalendarCalls.filter((c) => c.name === name).slice(-2);
    expect(calls.map((c) => c.body)).toEqual([sends[0]!.body]);
    expect((sends[1]!.body as { idempotency_key: string }).idempotency_key).toMatch(UUID);
  });

  test("while sending, the fields and buttons are disabled and the dialog can't be closed", async () => {
    let release!: () => void;
    backend.injectFault({ path: "/functions/v1/gmail-send", until: new Promise<void>((r) => (release = r)), times: 1 });
    const onOpenChange = vi.fn();
    show({ onOpenChange });
    await loaded();
    fireEvent.click(sendButton());
    await eventually(() => sendButton().textContent === "Sending…", "sending");
    const controls = ["To", "Subject", "Body"].map((l) => (dialog().getByLabelText(l) as HTMLInputElement).disabled);
    const buttons = ["Cancel", "From Pendro", "Attach file", "Remove ann@acme.com"].map(
      (n) => (dialog().getByRole("button", { name: n }) as HTMLButtonElement).disabled,
    );
    expect([...controls, ...buttons, sendButton().disabled]).toEqual(Array(8).fill(true));
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    expect(onOpenChange).not.toHaveBeenCalled();
    await act(async () => release());
    await eventually(() => onOpenChange.mock.calls.length > 0, "the close after the send");
    expect(gmailSends().at(-1)!.body).toMatchObject({ to: "ann@acme.com" });
  });

  test.each([
    [1, 0, 0, "1 recipient"],
    [2, 1, 0, "2 recipients · 1 cc"],
    [3, 2, 1, "3 recipients · 2 cc · 1 bcc"],
    [1, 0, 4, "1 recipient · 4 bcc"],
  ])("the summary of %d, %d cc, %d bcc", (to, cc, bcc, text) => expect(sentSummary(to, cc, bcc)).toBe(text));
});

describe("attachments", () => {
  const at = (minute: number) => `2026-03-01T10:${String(minute).padStart(2, "0")}:00.000Z`;
  function seed() {
    backend.insertRows("documents", [
      { id: "d-nda", owner_id: ivy.id, name: "NDA", meeting_id: null, storage_path: "p/nda.pdf", created_at: at(1) },
      { id: "d-sow", owner_id: ivy.id, name: "SOW", meeting_id: "m-1", storage_path: "p/sow.pdf", created_at: at(2) },
      { id: "d-up", owner_id: ivy.id, name: "Uploading", meeting_id: "m-1", storage_path: "pending", created_at: at(9) },
      { id: "d-max", owner_id: max.id, name: "Max's deck", meeting_id: "m-1", storage_path: "p/max.pdf", created_at: at(9) },
      { id: "d-m2", owner_id: ivy.id, name: "Pricing", meeting_id: "m-2", storage_path: "p/pricing.pdf", created_at: at(3) },
    ]);
    backend.insertRows("document_fills", [
      {
        id: "f-1",
        owner_id: ivy.id,
        template_document_id: "d-nda",
        counterparty_name: "Acme",
        meeting_id: "m-1",
        state: "filled",
        filled_storage_path: "f/1.pdf",
        created_at: at(4),
      },
      {
        id: "f-orphan",
        owner_id: ivy.id,
        template_document_id: "d-gone",
        counterparty_name: "Globex",
        meeting_id: null,
        state: "filled",
        filled_storage_path: "f/2.pdf",
        created_at: at(5),
      },
      {
        id: "f-max",
        owner_id: max.id,
        template_document_id: "d-max",
        counterparty_name: "Max Co",
        meeting_id: "m-1",
        state: "filled",
        filled_storage_path: "f/3.pdf",
        created_at: at(9),
      },
    ]);
  }
  const rows = () =>
    within(screen.getByTestId("attachment-options"))
      .queryAllByRole("button")
      .map((b) => [b.textContent, (b as HTMLButtonElement).disabled]);
  const attached = () => screen.queryAllByTestId("attachment-chip").map((c) => c.textContent);
  const listed = () =>
    eventually(() => backend.requestsTo("/rest/v1/document_fills").length > 0 && screen.queryAllByRole("button", { name: /NDA/ }).length > 0, "the options");

  test("From Pendro lists this meeting's fills and documents first, newest first, without pending uploads or other users' rows", async () => {
    seed();
    show({ meetingId: "m-1" });
    await loaded();
    fireEvent.click(dialog().getByRole("button", { name: "From Pendro" }));
    await listed();
    expect(rows()).toEqual([
      ["NDA — Acmethis meeting", false],
      ["SOWthis meeting", false],
      ["Filled document — Globex", false],
      ["Pricing", false],
      ["NDA", false],
    ]);
    fireEvent.click(dialog().getByRole("button", { name: /^SOW/ }));
    fireEvent.click(dialog().getByRole("button", { name: /^Filled document/ }));
    expect(rows()[1]).toEqual(["SOWthis meeting", true]);
    expect(attached()).toEqual(["SOW", "Filled document — Globex"]);
    fireEvent.click(dialog().getByRole("button", { name: "From Pendro" }));
    expect(screen.queryByTestId("attachment-options")).toBeNull();

    const calls = await sendAndSettle();
    expect(calls.at(-1)!.body).toMatchObject({ attachments: [{ document_id: "d-sow" }, { fill_id: "f-orphan" }] });
  });

  test("a chip's remove button drops it, and the row can be added again", async () => {
    seed();
    show();
    await loaded();
    fireEvent.click(dialog().getByRole("button", { name: "From Pendro" }));
    await listed();
    fireEvent.click(dialog().getByRole("button", { name: /^NDA$/ }));
    fireEvent.click(dialog().getByRole("button", { name: "Remove NDA" }));
    expect(attached()).toEqual([]);
    expect(rows().find(([name]) => name === "NDA")).toEqual(["NDA", false]);
  });

  test("a failed documents read reads as no documents, without a message", async () => {
    seed();
    backend.injectFault({ path: "/rest/v1/documents", status: 500, body: { message: "nope" } });
    show();
    await loaded();
    fireEvent.click(dialog().getByRole("button", { name: "From Pendro" }));
    expect(screen.getByText("No documents in Pendro yet — use “Attach file” to add one from your computer.")).toBeTruthy();
    expect(toasts()).toEqual([]);
  });

  test("a cancelled browser chooser adds nothing and shows nothing", async () => {
    vi.spyOn(HTMLInputElement.prototype, "click").mockImplementation(() => setTimeout(() => window.dispatchEvent(new Event("focus")), 0));
    show();
    await loaded();
    const attach = dialog().getByRole("button", { name: "Attach file" }) as HTMLButtonElement;
    fireEvent.click(attach);
    expect(attach.disabled).toBe(true);
    await eventually(() => !attach.disabled, "the pick to end");
    expect([attached(), toasts()]).toEqual([[], []]);
  });

  test("a file over 25 MB gets the error toast; a picked file is sent as name, type and data", async () => {
    const files = [new File([new Uint8Array(26_214_401)], "huge.zip"), new File(["hi"], "Notes.TXT")];
    vi.spyOn(HTMLInputElement.prototype, "click").mockImplementation(function (this: HTMLInputElement) {
      Object.defineProperty(this, "files", { value: [files.shift()] });
      this.dispatchEvent(new Event("change"));
    });
    show();
    await loaded();
    const attach = dialog().getByRole("button", { name: "Attach file" }) as HTMLButtonElement;
    await act(async () => fireEvent.click(attach));
    await eventually(() => toasts().length === 1, "the refusal");
    expect(toasts()).toEqual([["error", "Couldn't attach that file", "File is too large (25.0MB). Max: 25.0MB."]]);
    await act(async () => fireEvent.click(attach));
    await eventually(() => attached().length === 1, "the attached file");
    expect(attached()).toEqual(["Notes.TXT2B"]);
    const calls = await sendAndSettle();
    expect(calls.at(-1)!.body).toMatchObject({ attachments: [{ name: "Notes.TXT", mime_type: "text/plain", data: "aGk=" }] });
  });
});

/** For each path, every answer to a request for it, settled once the client has read its body. */
function bodiesRead(...paths: string[]): Promise<void>[][] {
  const read = paths.map((): Promise<void>[] => []);
  const realFetch = globalThis.fetch;
  vi.spyOn(globalThis, "fetch").mockImplementation(async (input, init) => {
    const response = await realFetch(input, init);
    const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
    const index = paths.indexOf(new URL(url).pathname);
    if (index >= 0) {
      const text = response.text.bind(response);
      let done!: () => void;
      read[index]!.push(new Promise<void>((resolve) => (done = resolve)));
      response.text = () => text().finally(done);
    }
    return response;
  });
  return read;
}

describe("stale loads", () => {
  test("reopened for another meeting while the first meeting's loads still answer, only the new meeting's state shows", async () => {
    backend.insertRows("documents", [
      { id: "d-a", owner_id: ivy.id, name: "Alpha brief", meeting_id: "m-a", storage_path: "p/a.pdf", created_at: "2026-03-01T10:00:00Z" },
      { id: "d-b", owner_id: ivy.id, name: "Beta brief", meeting_id: "m-b", storage_path: "p/b.pdf", created_at: "2026-03-01T09:00:00Z" },
    ]);
    connect();
    const [documentBodies, connectionBodies] = bodiesRead("/rest/v1/documents", `/rest/v1/${CONNECTIONS}`) as [Promise<void>[], Promise<void>[]];
    let releaseDocuments!: () => void;
    let releaseConnections!: () => void;
    backend.injectFault({ path: "/rest/v1/documents", until: new Promise<void>((r) => (releaseDocuments = r)), times: 1 });
    backend.injectFault({ path: `/rest/v1/${CONNECTIONS}`, until: new Promise<void>((r) => (releaseConnections = r)), times: 1 });
    const reads = () => [backend.requestsTo("/rest/v1/documents").length, backend.requestsTo(`/rest/v1/${CONNECTIONS}`).length];
    const [documentsBefore, connectionsBefore] = reads();
    const view = show({ meetingId: "m-a" });
    await eventually(() => reads().join() === `${documentsBefore! + 1},${connectionsBefore! + 1}`, "the first meeting's reads");

    // The account is connected meanwhile; the second opening sees it.
    connect(GOOGLE);
    view.rerender({ meetingId: "m-b" });
    await loaded();
    fireEvent.click(dialog().getByRole("button", { name: "From Pendro" }));
    await eventually(() => screen.queryByRole("button", { name: /Beta brief/ }) !== null, "the second meeting's options");

    // The first opening's answers arrive last: once the client has read them, one turn of the loop applies anything they would.
    releaseDocuments();
    releaseConnections();
    await Promise.all([documentBodies[0], connectionBodies[0]]);
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(
      within(screen.getByTestId("attachment-options"))
        .queryAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Beta briefthis meeting", "Alpha brief"]);
    expect(screen.queryByText("No email account connected")).toBeNull();
    expect(screen.getByTestId("sender").textContent).toBe("Sending from ivy@gmail.com (google)");
  });
});

describe("ComposeEmailHost", () => {
  test("shows the store's draft; Cancel and a send close it through setOpen, and the draft stays in the store", async () => {
    render(
      <MemoryRouter>
        <ComposeEmailHost />
      </MemoryRouter>,
    );
    expect(screen.queryByTestId("compose-email")).toBeNull();
    act(() =>
      useComposeStore.getState().openDraft({ to: ["ann@acme.com", "bo@acme.com"], subject: "Recap", body: "Hi", source: "Weekly sync", meetingId: "m-1" }),
    );
    // The dialog's chunk loads when it is first opened.
    await screen.findByTestId("compose-email");
    expect(chips()).toEqual(["ann@acme.com", "bo@acme.com"]);
    expect(screen.getByText("Weekly sync")).toBeTruthy();
    await loaded();
    fireEvent.click(dialog().getByRole("button", { name: "Cancel" }));
    expect(useComposeStore.getState()).toMatchObject({ open: false, to: "ann@acme.com, bo@acme.com", meetingId: "m-1" });
    await eventually(() => screen.queryByTestId("compose-email") === null, "the dialog to close");

    act(() => useComposeStore.getState().setOpen(true));
    await loaded();
    const calls = await sendAndSettle();
    expect(calls.at(-1)!.body).toMatchObject({ to: ["ann@acme.com", "bo@acme.com"], meeting_id: "m-1" });
    expect(useComposeStore.getState().open).toBe(false);
  });

  test("a draft that names copies opens with the Cc field shown and sends them", async () => {
    render(
      <MemoryRouter>
        <ComposeEmailHost />
      </MemoryRouter>,
    );
    act(() => useComposeStore.getState().openDraft({ to: ["ann@acme.com"], cc: ["cy@acme.com", "dee@acme.com"], subject: "Recap", body: "Hi" }));
    expect(chips()).toEqual(["ann@acme.com", "cy@acme.com", "dee@acme.com"]);
    expect(dialog().getByLabelText("Cc")).toBeTruthy();
    await loaded();
    const calls = await sendAndSettle();
    expect(calls.at(-1)!.body).toMatchObject({ to: "ann@acme.com", cc: ["cy@acme.com", "dee@acme.com"] });
  });
});
