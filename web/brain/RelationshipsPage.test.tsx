// The relationships page against the fake backend: the tabs by address, the
// grouped lists with their search and duplicates banner, select mode and the
// bulk delete. Another user's brain sits beside Ada's throughout.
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
const { useAccountsStore } = await import("./accounts-store");
const { RelationshipsPage } = await import("./RelationshipsPage");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });

const BRAIN = ["brain_entities", "brain_facts", "brain_relationships", "brain_entity_mentions", "brain_duplicate_suppressions", "brain_blocked_emails"];
const entities = (kind: string, rows: (string | Record<string, unknown>)[], userId = ada.id) =>
  backend.insertRows(
    "brain_entities",
    rows.map((r) => ({ user_id: userId, kind, ...(typeof r === "string" ? { canonical_name: r } : r) })),
  );
const toasts = () => useToastStore.getState().toasts.map((t) => [t.variant, t.title, t.description ?? null]);
const rowNames = () => screen.queryAllByTestId("entity-name").map((n) => n.textContent);
const show = (at = "/relationships") => renderRoute(<RelationshipsPage />, at, "/relationships");
const loaded = () => waitFor(() => expect(screen.queryByLabelText("Loading")).toBeNull());
const button = (name: string | RegExp) => screen.getByRole("button", { name });
const search = (text: string, placeholder = "Search people by name…") =>
  fireEvent.change(screen.getByPlaceholderText(placeholder), { target: { value: text } });
const row = (name: string) => screen.getByText(name, { selector: "[data-testid=entity-name]" }).closest("button")!;

beforeEach(() => {
  for (const table of [...BRAIN, "accounts"]) backend.tables.set(table, []);
  backend.clearFaults();
  backend.requests.length = 0;
  useToastStore.setState({ toasts: [] });
  useAccountsStore.getState().clear();
});
afterEach(cleanup);

describe("tabs", () => {
  test('"?tab=accounts" opens accounts; "People" removes tab alone, in place', async () => {
    entities("company", ["Acme"]);
    const view = show("/relationships?tab=accounts&from=palette");
    await loaded();
    expect(screen.getByRole("tab", { name: "Accounts" }).getAttribute("aria-selected")).toBe("true");
    expect(rowNames()).toEqual(["Acme"]);
    // The top bar carries the page's title; the page doesn't repeat it.
    expect(screen.queryByRole("heading", { name: "Relationships" })).toBeNull();
    fireEvent.mouseDown(screen.getByRole("tab", { name: "People" }));
    expect(view.at()).toBe("/relationships?from=palette");
    expect(view.router.state.historyAction).toBe("REPLACE");
    expect(await screen.findByText("No people yet")).toBeTruthy();
  });

  test.each(["/relationships", "/relationships?tab=other"])("%s opens people", async (at) => {
    show(at);
    await loaded();
    expect(screen.getByRole("tab", { name: "People" }).getAttribute("aria-selected")).toBe("true");
  });
});

