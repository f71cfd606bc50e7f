// Credits against the fake backend: the figures and their failures, pushed
// changes, the 50 kept, no entry twice, and sign-out.
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { cleanup, fireEvent, render, screen, configure } from "@testing-library/react";
import { eventually, installFakeBackend } from "../testing/fake-backend";

const { backend } = await installFakeBackend();

// Room for a loaded machine: the waits end as soon as their check holds.
configure({ asyncUtilTimeout: 10_000 });
const soon = (check: () => boolean, what: string) => eventually(check, what, 1000);
const { supabase } = await import("../core/backend/client");
const { useCreditsStore } = await import("../shared/plans/credits-store");
const { CreditsSection, formatCents, ledgerKindLabel, ledgerSourceLabel } = await import("./CreditsSection");
const { clearUserStores } = await import("../core/auth/user-stores");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });

const entry = (id: string, user_id = ada.id, amount_cents = -10, created_at = "2026-12-01T10:00:00Z") => ({
  id,
  user_id,
  amount_cents,
  created_at,
  kind: "charge",
  feature: "meeting.summarize",
});
const held = () => useCreditsStore.getState().recent.map((e) => e.id);
const channels = () => supabase.getChannels().map((c) => c.topic);
// Joined means the backend has answered the join: a channel is listed before that, and a push sent then is lost.
const joined = (topic: string) => supabase.getChannels().some((c) => c.topic === topic && c.state === "joined");

beforeEach(() => {
  useCreditsStore.getState().clear();
  for (const table of ["account_balances", "ledger_entries"]) backend.tables.set(table, []);
  backend.clearFaults();
});
afterEach(() => cleanup());

describe("formatting", () => {
  test.each([
    [0, "$0.00"],
    [1, "$0.01"],
    [0.5, "$0.0050"],
    [0.25, "$0.0025"],
    [5, "$0.05"],
    [100, "$1.00"],
    [123456, "$1234.56"],
    [-150, "$-1.50"],
    [Number.NaN, "$0.00"],
  ])("formatCents(%s) is %s", (cents, text) => expect(formatCents(cents)).toBe(text));

  test.each([
    [null, "Account credit"],
    ["meeting.transcribe", "Meeting transcription"],
    ["meeting.transcribe.live", "Meeting transcription"],
    ["meeting.research.deep", "Research"],
    ["meeting.embed.backfill", "Search indexing"],
    ["history.ask", "Ask Pendro"],
    ["integration.initial_sync", "Integration sync"],
    ["a.b.c", "a · b · c"],
    ["toString", "toString"],
  ])("ledgerSourceLabel(%s) is %s", (feature, label) => expect(ledgerSourceLabel(feature)).toBe(label));

  test.each([
    ["charge", "Charge"],
    ["topup", "Top up"],
    ["grant", "Free credit"],
    ["refund", "Refund"],
    ["adjust", "Adjustment"],
    ["bonus", "bonus"],
  ])("ledgerKindLabel(%s) is %s", (kind, label) => expect(ledgerKindLabel(kind)).toBe(label));
});

describe("the credits tab", () => {
  test.each([
    [99, true],
    [100, false],
  ])("a balance of %s cents warns low: %s", async (cents, low) => {
    backend.insertRows("account_balances", [{ user_id: ada.id, balance_cents: cents }]);
    render(<CreditsSection />);
    await screen.findByText(formatCents(cents));
    expect(screen.queryByText("Running low — top up before your next recording.") !== null).toBe(low);
  });

  test("no row reads $0.00 with the warning; another user's rows never show", async () => {
    backend.insertRows("account_balances", [{ user_id: bob.id, balance_cents: 9000 }]);
    backend.insertRows("ledger_entries", [entry("bob-1", bob.id)]);
    render(<CreditsSection />);
    await screen.findByText("No activity yet. Record a meeting to see your first charge.");
    expect(screen.getByTestId("credit-balance").textContent).toBe("$0.00");
    expect(screen.getByText("Running low — top up before your next recording.")).toBeTruthy();
    expect(screen.queryByText("$90.00")).toBeNull();
  });

  test("a failed balance read shows its error and Retry, not $0.00", async () => {
    backend.injectFault({ path: "/rest/v1/account_balances", status: 500, body: { message: "balance service down" } });
    render(<CreditsSection />);
    await screen.findByText("balance service down");
    expect(screen.queryByTestId("credit-balance")).toBeNull();
    expect(screen.queryByText("Running low — top up before your next recording.")).toBeNull();
    backend.clearFaults();
    backend.insertRows("account_balances", [{ user_id: ada.id, balance_cents: 500 }]);
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect((await screen.findByTestId("credit-balance")).textContent).toBe("$5.00");
  });

  test("pushed balance changes and entries show at once; a debit of 0 reads −$0.00", async () => {
    backend.insertRows("account_balances", [{ user_id: ada.id, balance_cents: 500 }]);
    render(<CreditsSection />);
    await screen.findByText("$5.00");
    await soon(() => joined(`realtime:credits:${ada.id}`), "the channel");
    backend.updateRows("account_balances", (r) => r.user_id === ada.id, { balance_cents: 420 });
    await screen.findByText("$4.20");
    backend.insertRows("ledger_entries", [entry("e-zero", ada.id, 0)]);
    expect(await screen.findByText("−$0.00")).toBeTruthy();
    backend.deleteRows("account_balances", (r) => r.user_id === ada.id);
    await soon(() => screen.getByTestId("credit-balance").textContent === "$0.00", "the deleted row");
  });
});

