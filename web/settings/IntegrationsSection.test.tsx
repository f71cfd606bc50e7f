// The integrations settings and the e-mail brain card against the fake
// backend, with a scripted shell whose browser answers the consent page.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, configure, fireEvent, render, screen, within } from "@testing-library/react";
import { json } from "../../tools/fake-backend/http";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import type { TestShell } from "../testing/fake-shell";

const { backend } = await installFakeBackend();
configure({ asyncUtilTimeout: 10_000 });
const soon = (check: () => boolean, what: string) => eventually(check, what, 1000);

const { supabase } = await import("../core/backend/client");
const { useAuthStore } = await import("../core/auth/store");
const { useToastStore } = await import("../core/toast/store");
const { enterFakeShell } = await import("../testing/fake-shell");
const { useCapabilitiesStore } = await import("../shared/integrations/capabilities");
const { CALLBACK_WAIT_MS } = await import("../shared/integrations/integration-sign-in");
const { EmailBrainConsentDialog } = await import("../shared/integrations/EmailBrainConsentDialog");
const { enableEmailBrain } = await import("../shared/integrations/email-brain");
const { consentReturn, scriptBackfill, scriptEmailIngest, scriptIntegrationSync, scriptOAuthAccount } = await import("../../tools/fake-backend/fixtures");
const { IntegrationsSection } = await import("./IntegrationsSection");
const { EmailBrainCard } = await import("./EmailBrainCard");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
backend.insertRows("profiles", [{ id: ada.id, email: ada.email, subscription_tier: "pro" }]);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });
await useAuthStore.getState().init();

const CALENDARS = "external_calendar_connections_public";
const CONNECTIONS = "integration_connections_public";
const PREFS = "email_ingest_prefs";
const original = new Map(backend.functions);
const calls = (name: string) => backend.requestsTo(`/functions/v1/${name}`).length;
const toasts = () => useToastStore.getState().toasts.map((t) => [t.variant, t.title, t.description]);
const button = (name: string | RegExp, root: HTMLElement = document.body) => within(root).getByRole("button", { name }) as HTMLButtonElement;
const press = (name: string | RegExp, root?: HTMLElement) => act(async () => void fireEvent.click(button(name, root)));
const row = (id: string) => document.querySelector(`[data-row=${id}]`) as HTMLElement;
const cardOf = (id: string) => screen.getByTestId(`${id}-card`);

let shell: TestShell | null = null;
type Consent = (back: { provider: string; state: string; code: string }) => Record<string, unknown> | null;
const approve: Consent = (back) => ({ ...back, error: null });

function desktop(consent: Consent = approve) {
  shell = enterFakeShell("main").oauth((url) => {
    const back = consentReturn(backend, url);
    return back && consent(back);
  });
}

async function tier(value: string) {
  backend.updateRows("profiles", (r) => r.id === ada.id, { subscription_tier: value });
  await useAuthStore.getState().refreshProfile();
}

beforeEach(async () => {
  for (const table of [CALENDARS, CONNECTIONS, PREFS]) backend.tables.set(table, []);
  for (const [name, fn] of original) backend.functions.set(name, fn);
  scriptIntegrationSync(backend, null);
  scriptEmailIngest(backend, {});
  scriptBackfill(backend, []);
  await tier("pro");
  useCapabilitiesStore.getState().reset();
});
afterEach(() => {
  cleanup();
  shell?.leave();
  shell = null;
  vi.useRealTimers();
  useToastStore.setState({ toasts: [] });
});

async function section() {
  render(<IntegrationsSection />);
  await soon(() => useCapabilitiesStore.getState().loaded && screen.queryByText("Loading email sync…") === null, "the section loaded");
}

async function openRow(id: string) {
  fireEvent.click(row(id));
  await soon(() => !cardOf(id).textContent?.includes("Checking…"), `the ${id} card read its status`);
}