describe("the lists", () => {
  test("companies only: the people tab shows its empty card, no select button, no banner", async () => {
    entities("company", ["Acme", "Acme Inc"]);
    show();
    expect(await screen.findByText("No people yet")).toBeTruthy();
    expect(screen.getByText(/extracts the people it hears/)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Select" })).toBeNull();
    expect(screen.queryByText(/possible duplicate/)).toBeNull();
  });

  test('"Acme Corp" and "ACME corp" are one entry, counted once and found by "acme"; no matches say so', async () => {
    entities("company", [
      { canonical_name: "Acme Corp", mention_count: 5 },
      { canonical_name: "ACME corp", mention_count: 1 },
      "Globex",
      "Initech",
      "Umbrella",
      "Hooli",
      "Stark",
    ]);
    entities("company", ["Acme Secret"], bob.id);
    show("/relationships?tab=accounts");
    await loaded();
    expect(screen.getByTestId("entity-count").textContent).toBe("6 companies");
    expect(rowNames()).toHaveLength(6);
    search("acme", "Search companies by name…");
    expect(rowNames()).toEqual(["Acme Corp"]);
    expect(row("Acme Corp").textContent).toContain("aka ACME corp");
    search("zz", "Search companies by name…");
    expect(screen.getByText("No matches for “zz”.")).toBeTruthy();
    search("   ", "Search companies by name…");
    expect(rowNames()).toHaveLength(6);
  });

  test.each([
    [5, false],
    [6, true],
  ])("%i entries: search field shown: %s", async (n, shown) => {
    entities(
      "person",
      Array.from({ length: n }, (_, i) => `Person ${"ABCDEFG"[i]}`),
    );
    show();
    await loaded();
    expect(screen.queryByPlaceholderText("Search people by name…") !== null).toBe(shown);
  });

  test("two clusters: the banner counts them and opens the review, then reads hide", async () => {
    entities("person", ["Jane", "Jane Doe", "Philip Jones", "Phillip Jones", "Zed"]);
    show();
    await loaded();
    // The banner follows the rows: clustering runs once they are drawn.
    fireEvent.click(await screen.findByRole("button", { name: "2 possible duplicates — review & merge" }));
    expect(screen.getByTestId("duplicates-panel")).toBeTruthy();
    expect(screen.getAllByTestId("duplicate-cluster")).toHaveLength(2);
    fireEvent.click(button("2 possible duplicates — hide"));
    expect(screen.queryByTestId("duplicates-panel")).toBeNull();
  });

  test("a row opens its entity's page by its encoded id", async () => {
    entities("person", [{ id: "p/1", canonical_name: "Jane Doe" }]);
    const view = show();
    await loaded();
    fireEvent.click(row("Jane Doe"));
    expect(view.at()).toBe("/entity/p%2F1");
  });
});

describe("select and delete", () => {
  const seedPeople = () => {
    entities("person", [
      { id: "ann", canonical_name: "Ann Ash", mention_count: 9 },
      { id: "ann2", canonical_name: "ann ash", aliases: ["ann@example.com"] },
      { id: "ben", canonical_name: "Ben Birch", mention_count: 8 },
      { id: "cat", canonical_name: "Cat Cedar", mention_count: 7 },
      { id: "dan", canonical_name: "Dan Dogwood", mention_count: 6 },
      { id: "eve", canonical_name: "Eve Elm", mention_count: 5 },
      { id: "fay", canonical_name: "Fay Fir", mention_count: 4 },
    ]);
  };
  const dialog = () => screen.getByRole("dialog");

  test("the dialog names one person, or three people", async () => {
    seedPeople();
    show();
    await loaded();
    fireEvent.click(button("Select"));
    expect(button("Delete")).toHaveProperty("disabled", true);
    fireEvent.click(row("Ben Birch"));
    expect(screen.getByTestId("entity-count").textContent).toBe("1 selected");
    fireEvent.click(button("Delete 1"));
    expect(within(dialog()).getByText("Delete 1 person?")).toBeTruthy();
    expect(within(dialog()).getByText(/removes this entry and everything/)).toBeTruthy();
    expect(within(dialog()).getByText(/won't re-add this person/)).toBeTruthy();
    fireEvent.click(within(dialog()).getByRole("button", { name: "Cancel" }));
    fireEvent.click(row("Cat Cedar"));
    fireEvent.click(row("Dan Dogwood"));
    fireEvent.click(button("Delete 3"));
    expect(within(dialog()).getByText("Delete 3 people?")).toBeTruthy();
    expect(within(dialog()).getByText(/won't re-add these people/)).toBeTruthy();
  });

  test('"Select all" under two searches in turn keeps both; "Clear" takes out only the shown', async () => {
    seedPeople();
    show();
    await loaded();
    fireEvent.click(button("Select"));
    search("ben");
    fireEvent.click(button("Select all"));
    search("cat");
    fireEvent.click(button("Select all"));
    expect(screen.getByTestId("entity-count").textContent).toBe("2 selected");
    expect(button("Clear")).toBeTruthy();
    search("");
    expect(screen.getAllByRole("button", { pressed: true }).map((b) => within(b).getByTestId("entity-name").textContent)).toEqual(["Ben Birch", "Cat Cedar"]);
    search("cat");
    fireEvent.click(button("Clear"));
    expect(screen.getByTestId("entity-count").textContent).toBe("1 selected");
  });

  test("three entries, one a group of two, with blocking ticked: four ids and true; the toast counts the three; none comes back", async () => {
    seedPeople();
    show();
    await loaded();
    fireEvent.click(button("Select"));
    for (const name of ["Ann Ash", "Ben Birch", "Cat Cedar"]) fireEvent.click(row(name));
    fireEvent.click(button("Delete 3"));
    expect(within(dialog()).getByRole("checkbox", { name: /Stop recording from their email/ })).toHaveProperty("checked", true);
    backend.requests.length = 0;
    fireEvent.click(within(dialog()).getByRole("button", { name: "Delete 3" }));
    await waitFor(() => expect(toasts()).toContainEqual(["success", "Deleted 3 entries", "Pendro won't record from 1 email again."]));
    const [call] = backend.requestsTo("/rest/v1/rpc/brain_delete_entities");
    expect(JSON.parse(call!.body)).toEqual({ p_entity_ids: ["ann", "ann2", "ben", "cat"], p_block_emails: true });
    await loaded();
    await waitFor(() => expect(rowNames()).toEqual(["Dan Dogwood", "Eve Elm", "Fay Fir"]));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("button", { name: "Select" })).toBeTruthy();
  });

  test("unticked blocking sends false; the toast counts the one entry picked, not its two spellings, and has no description", async () => {
    seedPeople();
    show();
    await loaded();
    fireEvent.click(button("Select"));
    fireEvent.click(row("Ann Ash"));
    fireEvent.click(button("Delete 1"));
    fireEvent.click(within(dialog()).getByRole("checkbox"));
    fireEvent.click(within(dialog()).getByRole("button", { name: "Delete 1" }));
    await waitFor(() => expect(toasts()).toContainEqual(["success", "Deleted 1 entry", null]));
    expect(JSON.parse(backend.requestsTo("/rest/v1/rpc/brain_delete_entities")[0]!.body).p_block_emails).toBe(false);
  });

  test('a failure shows "Couldn\'t delete" and keeps the dialog and the selection', async () => {
    seedPeople();
    show();
    await loaded();
    fireEvent.click(button("Select"));
    fireEvent.click(row("Ben Birch"));
    fireEvent.click(button("Delete 1"));
    backend.injectFault({
      method: "POST",
      path: "/rest/v1/rpc/brain_delete_entities",
      status: 400,
      body: { code: "P0001", message: "Entity not found" },
      times: 1,
    });
    fireEvent.click(within(dialog()).getByRole("button", { name: "Delete 1" }));
    await waitFor(() => expect(toasts()).toContainEqual(["error", "Couldn't delete", "Entity not found"]));
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(screen.getByTestId("entity-count").textContent).toBe("1 selected");
    expect(backend.rows("brain_entities")).toHaveLength(7);
  });
});

describe("a failed load", () => {
  test('toasts "Couldn\'t load the brain" and shows the empty card', async () => {
    backend.injectFault({ method: "POST", path: "/rest/v1/rpc/brain_entity_page", status: 500, body: { code: "XX000", message: "down" }, times: 1 });
    show();
    expect(await screen.findByText("No people yet")).toBeTruthy();
    expect(toasts()).toContainEqual(["error", "Couldn't load the brain", null]);
  });
});
