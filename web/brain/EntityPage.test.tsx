// The entity page against the fake backend's brain procedures: the group of
// the path's id, edit mode's rename, alias and fact removal, split and
// delete, the way back, and what moving to another entity does to the edits.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";

const { backend } = await installFakeBackend();
// Pages that load the whole brain from the fake: room for a loaded machine, never a hang.
configure({ asyncUtilTimeout: 5_000 });
vi.setConfig({ testTimeout: 20_000 });
const { supabase } = await import("../core/backend/client");
const { useToastStore } = await import("../core/toast/store");
const { EntityRoute } = await import("./EntityPage");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });

const entities = (rows: Record<string, unknown>[], userId = ada.id) =>
  backend.insertRows(
    "brain_entities",
    rows.map((r) => ({ user_id: userId, kind: "person", ...r })),
  );
const facts = (rows: [string, string, string, number][]) =>
  backend.insertRows(
    "brain_facts",
    rows.map(([id, subject, claim, confidence]) => ({ user_id: ada.id, id, subject_entity_id: subject, claim, confidence })),
  );
const toasts = () => useToastStore.getState().toasts.map((t) => [t.variant, t.title, t.description ?? null]);
const rpcs = () => backend.requests.filter((r) => r.path.startsWith("/rest/v1/rpc/")).map((r) => [r.path.split("/").pop(), JSON.parse(r.body)]);
const open = (id: string) => renderRoute(<EntityRoute />, `/entity/${encodeURIComponent(id)}`, "/entity/:id");
const loaded = () => waitFor(() => expect(screen.queryByLabelText("Loading")).toBeNull());
const click = (name: string | RegExp) => fireEvent.click(screen.getByRole("button", { name }));
const heading = () => screen.getByRole("heading", { level: 1 }).textContent;

/** A group of three people (one name, three spellings), two facts on the survivor, a relationship by name. */
function seedJane(): void {
  entities([
    { id: "jane", canonical_name: "Jane Doe", aliases: ["JD"], mention_count: 9 },
    { id: "jane2", canonical_name: "jane doe", aliases: ["JD"], mention_count: 2 },
    { id: "jane3", canonical_name: "JANE DOE", mention_count: 1 },
    { id: "acme", canonical_name: "Acme", kind: "company", mention_count: 4 },
    { id: "bob", canonical_name: "Bob Roe", mention_count: 1 },
  ]);
  facts([
    ["f1", "jane", "Leads procurement", 0.9],
    ["f2", "jane", "Based in Berlin", 0.6],
  ]);
  backend.insertRows("brain_relationships", [
    { user_id: ada.id, from_entity_id: "jane3", to_entity_id: "acme", kind: "works_at" },
    { user_id: ada.id, from_entity_id: "bob", to_entity_id: "acme", kind: "reports_to" },
  ]);
}

beforeEach(() => {
  for (const table of ["brain_entities", "brain_facts", "brain_relationships", "brain_entity_mentions", "meetings"]) backend.tables.set(table, []);
  backend.clearFaults();
  backend.requests.length = 0;
  useToastStore.setState({ toasts: [] });
});
afterEach(cleanup);