describe("the provider rows and cards", () => {
  test("a Google connect: toast, row badge and card at once, the calendar synced, the brain offered for a read grant", async () => {
    scriptOAuthAccount(backend, "google", {
      email: "ada@gmail.example",
      scopes: ["https://www.googleapis.com/auth/gmail.send", "https://www.googleapis.com/auth/gmail.readonly"],
    });
    desktop();
    await section();
    expect(row("google").textContent).toContain("Connect");
    await openRow("google");
    const syncs = calls("calendar-sync");
    await press("Connect Google");
    await soon(() => screen.queryByText("Build your brain from Gmail?") !== null, "the consent dialog");
    expect(toasts()[0]).toEqual(["success", "Google connected", "Signed in as ada@gmail.example."]);
    expect(within(row("google")).getByTestId("connected-badge")).toBeTruthy();
    expect(cardOf("google").textContent).toContain("ada@gmail.example");
    expect(within(cardOf("google")).getByText("Gmail send")).toBeTruthy();
    expect(within(cardOf("google")).queryByText("Calendar events")).toBeNull();
    await soon(() => calls("calendar-sync") > syncs, "the calendar sync");
    await press("Not now");
    // Disconnecting takes the badge away at once too.
    await press("Disconnect", cardOf("google"));
    await soon(() => within(cardOf("google")).queryByRole("button", { name: "Connect Google" }) !== null, "disconnected");
    expect(toasts().at(-1)).toEqual(["success", "Google disconnected", "We've forgotten the token and asked Google to revoke it."]);
    expect(within(row("google")).queryByTestId("connected-badge")).toBeNull();
  }, 20_000);

  test("a Google connection without an address shows Connected and can be disconnected", async () => {
    backend.insertRows(CALENDARS, [{ user_id: ada.id, provider: "google", external_email: null, scopes: ["https://www.googleapis.com/auth/calendar.events"] }]);
    await section();
    await openRow("google");
    expect(cardOf("google").textContent).toContain("Connected");
    expect(within(cardOf("google")).getByText("Calendar events")).toBeTruthy();
    expect(cardOf("google").textContent).toContain("Gmail send wasn't granted.");
    await press("Disconnect", cardOf("google"));
    await soon(() => toasts().length > 0, "the toast");
    expect(toasts()).toEqual([["success", "Google disconnected", "We've forgotten the token and asked Google to revoke it."]]);
    expect(backend.rows(CALENDARS)).toEqual([]);
  });

  test("Outlook's badges need the whole scope name; its connect passes the PKCE check", async () => {
    scriptOAuthAccount(backend, "outlook", { email: "ada@outlook.example", scopes: ["Mail.SendShared", "Calendars.ReadWrite"] });
    desktop();
    await section();
    await openRow("outlook");
    await press("Connect Outlook");
    await soon(() => toasts().length > 0, "a toast");
    expect(toasts()[0]).toEqual(["success", "Outlook connected", "Signed in as ada@outlook.example."]);
    await soon(() => cardOf("outlook").textContent?.includes("ada@outlook.example") === true, "connected");
    expect(within(cardOf("outlook")).queryByText("Mail.Send")).toBeNull();
    expect(within(cardOf("outlook")).getByText("Calendars.ReadWrite")).toBeTruthy();
    expect(cardOf("outlook").textContent).toContain("Mail.Send wasn't granted.");
    expect(screen.queryByText("Build your brain from Outlook?")).toBeNull();
  }, 15_000);

  test.each([
    [
      "a cancel in the browser",
      (back: { provider: string; state: string }) => ({ ...back, code: null, error: "access_denied" }),
      ["info", "Sign-in cancelled", "Try again when you're ready."],
    ],
    [
      "a provider error",
      (back: { provider: string; state: string }) => ({ ...back, code: null, error: "server_error" }),
      ["error", "Couldn't connect Outlook", "Microsoft returned an error: server_error"],
    ],
  ])("Outlook: %s", async (_, consent, toast) => {
    desktop(consent);
    await section();
    await openRow("outlook");
    await press("Connect Outlook");
    await soon(() => toasts().length > 0, "a toast");
    expect(toasts()).toEqual([toast]);
    await soon(() => screen.queryByRole("button", { name: "Connect Outlook" })?.hasAttribute("disabled") === false, "the card usable again");
  });

  test("no return within 5 minutes: the time-out toast", async () => {
    desktop(() => null);
    await section();
    await openRow("google");
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    fireEvent.click(button("Connect Google"));
    for (const since = Date.now(); (shell?.argsOf("plugin:shell|open").length ?? 0) === 0 && Date.now() - since < 5000;)
      await new Promise((r) => setImmediate(r));
    await act(() => vi.advanceTimersByTimeAsync(CALLBACK_WAIT_MS));
    vi.useRealTimers();
    await soon(() => toasts().length > 0, "a toast");
    expect(toasts()).toEqual([["warning", "Sign-in timed out", "The browser tab took too long. Try again — the loopback closed after 5 minutes."]]);
  });

  test.each<[string, Record<string, unknown> | null, string[][]]>([
    [
      "facts learned: the import toast",
      { results: [{ connector_id: "hubspot", facts: 12 }] },
      [["info", "Reading HubSpot into Pendro", "Learned 12 facts from your contacts, companies, and deals."]],
    ],
    ["no facts: no toast", { results: [{ connector_id: "hubspot", facts: 0 }] }, []],
  ])("HubSpot connect, %s", async (_, answer, after) => {
    scriptIntegrationSync(backend, answer);
    desktop();
    await section();
    await openRow("hubspot");
    const syncs = calls("integration-initial-sync");
    await press("Connect HubSpot");
    await soon(() => calls("integration-initial-sync") > syncs && button("Re-sync") !== null, "connected and importing");
    await new Promise((r) => setTimeout(r, 50));
    expect(toasts()).toEqual([["success", "HubSpot connected", "Connected to HubSpot test account."], ...after]);
    expect(within(row("hubspot")).getByTestId("connected-badge")).toBeTruthy();
  });

  test.each<[string, () => Response, string[]]>([
    ["skipped", () => json(200, { results: [{ connector_id: "hubspot", skipped: true, reason: "tier" }] }), ["info", "Nothing to re-sync", "Skipped (tier)."]],
    [
      "skipped without a reason",
      () => json(200, { results: [{ connector_id: "hubspot", skipped: true }] }),
      ["info", "Nothing to re-sync", "Skipped (unknown)."],
    ],
    [
      "counted",
      () => json(200, { results: [{ connector_id: "hubspot", companies: 2, contacts: 5, facts: 4 }] }),
      ["success", "HubSpot re-synced", "2 companies · 5 contacts · 0 deals · 4 facts learned."],
    ],
    [
      "no HubSpot entry",
      () => json(200, { results: [{ connector_id: "salesforce", facts: 3 }] }),
      ["success", "HubSpot re-synced", "0 companies · 0 contacts · 0 deals · 3 facts learned."],
    ],
    ["failed", () => json(500, { error: { message: "HubSpot is down" } }), ["error", "Couldn't re-sync HubSpot", "HubSpot is down"]],
  ])("HubSpot re-sync: %s", async (_, answer, toast) => {
    backend.insertRows(CONNECTIONS, [{ user_id: ada.id, connector_id: "hubspot", external_account_label: "Acme" }]);
    backend.functions.set("integration-initial-sync", answer);
    await section();
    await openRow("hubspot");
    expect(cardOf("hubspot").textContent).toContain("Acme");
    await press("Re-sync");
    await soon(() => toasts().length > 0, "a toast");
    expect(toasts()).toEqual([toast]);
    expect(JSON.parse(backend.requestsTo("/functions/v1/integration-initial-sync").at(-1)!.body)).toEqual({ connector_id: "hubspot", force: true });
  });

  test("only one row is open at a time; the coming-soon list and the strict-mode note", async () => {
    await section();
    await openRow("google");
    fireEvent.click(row("hubspot"));
    expect(screen.queryByTestId("google-card")).toBeNull();
    expect(screen.getByTestId("hubspot-card")).toBeTruthy();
    for (const name of ["Salesforce", "Slack", "DocuSign", "QuickBooks"]) expect(screen.getByText(name)).toBeTruthy();
    expect(screen.getByText("HubSpot · strict mode")).toBeTruthy();
  });
});

