// A heavy user's documents: more than one read holds. Every row is reachable,
// the search asks the backend, and another user's documents never arrive.
import { afterEach, beforeAll, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { installFakeBackend } from "../testing/fake-backend";
import { installListLayout } from "../testing/list-layout";
import { renderRoute } from "../testing/render-route";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { DOCUMENTS_PAGE_LIMIT } = await import("./list-reads");
const { DocumentsPage } = await import("./DocumentsPage");
const layout = installListLayout({ view: 400, row: 40 });

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
const COUNT = DOCUMENTS_PAGE_LIMIT + 25;
const now = Date.now();

beforeAll(async () => {
  // Oldest first: "Document 0" is the last row of the newest-first list.
  backend.insertRows("documents", [
    ...Array.from({ length: COUNT }, (_, i) => ({
      owner_id: ada.id,
      name: i === 3 ? "Master services agreement" : `Document ${i}`,
      summary_text: i === 5 ? "Covers hosting (EU), 2026" : null,
      state: "analyzed",
      created_at: new Date(now - (COUNT - i) * 60_000).toISOString(),
    })),
    { owner_id: bob.id, name: "Bob's agreement", state: "analyzed", created_at: new Date(now).toISOString() },
  ]);
  await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function show() {
  renderRoute(
    <div data-testid="scroller" style={{ overflowY: "auto" }}>
      <DocumentsPage />
    </div>,
    "/documents",
  );
}
const listed = () => screen.queryAllByTestId("document-row").map((r) => r.querySelector(".truncate")!.textContent);
const scrollToEnd = () => {
  const scroller = screen.getByTestId("scroller");
  act(() => layout.scrollTo(scroller, scroller.scrollHeight - 400));
};

test("Show more reads on until the oldest document is reached; only the rows in view are drawn", async () => {
  show();
  await screen.findByText(`Document ${COUNT - 1}`);
  // Bob's is the newest of all: it would head the list.
  expect(listed()[0]).toBe(`Document ${COUNT - 1}`);
  expect(screen.queryByText("Bob's agreement")).toBeNull();
  fireEvent.click(await screen.findByRole("button", { name: "Show more" }));
  await waitFor(() => expect(screen.queryByRole("button", { name: "Show more" })).toBeNull());
  scrollToEnd();
  await screen.findByText("Document 0");
  expect(listed().length).toBeLessThan(40);
});

test.each([
  ["a name beyond the first read", "master SERVICES", "Master services agreement"],
  ["a summary, with brackets and a comma typed", "(eu), 20", "Document 5"],
])("search asks the backend: %s", async (_, typed, found) => {
  show();
  await screen.findByRole("button", { name: "Show more" });
  fireEvent.change(screen.getByPlaceholderText("Search by document name or summary…"), { target: { value: typed } });
  await waitFor(() => expect(listed()).toEqual([found]));
  expect(screen.queryByRole("button", { name: "Show more" })).toBeNull();
});
