// The insights list against the fake backend: cards, mark done and dismiss,
// refresh. The first visit's synthesis is a browser flow (e2e/browser/knowledge.test.ts).
import { beforeEach, describe, expect, test } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { functionError, scriptSynthesis } from "../../tools/fake-backend";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useToastStore } = await import("../core/toast/store");
const { InsightsList } = await import("./InsightsPage");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });

const toasts = () => useToastStore.getState().toasts.map((t) => t.title);
const synthesisCalls = () => backend.requestsTo("/functions/v1/brain-synthesize").length;
const cards = () => screen.queryAllByTestId("insight-card").map((c) => c.getAttribute("data-insight"));
const insights = (userId: string, rows: Record<string, unknown>[]) =>
  backend.insertRows(
    "brain_insights",
    rows.map((r) => ({ user_id: userId, title: String(r.id), ...r })),
  );
const ownFunctions = new Map(backend.functions);

beforeEach(() => {
  cleanup();
  for (const table of ["brain_insights", "brain_entities", "accounts"]) backend.deleteRows(table, () => true);
  for (const [name, run] of ownFunctions) backend.functions.set(name, run);
  backend.clearFaults();
  backend.requests.length = 0;
  useToastStore.setState({ toasts: [] });
});

async function open(): Promise<ReturnType<typeof renderRoute>> {
  const route = renderRoute(<InsightsList />, "/insights");
  await waitFor(() => expect(screen.queryByLabelText("Loading")).toBeNull(), { timeout: 4000 });
  return route;
}

