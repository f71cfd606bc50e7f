// An entity list beyond one read: the count is the backend's, "Show more"
// reaches the last entry, a search finds what was never loaded, and only the
// rows in view are drawn. Another user's brain sits beside Ada's throughout.
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { act, cleanup, configure, fireEvent, screen, waitFor } from "@testing-library/react";
import { installFakeBackend } from "../testing/fake-backend";
import { installListLayout } from "../testing/list-layout";
import { renderRoute } from "../testing/render-route";

const { backend } = await installFakeBackend();
configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 30_000 });
const { supabase } = await import("../core/backend/client");
const { ENTITY_PAGE_SIZE } = await import("./data");
const { EntityList } = await import("./RelationshipsPage");
const layout = installListLayout({ view: 400, row: 40 });

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });

// More than one read, most mentioned first: "Person 0" leads and the last is the least mentioned.
const TOTAL = ENTITY_PAGE_SIZE + 20;
const name = (i: number) => `Person ${i}`;
const seed = (extra: Record<string, unknown>[] = []) => {
  backend.insertRows("brain_entities", [
    ...Array.from({ length: TOTAL }, (_, i) => ({ user_id: ada.id, kind: "person", canonical_name: name(i), mention_count: 10_000 - i })),
    ...extra.map((row) => ({ user_id: ada.id, kind: "person", ...row })),
  ]);
  backend.insertRows(
    "brain_entities",
    Array.from({ length: 40 }, (_, i) => ({ user_id: bob.id, kind: "person", canonical_name: `Person Secret ${i}`, aliases: ["Zed"], mention_count: 20_000 })),
  );
};
const rowNames = () => screen.queryAllByTestId("entity-name").map((n) => n.textContent);
// In a scrolling frame, as on the page: jsdom draws a window of rows, not hundreds.
const show = () =>
  renderRoute(
    <div data-testid="scroller" style={{ overflowY: "auto" }}>
      <EntityList kind="person" searchPlaceholder="Search people by name…" emptyTitle="No people yet" emptyHint="" />
    </div>,
    "/relationships",
  );
const loaded = () => screen.findByTestId("entity-count");
const search = (text: string) => fireEvent.change(screen.getByPlaceholderText("Search people by name…"), { target: { value: text } });
const showMore = async () => {
  fireEvent.click(screen.getByRole("button", { name: "Show more" }));
  await waitFor(() => expect(screen.queryByRole("button", { name: "Show more" })).toBeNull());
};
/** The rows drawn once the list is scrolled to its end. */
const atEnd = () => {
  const scroller = screen.getByTestId("scroller");
  act(() => layout.scrollTo(scroller, scroller.scrollHeight - 400));
  return rowNames();
};

beforeEach(() => {
  backend.tables.set("brain_entities", []);
  backend.requests.length = 0;
});
afterEach(cleanup);

test("the count is the backend's; Show more reads on to the last entry; only rows in view are drawn", async () => {
  // The second spelling of "Ann Acme" lies beyond the first read: counted once all the same.
  seed([
    { canonical_name: "Ann Acme", mention_count: 20_000 },
    { canonical_name: "ANN ACME", mention_count: 0 },
  ]);
  show();
  await loaded();
  expect(screen.getByTestId("entity-count").textContent).toBe(`${TOTAL + 1} people`);
  expect(rowNames().length).toBeGreaterThan(5);
  expect(rowNames().length).toBeLessThan(40);
  expect(rowNames()[0]).toBe("Ann Acme");
  expect(atEnd()).not.toContain(name(TOTAL - 1));
  await showMore();
  const last = atEnd();
  expect(last.at(-1)).toBe(name(TOTAL - 1));
  expect(last.length).toBeLessThan(40);
  act(() => layout.scrollTo(screen.getByTestId("scroller"), 0));
  expect(screen.getByText("Ann Acme", { selector: "[data-testid=entity-name]" }).closest("button")!.textContent).toContain("aka ANN ACME");
});

test.each([
  ["a name never loaded", name(TOTAL - 1), [name(TOTAL - 1)]],
  ["an alias never loaded", "zed", ["Quiet Zed"]],
  ["another user's name", "secret", []],
])("a search asks the backend: %s", async (_, typed, found) => {
  seed([{ canonical_name: "Quiet Zed", aliases: ["Zed Q"], mention_count: 0 }]);
  show();
  await loaded();
  search(typed);
  if (found.length === 0) expect(await screen.findByText(`No matches for “${typed}”.`)).toBeTruthy();
  else await waitFor(() => expect(rowNames()).toEqual(found));
  expect(screen.getByTestId("entity-count").textContent).toBe(`${TOTAL + 1} people`);
});

test("a search whose matches pass one read offers Show more to its last match", async () => {
  seed();
  show();
  await loaded();
  search("person");
  await screen.findByRole("button", { name: "Show more" });
  await showMore();
  expect(atEnd().at(-1)).toBe(name(TOTAL - 1));
});

test("the possible duplicates counted before the last read say they are of the entries loaded", async () => {
  // One spelling in the first read, its twin in the last; "Person 0" to "Person 9" are one cluster of the first.
  seed([
    { canonical_name: "Walter Quimby", mention_count: 20_000 },
    { canonical_name: "Walter Quimbyy", mention_count: 0 },
  ]);
  show();
  await loaded();
  expect(await screen.findByRole("button", { name: `1 possible duplicate among the ${ENTITY_PAGE_SIZE} loaded — review & merge` })).toBeTruthy();
  await showMore();
  expect(await screen.findByRole("button", { name: "2 possible duplicates — review & merge" })).toBeTruthy();
});
