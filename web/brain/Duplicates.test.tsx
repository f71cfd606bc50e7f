// The duplicate review under the people list's banner, against the fake
// backend's merge and suppression procedures.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { cleanup, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";

const { backend } = await installFakeBackend();
// Pages that load the whole brain from the fake: room for a loaded machine, never a hang.
configure({ asyncUtilTimeout: 5_000 });
vi.setConfig({ testTimeout: 20_000 });
const { supabase } = await import("../core/backend/client");
const { useToastStore } = await import("../core/toast/store");
const { useBrainVersionStore } = await import("./version-store");
const { RelationshipsPage } = await import("./RelationshipsPage");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });

const ownProcedures = new Map(backend.procedures);
const people = (rows: Record<string, unknown>[]) =>
  backend.insertRows(
    "brain_entities",
    rows.map((r) => ({ user_id: ada.id, kind: "person", ...r })),
  );
const toasts = () => useToastStore.getState().toasts.map((t) => [t.variant, t.title, t.description ?? null]);
const rpcBodies = (name: string) => backend.requestsTo(`/rest/v1/rpc/${name}`).map((r) => JSON.parse(r.body) as Record<string, unknown>);
const loaded = () => waitFor(() => expect(screen.queryByLabelText("Loading")).toBeNull());
const cards = () => screen.queryAllByTestId("duplicate-cluster");
const entryOf = (card: HTMLElement, name: string) => within(card).getByText(name).closest("li") as HTMLElement;

async function openReview(): Promise<void> {
  renderRoute(<RelationshipsPage />, "/relationships", "/relationships");
  await loaded();
  // The banner follows the rows: clustering runs once they are drawn.
  fireEvent.click(await screen.findByRole("button", { name: /possible duplicates? — review & merge/ }));
}

beforeEach(() => {
  for (const table of ["brain_entities", "brain_facts", "brain_entity_mentions", "brain_duplicate_suppressions", "meetings"]) backend.tables.set(table, []);
  for (const [name, run] of ownProcedures) backend.procedures.set(name, run);
  backend.clearFaults();
  backend.requests.length = 0;
  useToastStore.setState({ toasts: [] });
});
afterEach(cleanup);

describe("the panel", () => {
  test.each([
    [1, "Possible duplicates"],
    [3, "Possible duplicates · 3 groups"],
  ])("%i cluster(s): %s", async (n, header) => {
    people(["Jane", "Jane Doe", "Philip Jones", "Phillip Jones", "Acme", "Acme Group"].slice(0, n * 2).map((canonical_name) => ({ canonical_name })));
    await openReview();
    // A section of the page under its h1: the next level down, none skipped.
    expect(screen.getByRole("heading", { name: header, level: 2 })).toBeTruthy();
    expect(cards()).toHaveLength(n);
  });
});