describe("InsightCard", () => {
  test("subjects, company links, source buttons and text that stays text; another user's insight never shows", async () => {
    backend.insertRows("accounts", [
      { id: "acc1", owner_id: ada.id, name: "ACME, Inc." },
      { id: "acc2", owner_id: ada.id, name: "Globex" },
    ]);
    backend.insertRows("brain_entities", [
      { user_id: ada.id, id: "p1", canonical_name: "Acme Inc", kind: "person" },
      { user_id: ada.id, id: "c1", canonical_name: "Acme Inc", kind: "company" },
      { user_id: bob.id, id: "b1", canonical_name: "Globex", kind: "company" },
    ]);
    insights(ada.id, [
      {
        id: "i1",
        subject: "account",
        account_id: "acc1",
        kind: "risk",
        evidence: [
          { type: "meeting", id: "m1" },
          { type: "meeting", id: "m2" },
          { type: "meeting", id: "m3" },
        ],
      },
      {
        id: "i2",
        subject: "account",
        account_id: "acc2",
        kind: "risk",
        evidence: [
          { type: "meeting", id: "a/b" },
          { type: "email", id: "e1" },
          { type: "meeting", id: "" },
        ],
      },
      { id: "i3", subject: "account", account_id: null, kind: "risk", evidence: [{ type: "email", id: "e1" }] },
      { id: "i4", subject: "personal", kind: "risk", title: "<b>Bold</b>", body: "First line\nSecond line" },
    ]);
    insights(bob.id, [{ id: "bob-insight", kind: "risk" }]);
    const route = await open();
    expect(cards().sort()).toEqual(["i1", "i2", "i3", "i4"]);
    const card = (id: string) => within(document.querySelector(`[data-insight="${id}"]`) as HTMLElement);

    expect(card("i1").getByRole("button", { name: "ACME, Inc." }).title).toBe("Open ACME, Inc.");
    expect(
      card("i1")
        .getAllByTitle("Open the source meeting")
        .map((b) => b.textContent),
    ).toEqual(["Source 1", "Source 2", "Source 3"]);
    // Globex matches only another user's company: plain text.
    expect(card("i2").queryByRole("button", { name: "Globex" })).toBeNull();
    expect(card("i2").getByText("Globex")).toBeTruthy();
    expect(
      card("i2")
        .getAllByTitle("Open the source meeting")
        .map((b) => b.textContent),
    ).toEqual(["Source"]);
    expect(card("i3").getByText("Account")).toBeTruthy();
    expect(card("i3").queryAllByTitle("Open the source meeting")).toHaveLength(0);
    expect(card("i4").getByText("You")).toBeTruthy();
    expect(card("i4").getByText("<b>Bold</b>").tagName).toBe("H4");
    const body = card("i4").getByText(/First line/);
    expect(body.textContent).toBe("First line\nSecond line");
    expect(body.className).toContain("whitespace-pre-line");

    act(() => card("i2").getByText("Source").click());
    expect(route.at()).toBe("/meeting/a%2Fb");
    expect(route.router.state.location.pathname.split("/")).toHaveLength(3);
  });

  test("each section's number equals its cards; the recent view is newest first and renders an unknown kind", async () => {
    insights(ada.id, [
      { id: "r1", kind: "risk", severity: "medium", created_at: "2026-12-10T00:00:00Z" },
      { id: "a1", kind: "anomaly", severity: "high", created_at: "2026-11-10T00:00:00Z" },
      { id: "f1", kind: "follow_up", created_at: "2026-12-12T00:00:00Z" },
      { id: "x1", kind: "weather", created_at: "2026-12-14T00:00:00Z" },
    ]);
    await open();
    const sections = [...document.querySelectorAll("section")].map((s) => [
      s.querySelector("h3")!.textContent,
      within(s).getByTestId("section-count").textContent,
      within(s).getAllByTestId("insight-card").length,
    ]);
    expect(sections).toEqual([
      ["Needs attention2", "2", 2],
      ["Follow-ups1", "1", 1],
    ]);
    expect(cards()).toEqual(["a1", "r1", "f1"]);
    fireEvent.click(screen.getByRole("button", { name: "Recent" }));
    expect(cards()).toEqual(["x1", "f1", "r1", "a1"]);
    expect(within(document.querySelector('[data-insight="x1"]') as HTMLElement).getByText("weather")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Accounts" }));
    expect(screen.getByText("No insights yet")).toBeTruthy();
  });
});

describe("mark done and dismiss", () => {
  test("Marked done after the write; a dismissal toasts nothing; both are stored", async () => {
    insights(ada.id, [
      { id: "i1", kind: "risk" },
      { id: "i2", kind: "risk" },
    ]);
    await open();
    fireEvent.click(within(document.querySelector('[data-insight="i1"]') as HTMLElement).getByTitle("Mark done"));
    expect(cards()).toEqual(["i2"]);
    await waitFor(() => expect(toasts()).toEqual(["Marked done"]));
    fireEvent.click(within(document.querySelector('[data-insight="i2"]') as HTMLElement).getByTitle("Dismiss"));
    await eventually(() => backend.rows("brain_insights").find((r) => r.id === "i2")?.status === "dismissed", "the dismissal");
    expect(backend.rows("brain_insights").find((r) => r.id === "i1")?.status).toBe("acted");
    expect(cards()).toEqual([]);
    expect(toasts()).toEqual(["Marked done"]);
  });

  test("a failed dismiss brings back only its own card, at its place, while a card dismissed meanwhile stays away", async () => {
    insights(ada.id, [
      { id: "i1", kind: "risk", severity: "high" },
      { id: "i2", kind: "risk", severity: "medium" },
      { id: "i3", kind: "risk", severity: "low" },
    ]);
    await open();
    let release!: () => void;
    backend.injectFault({
      method: "PATCH",
      path: "/rest/v1/brain_insights",
      status: 500,
      body: { message: "down" },
      until: new Promise<void>((r) => (release = r)),
      times: 1,
    });
    const dismiss = (id: string) => fireEvent.click(within(document.querySelector(`[data-insight="${id}"]`) as HTMLElement).getByTitle("Dismiss"));
    dismiss("i2");
    await eventually(() => backend.requestsTo("/rest/v1/brain_insights").filter((r) => r.method === "PATCH").length === 1, "the held write");
    dismiss("i3");
    await eventually(() => backend.rows("brain_insights").find((r) => r.id === "i3")?.status === "dismissed", "the second dismissal");
    expect(cards()).toEqual(["i1"]);
    release();
    await waitFor(() => expect(toasts()).toEqual(["Couldn't update insight"]));
    expect(cards()).toEqual(["i1", "i2"]);
  });
});

describe("refresh", () => {
  const press = () => fireEvent.click(screen.getByTitle("Check for new insights"));

  test.each<[string, Parameters<typeof scriptSynthesis>[1], string[], number]>([
    ["skipped", { skipped: true }, ["You're all caught up"], 1],
    ["one created", { insights: [{ kind: "risk", title: "New one" }] }, ["1 new insight"], 2],
    ["three created", { insights: [1, 2, 3].map((n) => ({ kind: "digest", title: `New ${n}` })) }, ["3 new insights"], 4],
    ["none created, not skipped", { insights: [] }, [], 1],
  ])("%s", async (_, answer, expected, shown) => {
    insights(ada.id, [{ id: "old", kind: "risk" }]);
    await open();
    scriptSynthesis(backend, answer);
    const before = synthesisCalls();
    press();
    await waitFor(() => expect(screen.getByTitle("Check for new insights")).toHaveProperty("disabled", false));
    expect(synthesisCalls()).toBe(before + 1);
    expect(toasts()).toEqual(expected);
    expect(cards()).toHaveLength(shown);
  });

  test("two quick presses start one synthesis; a failure shows its message and keeps the list", async () => {
    insights(ada.id, [{ id: "old", kind: "risk" }]);
    await open();
    let release!: () => void;
    backend.injectFault({ path: "/functions/v1/brain-synthesize", until: new Promise<void>((r) => (release = r)), times: 1 });
    backend.functions.set("brain-synthesize", () => functionError(500, "synthesis_failed", "Synthesis failed"));
    const loadsBefore = backend.requestsTo("/rest/v1/brain_insights").length;
    press();
    press();
    await eventually(() => synthesisCalls() === 1, "the synthesis");
    release();
    await waitFor(() => expect(toasts()).toEqual(["Synthesis failed"]));
    expect(synthesisCalls()).toBe(1);
    expect(backend.requestsTo("/rest/v1/brain_insights").length).toBe(loadsBefore);
    expect(cards()).toEqual(["old"]);
  });
});