describe("the store", () => {
  test("a pushed entry goes on top, 50 are kept, and an entry is held once", async () => {
    backend.insertRows(
      "ledger_entries",
      Array.from({ length: 50 }, (_, i) => entry(`old-${i}`, ada.id, -1, new Date(Date.UTC(2026, 0, 1, 0, i)).toISOString())),
    );
    const store = useCreditsStore.getState();
    await store.load();
    expect(held()).toHaveLength(50);
    const end = store.subscribe();
    await soon(() => joined(`realtime:credits:${ada.id}`), "the channel");
    const [fresh] = backend.insertRows("ledger_entries", [entry("fresh", ada.id, -1, "2026-12-01T00:00:00Z")]);
    await soon(() => held()[0] === "fresh", "the pushed entry");
    expect(held()).toHaveLength(50);
    expect(held()).not.toContain("old-0");
    // The same entry pushed again (a redelivery), then another: once that one is held, the repeat was seen.
    backend.tables.set(
      "ledger_entries",
      backend.rows("ledger_entries").filter((r) => r.id !== fresh!.id),
    );
    backend.insertRows("ledger_entries", [fresh!, entry("after", ada.id, -1, "2026-12-02T00:00:00Z")]);
    await soon(() => held()[0] === "after", "the entry after the repeat");
    expect(held().filter((id) => id === fresh!.id)).toHaveLength(1);
    await store.load();
    expect(held().filter((id) => id === fresh!.id)).toHaveLength(1);
    end();
  });

  test("an entry pushed during a load whose answer already holds it is held once", async () => {
    const store = useCreditsStore.getState();
    const end = store.subscribe();
    await soon(() => joined(`realtime:credits:${ada.id}`), "the channel");
    let release!: () => void;
    backend.injectFault({ path: "/rest/v1/ledger_entries", until: new Promise<void>((r) => (release = r)), times: 1 });
    // Stored before the read, pushed after it: the row goes in silently, and its push comes while the answer is on its way.
    const early = entry("early");
    backend.tables.set("ledger_entries", [early]);
    const reads = backend.requestsTo("/rest/v1/ledger_entries").length;
    const load = store.load();
    await soon(() => backend.requestsTo("/rest/v1/ledger_entries").length > reads, "the read");
    backend.tables.set("ledger_entries", []);
    backend.insertRows("ledger_entries", [early]);
    await soon(() => held().includes("early"), "the push");
    release();
    await load;
    expect(held()).toEqual(["early"]);
    end();
  });

  test("a push during a load is applied to its answer", async () => {
    const store = useCreditsStore.getState();
    const end = store.subscribe();
    await soon(() => joined(`realtime:credits:${ada.id}`), "the channel");
    let release!: () => void;
    // The read is answered on arrival, before the push, and delivered after it.
    backend.injectFault({ path: "/rest/v1/ledger_entries", until: new Promise<void>((r) => (release = r)), times: 1 });
    const load = store.load();
    await soon(() => backend.requestsTo("/rest/v1/ledger_entries").length > 0, "the read");
    backend.insertRows("ledger_entries", [entry("pushed")]);
    await soon(() => held().includes("pushed"), "the push");
    release();
    await load;
    expect(held().filter((id) => id === "pushed")).toHaveLength(1);
    end();
  });

  test("sign-out empties the store and closes its channel", async () => {
    backend.insertRows("account_balances", [{ user_id: ada.id, balance_cents: 700 }]);
    const store = useCreditsStore.getState();
    await store.load();
    store.subscribe();
    await soon(() => joined(`realtime:credits:${ada.id}`), "the channel");
    clearUserStores();
    expect(useCreditsStore.getState().balance).toBeNull();
    await soon(
      () => !channels().includes(`realtime:credits:${ada.id}`) && !backend.realtimeTopics().includes(`realtime:credits:${ada.id}`),
      "the channel closed",
    );
  });
});