describe("showing", () => {
  test("a member's id shows the whole group under the survivor's name; relationships match by name", async () => {
    seedJane();
    entities([{ id: "secret", canonical_name: "Jane Doe" }], bob.id);
    open("jane3");
    await loaded();
    expect(heading()).toBe("Jane Doe");
    // The title is set by an effect, which can run after the heading is drawn.
    await waitFor(() => expect(document.title).toBe("Jane Doe — Pendro"));
    expect(screen.getByText("Person")).toBeTruthy();
    expect(screen.getByText("also known as JD, jane doe, JANE DOE")).toBeTruthy();
    expect(screen.getByTestId("entity-counts").textContent).toBe("0 meetings · 2 facts");
    expect(screen.getAllByTestId("entity-fact").map((f) => f.textContent)).toEqual(["Leads procurement90%", "Based in Berlin60%"]);
    expect(screen.getAllByTestId("entity-relationship").map((r) => r.textContent)).toEqual(["JANE DOEworks atAcme"]);
    expect(screen.getByText("Facts extracted across this person's meetings, each with a confidence score. AI-managed.")).toBeTruthy();
    // Bob's entity of the same name is neither in the group nor reachable by its id.
    cleanup();
    open("secret");
    expect(await screen.findByText("Not found")).toBeTruthy();
  });

  test("sources newest first, open their meeting; one without a time shows no date", async () => {
    entities([{ id: "p", canonical_name: "Pat" }]);
    const [dated, undated] = backend.insertRows("meetings", [
      { owner_id: ada.id, title: "Kick-off", starts_at: "2026-03-04T10:00:00Z" },
      { owner_id: ada.id, title: "", starts_at: null, created_at: null },
    ]);
    backend.insertRows(
      "brain_entity_mentions",
      [dated, undated].map((m) => ({ user_id: ada.id, entity_id: "p", source_type: "meeting", source_id: m!.id })),
    );
    const view = open("p");
    await loaded();
    const rows = screen.getAllByTestId("entity-source");
    expect(rows.map((r) => r.textContent)).toEqual([
      `Kick-off${new Date("2026-03-04T10:00:00Z").toLocaleDateString(undefined, { month: "short", day: "numeric", year: "numeric" })}`,
      "Untitled meeting",
    ]);
    fireEvent.click(rows[1]!);
    expect(view.at()).toBe(`/meeting/${undated!.id}`);
  });

  test('an id not loaded: "Not found"; a company\'s Back without history replaces the entry with the accounts tab', async () => {
    open("nobody");
    expect(await screen.findByText("Not found")).toBeTruthy();
    cleanup();
    entities([{ id: "acme", canonical_name: "Acme", kind: "company" }]);
    const view = open("acme");
    await loaded();
    expect(screen.getByText(/across this company's meetings/)).toBeTruthy();
    click("Back");
    expect(view.at()).toBe("/relationships?tab=accounts");
    expect(view.router.state.historyAction).toBe("REPLACE");
  });

  test("a product speaks of a person's meetings and asks to delete this product", async () => {
    entities([{ id: "w", canonical_name: "Widget", kind: "product" }]);
    open("w");
    await loaded();
    expect(screen.getByText(/across this person's meetings/)).toBeTruthy();
    expect(screen.getByText("Nothing extracted yet. As Widget comes up in more meetings, facts will land here automatically.")).toBeTruthy();
    click("Edit");
    click("Delete entity");
    expect(screen.getByText("Delete this product?")).toBeTruthy();
  });
});

describe("edit mode", () => {
  test("an unchanged name sends nothing; a new one renames the representative only", async () => {
    seedJane();
    open("jane2");
    await loaded();
    click("Edit");
    fireEvent.keyDown(screen.getByLabelText("Name"), { key: "Enter" });
    click("Save");
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(rpcs()).toEqual([]);
    expect(toasts()).toEqual([]);
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "  Jane Q. Doe " } });
    fireEvent.keyDown(screen.getByLabelText("Name"), { key: "Enter" });
    await waitFor(() => expect(toasts()).toContainEqual(["success", "Renamed", null]));
    expect(rpcs()).toEqual([["brain_update_entity", { p_entity: "jane", p_name: "Jane Q. Doe", p_remove_aliases: null }]]);
    await loaded();
    expect(screen.getByTestId("entity-page").dataset.editing).toBe("true");
  });

  test("removing an alias of a group of three sends three calls and no toast", async () => {
    seedJane();
    open("jane");
    await loaded();
    click("Edit");
    click("Remove alias JD");
    await waitFor(() => expect(rpcs()).toHaveLength(3));
    expect(rpcs().map(([, body]) => [body.p_entity, body.p_remove_aliases])).toEqual([
      ["jane", ["JD"]],
      ["jane2", ["JD"]],
      ["jane3", ["JD"]],
    ]);
    await loaded();
    expect(within(screen.getByTestId("alias-chips")).queryByText("JD")).toBeNull();
    expect(toasts()).toEqual([]);
  });

  test("a refused fact removal toasts its message and keeps the selection", async () => {
    seedJane();
    open("jane");
    await loaded();
    click("Edit");
    fireEvent.click(within(screen.getAllByTestId("entity-fact")[1]!).getByTitle("Select for split"));
    backend.injectFault({ method: "POST", path: "/rest/v1/rpc/brain_remove_fact", status: 400, body: { code: "P0001", message: "Fact not found" }, times: 1 });
    click("Remove fact Leads procurement");
    await waitFor(() => expect(toasts()).toContainEqual(["error", "Couldn't remove fact", "Fact not found"]));
    expect(screen.getByText("1 selected — split into:")).toBeTruthy();
    click("Remove fact Leads procurement");
    await waitFor(() => expect(screen.getAllByTestId("entity-fact")).toHaveLength(1));
  });

  test("a split: the count, a name first, then the new person's page with the edits started afresh", async () => {
    seedJane();
    const view = open("jane");
    await loaded();
    click("Edit");
    for (const fact of screen.getAllByTestId("entity-fact")) fireEvent.click(within(fact).getByTitle("Select for split"));
    fireEvent.click(within(screen.getByTestId("alias-chips")).getByRole("button", { name: "JD" }));
    expect(screen.getByText("3 selected — split into:")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Split out" })).toHaveProperty("disabled", true);
    fireEvent.keyDown(screen.getByPlaceholderText("New person's name"), { key: "Enter" });
    expect(toasts()).toEqual([["error", "Name the split-out person first", null]]);
    expect(rpcs()).toEqual([]);

    fireEvent.change(screen.getByPlaceholderText("New person's name"), { target: { value: " John Roe " } });
    click("Split out");
    await waitFor(() => expect(view.at()).toMatch(/^\/entity\/[0-9a-f-]{36}$/));
    expect(rpcs()).toEqual([["brain_split_entity", { p_entity: "jane", p_new_name: "John Roe", p_move_fact_ids: ["f1", "f2"], p_move_aliases: ["JD"] }]]);
    expect(toasts()).toContainEqual(["success", "Split out", 'Moved the selected info into "John Roe".']);
    await waitFor(() => expect((screen.getByLabelText("Name") as HTMLInputElement).value).toBe("John Roe"));
    expect(screen.getByTestId("entity-page").dataset.editing).toBe("true");
    expect(screen.getAllByTestId("entity-fact").map((f) => within(f).getByTitle("Select for split").getAttribute("aria-pressed"))).toEqual(["false", "false"]);
    expect(screen.getByText(/Tap an alias or fact to select it/)).toBeTruthy();
  });

  test('deleting a group of two: two calls, "Deleted", then the list', async () => {
    entities([
      { id: "a1", canonical_name: "Ann Ash", mention_count: 2 },
      { id: "a2", canonical_name: "ann ash" },
    ]);
    const view = open("a2");
    await loaded();
    click("Edit");
    click("Delete entity");
    click("Cancel");
    expect(screen.queryByText("Delete this person?")).toBeNull();
    click("Delete entity");
    click("Confirm");
    await waitFor(() => expect(view.at()).toBe("/relationships"));
    expect(rpcs()).toEqual([
      ["brain_delete_entity", { p_entity: "a1" }],
      ["brain_delete_entity", { p_entity: "a2" }],
    ]);
    expect(toasts()).toContainEqual(["success", "Deleted", "Removed Ann Ash from your brain."]);
    expect(view.router.state.historyAction).toBe("PUSH");
    expect(backend.rows("brain_entities")).toHaveLength(0);
  });

  test.each([
    ["the deleted member's own page", "a1", "/entity/a2"],
    ["a member still left", "a3", "/entity/a3"],
  ])("a group delete refused after its first member, on %s, reloads: the retry deletes only what is left", async (_, at, after) => {
    entities([
      { id: "a1", canonical_name: "Ann Ash", mention_count: 3 },
      { id: "a2", canonical_name: "ann ash", mention_count: 2 },
      { id: "a3", canonical_name: "ANN ASH" },
    ]);
    const view = open(at);
    await loaded();
    click("Edit");
    // The first call goes through; the second is refused.
    backend.injectFault({ method: "POST", path: "/rest/v1/rpc/brain_delete_entity", until: Promise.resolve(), times: 1 });
    backend.injectFault({
      method: "POST",
      path: "/rest/v1/rpc/brain_delete_entity",
      status: 400,
      body: { code: "P0001", message: "connection reset" },
      times: 1,
    });
    click("Delete entity");
    click("Confirm");
    await waitFor(() => expect(toasts()).toContainEqual(["error", "Couldn't delete", "connection reset"]));
    // What is left, under its new survivor's name.
    await waitFor(() => expect((screen.getByLabelText("Name") as HTMLInputElement).value).toBe("ann ash"));
    expect(view.at()).toBe(after);
    backend.requests.length = 0;
    click("Delete entity");
    click("Confirm");
    await waitFor(() => expect(view.at()).toBe("/relationships"));
    expect(rpcs()).toEqual([
      ["brain_delete_entity", { p_entity: "a2" }],
      ["brain_delete_entity", { p_entity: "a3" }],
    ]);
    expect(toasts()).toContainEqual(["success", "Deleted", "Removed ann ash from your brain."]);
    expect(backend.rows("brain_entities")).toHaveLength(0);
  });

  test("a relationship link moves to that entity with its own typed name and nothing selected", async () => {
    seedJane();
    const view = open("jane");
    await loaded();
    click("Edit");
    fireEvent.click(within(screen.getAllByTestId("entity-fact")[0]!).getByTitle("Select for split"));
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Typed for Jane" } });
    fireEvent.click(within(screen.getByTestId("entity-relationship")).getByRole("button", { name: "Acme" }));
    expect(view.at()).toBe("/entity/acme");
    await waitFor(() => expect((screen.getByLabelText("Name") as HTMLInputElement).value).toBe("Acme"));
    expect(screen.getByText(/Tap an alias or fact to select it/)).toBeTruthy();
    click("Save");
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(rpcs()).toEqual([]);
  });
});