describe("the e-mail brain", () => {
  const readable = (provider: "google" | "outlook") => ({
    user_id: ada.id,
    provider,
    external_email: `ada@${provider}.example`,
    scopes: provider === "google" ? ["https://www.googleapis.com/auth/gmail.readonly"] : ["Mail.Read"],
  });
  const card = () => screen.getByTestId("email-brain-card");
  const line = (id: string) => screen.queryByTestId(`email-brain-${id}`)?.textContent ?? null;

  async function brainCard() {
    render(<EmailBrainCard />);
    await soon(() => screen.queryByText("Loading email sync…") === null, "the card loaded");
  }

  test("free: a disabled switch, the paid-plan line; the consent dialog warns, writes nothing and closes", async () => {
    await tier("free");
    backend.insertRows(CALENDARS, [readable("google")]);
    await brainCard();
    expect((within(card()).getByRole("switch") as HTMLButtonElement).disabled).toBe(true);
    expect(card().textContent).toContain("Email brain is available on paid plans.");
    const onOpenChange = vi.fn();
    render(<EmailBrainConsentDialog open onOpenChange={onOpenChange} providerLabel="Gmail" onConfirm={enableEmailBrain} />);
    await press("Build my brain");
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(toasts()).toEqual([["warning", "Email brain needs a paid plan", "Upgrade in Settings → Plan to read email into your brain."]]);
    expect(backend.rows(PREFS)).toEqual([]);
  });

  test("confirming the dialog turns the card's switch on without a reload and starts the first sync", async () => {
    backend.insertRows(CALENDARS, [readable("google")]);
    // Another user's choice never reaches this page.
    backend.insertRows(PREFS, [{ user_id: bob.id, enabled: true }]);
    scriptEmailIngest(backend, { gmail: 2 });
    await brainCard();
    expect(within(card()).getByRole("switch").getAttribute("aria-checked")).toBe("false");
    const onOpenChange = vi.fn();
    render(<EmailBrainConsentDialog open onOpenChange={onOpenChange} providerLabel="Gmail" onConfirm={enableEmailBrain} />);
    await press("Build my brain");
    await soon(() => onOpenChange.mock.calls.length > 0, "the dialog closed itself");
    expect(onOpenChange).toHaveBeenCalledWith(false);
    // The modal hides the rest from the accessibility tree while it stays open here.
    await soon(() => within(card()).getByRole("switch", { hidden: true }).getAttribute("aria-checked") === "true", "the switch on");
    await soon(() => toasts().length === 2, "the first sync's toast");
    expect(toasts()).toEqual([
      ["info", "Building your brain…", "Reading your inbox in the background — you can keep going."],
      ["success", "Brain updated", "Pulled 2 emails into your brain."],
    ]);
    expect(
      backend
        .rows(PREFS)
        .filter((r) => r.user_id === bob.id)
        .map((r) => r.enabled),
    ).toEqual([true]);
  });

  test.each([
    [0, "No new email to sync."],
    [1, "Synced 1 email into your brain."],
    [5, "Synced 5 emails into your brain."],
  ])("Sync now with %i mails", async (n, status) => {
    backend.insertRows(CALENDARS, [readable("google")]);
    backend.insertRows(PREFS, [{ user_id: ada.id, enabled: true }]);
    scriptEmailIngest(backend, { gmail: n });
    await brainCard();
    await press("Sync now");
    await soon(() => line("status") !== null, "the status");
    expect(line("status")).toBe(status);
    await soon(() => card().textContent?.includes("Last synced") === true, "the new sync date");
  });

  test("Sync now with both mailboxes lacking reading: the hint names both, the count still shows", async () => {
    backend.insertRows(CALENDARS, [readable("google"), { user_id: ada.id, provider: "outlook", external_email: "a@o.example", scopes: ["Mail.Send"] }]);
    backend.insertRows(PREFS, [{ user_id: ada.id, enabled: true }]);
    backend.functions.set("email-ingest", () =>
      json(200, {
        results: [
          { provider: "gmail", reason: "needs_reconsent" },
          { provider: "outlook", reason: "needs_reconsent" },
        ],
      }),
    );
    await brainCard();
    expect(card().textContent).toContain("Outlook is connected but hasn't granted read access.");
    await press("Sync now");
    await soon(() => line("status") !== null, "the status");
    expect(line("hint")).toBe("Reconnect Gmail and Outlook to grant Pendro read access, then sync again.");
    expect(line("status")).toBe("No new email to sync.");
  });

  test.each<[string, Record<string, unknown>[][], number, string]>([
    [
      "one empty scan ends it",
      [[{ provider: "gmail", backfillComplete: false, kept: 0, scanned: 0 }]],
      1,
      "Done — your full mailbox is in your brain (0 imported).",
    ],
    [
      "a complete batch ends it",
      [[{ provider: "gmail", backfillComplete: false, kept: 4, scanned: 9 }], [{ provider: "gmail", backfillComplete: true, kept: 2, scanned: 2 }]],
      2,
      "Done — your full mailbox is in your brain (6 imported).",
    ],
    [
      "eight calls without the end",
      Array.from({ length: 10 }, () => [{ provider: "gmail", backfillComplete: false, kept: 3, scanned: 10 }]),
      8,
      `Imported 24 older emails. Click "Import full history" again to keep going.`,
    ],
  ])("Import full history: %s", async (_, batches, made, progress) => {
    backend.insertRows(CALENDARS, [readable("google")]);
    backend.insertRows(PREFS, [{ user_id: ada.id, enabled: true }]);
    scriptBackfill(backend, batches);
    const before = calls("email-backfill-sweep");
    await brainCard();
    await press("Import full history");
    await soon(() => !button(/Import/).disabled && line("progress")?.startsWith("Importing") === false, "the import ended");
    expect(line("progress")).toBe(progress);
    expect(calls("email-backfill-sweep") - before).toBe(made);
  });

  test("a failed reconnect becomes the status; a cancelled one stays quiet", async () => {
    backend.insertRows(CALENDARS, [{ user_id: ada.id, provider: "outlook", external_email: "a@o.example", scopes: ["Mail.Send"] }]);
    await brainCard();
    await press("Reconnect Outlook");
    await soon(() => line("status") !== null, "the status");
    expect(line("status")).toBe("Connecting accounts requires the desktop app — not available in the browser preview.");
    cleanup();
    desktop((back) => ({ ...back, code: null, error: "access_denied" }));
    await brainCard();
    await press("Reconnect Outlook");
    await soon(() => !button("Reconnect Outlook").disabled, "the reconnect ended");
    expect(line("status")).toBeNull();
  });
});