describe("a cluster's card", () => {
  test("opens with the first kept and the second ticked; the survivor can change; no candidate disables Merge", async () => {
    people([
      { id: "j1", canonical_name: "Jane Doe", mention_count: 5 },
      { id: "j2", canonical_name: "Jane", mention_count: 1 },
    ]);
    await openReview();
    const [card] = cards();
    expect(within(card!).getByText("Possibly the same person")).toBeTruthy();
    expect(within(entryOf(card!, "Jane Doe")).getByRole("radio")).toHaveProperty("checked", true);
    expect(within(entryOf(card!, "Jane Doe")).getByText("keep")).toBeTruthy();
    expect(within(entryOf(card!, "Jane")).getByRole("checkbox", { name: "merge in" })).toHaveProperty("checked", true);
    expect(within(card!).getByRole("button", { name: "Merge 1 into Jane Doe" })).toHaveProperty("disabled", false);

    fireEvent.click(within(entryOf(card!, "Jane")).getByRole("radio"));
    expect(within(entryOf(card!, "Jane Doe")).getByRole("checkbox", { name: "merge in" })).toHaveProperty("checked", true);
    const merge = within(card!).getByRole("button", { name: "Merge 1 into Jane" });
    fireEvent.click(within(entryOf(card!, "Jane Doe")).getByRole("checkbox", { name: "merge in" }));
    expect(within(card!).getByRole("button", { name: "Merge 0 into Jane" })).toBe(merge);
    expect(merge).toHaveProperty("disabled", true);
    expect(within(card!).getByRole("button", { name: "Not duplicates" })).toHaveProperty("disabled", false);
  });

  test('a candidate group of two sends two merges and "Merged 1 entry into {name}", then the list reloads', async () => {
    people([
      { id: "keep", canonical_name: "Jane Doe", mention_count: 9 },
      { id: "v1", canonical_name: "Jane", mention_count: 2 },
      { id: "v2", canonical_name: "JANE", mention_count: 1 },
    ]);
    await openReview();
    const version = useBrainVersionStore.getState().version;
    fireEvent.click(within(cards()[0]!).getByRole("button", { name: "Merge 1 into Jane Doe" }));
    await waitFor(() => expect(toasts()).toContainEqual(["success", "Merged 1 entry into Jane Doe", null]));
    expect(rpcBodies("merge_entities")).toEqual([
      { p_survivor: "keep", p_duplicate: "v1" },
      { p_survivor: "keep", p_duplicate: "v2" },
    ]);
    expect(useBrainVersionStore.getState().version).toBe(version + 1);
    await loaded();
    // The reload is a read of its own: the list may still show the merged rows for a moment.
    await waitFor(() => expect(screen.queryAllByTestId("entity-name").map((n) => n.textContent)).toEqual(["Jane Doe"]));
  });

  test('a failure on the second of three: "Couldn\'t merge", no third call, a reload', async () => {
    people([
      { id: "a", canonical_name: "Jane Doe", mention_count: 10 },
      { id: "b", canonical_name: "Jane", mention_count: 5 },
      { id: "c", canonical_name: "Jane Roe", mention_count: 3 },
      { id: "d", canonical_name: "Jane Smith", mention_count: 1 },
    ]);
    const merge = ownProcedures.get("merge_entities")!;
    let calls = 0;
    backend.procedures.set("merge_entities", (ctx, args) => {
      if (++calls === 2) throw new Error("merge refused");
      return merge(ctx, args);
    });
    await openReview();
    const version = useBrainVersionStore.getState().version;
    fireEvent.click(within(cards()[0]!).getByRole("button", { name: "Merge 3 into Jane Doe" }));
    await waitFor(() => expect(toasts()).toContainEqual(["error", "Couldn't merge", "merge refused"]));
    expect(rpcBodies("merge_entities").map((b) => b.p_duplicate)).toEqual(["b", "c"]);
    expect(useBrainVersionStore.getState().version).toBe(version + 1);
    expect(backend.rows("brain_entities").map((e) => e.id)).toEqual(["a", "c", "d"]);
  });

  test('"Not duplicates" on a, b, c hides the card at once, sends every pair, and the reload keeps them apart', async () => {
    people([
      { id: "a", canonical_name: "Jane Doe", mention_count: 3 },
      { id: "b", canonical_name: "Jane", mention_count: 2 },
      { id: "c", canonical_name: "Jane Roe", mention_count: 1 },
    ]);
    let release!: () => void;
    backend.injectFault({ method: "POST", path: "/rest/v1/rpc/suppress_duplicate", until: new Promise<void>((r) => (release = r)), times: 1 });
    await openReview();
    fireEvent.click(within(cards()[0]!).getByRole("button", { name: "Not duplicates" }));
    expect(cards()).toHaveLength(0);
    release();
    await waitFor(() => expect(rpcBodies("suppress_duplicate")).toHaveLength(3));
    expect(rpcBodies("suppress_duplicate")).toEqual([
      { p_a: "a", p_b: "b" },
      { p_a: "a", p_b: "c" },
      { p_a: "b", p_b: "c" },
    ]);
    await loaded();
    await waitFor(() => expect(screen.queryAllByTestId("entity-name")).toHaveLength(3));
    expect(screen.queryByText(/possible duplicate/)).toBeNull();
    expect(toasts()).toEqual([]);
  });
});

describe("evidence", () => {
  test("nothing extracted, name-only matches, five titles and the rest counted", async () => {
    const meetings = backend.insertRows(
      "meetings",
      Array.from({ length: 7 }, (_, i) => ({ owner_id: ada.id, title: `Call ${i + 1}`, starts_at: `2026-01-0${i + 1}T10:00:00Z` })),
    );
    people([
      { id: "seen", canonical_name: "Jane Doe", mention_count: 3 },
      { id: "bare", canonical_name: "Jane", mention_count: 1 },
    ]);
    backend.insertRows(
      "brain_entity_mentions",
      meetings.map((m) => ({ user_id: ada.id, entity_id: "seen", source_type: "meeting", source_id: m.id })),
    );
    await openReview();
    const card = cards()[0]!;
    const bareToggle = within(entryOf(card, "Jane")).getByTestId("evidence-toggle");
    expect(bareToggle).toHaveProperty("disabled", true);
    expect(bareToggle.title).toBe("Nothing extracted yet");
    expect(bareToggle.textContent).toBe("0 mtg · 0 facts");

    const seenToggle = within(entryOf(card, "Jane Doe")).getByTestId("evidence-toggle");
    expect(seenToggle.title).toBe("Show the facts this suggestion is based on");
    fireEvent.click(seenToggle);
    const evidence = within(card).getByTestId("evidence");
    expect(within(evidence).getByText("No facts extracted — matched on name only.")).toBeTruthy();
    expect(within(evidence).getByTestId("seen-in").textContent).toBe("Seen in Call 7 · Call 6 · Call 5 · Call 4 · Call 3 +2 more");
    fireEvent.click(seenToggle);
    expect(within(card).queryByTestId("evidence")).toBeNull();
  });

  test("facts with their confidence, and the full profile's link", async () => {
    people([
      { id: "j1", canonical_name: "Jane Doe", mention_count: 3 },
      { id: "j2", canonical_name: "Jane", mention_count: 1 },
    ]);
    backend.insertRows("brain_facts", [{ user_id: ada.id, id: "f1", subject_entity_id: "j1", claim: "Runs sales", confidence: 0.874 }]);
    const view = renderRoute(<RelationshipsPage />, "/relationships", "/relationships");
    await loaded();
    fireEvent.click(await screen.findByRole("button", { name: "1 possible duplicate — review & merge" }));
    const card = cards()[0]!;
    fireEvent.click(within(entryOf(card, "Jane Doe")).getByTestId("evidence-toggle"));
    expect(within(card).getByText("Runs sales").parentElement!.textContent).toBe("Runs sales87%");
    fireEvent.click(within(card).getByRole("button", { name: "Open full profile" }));
    expect(view.at()).toBe("/entity/j1");
  });
});
