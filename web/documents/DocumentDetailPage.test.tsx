// The document page against the fake backend: the stored copy then the
// re-read, polling and the slow notice, re-analysis, the header's marks,
// questions, and the fields card with Save.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useToastStore } = await import("../core/toast/store");
const { DocumentDetailPage } = await import("./DocumentDetailPage");
const { useDocumentsStore } = await import("./store");
type Document = import("./store").Document;

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });

const original = new Map(backend.functions);
const toasts = () => useToastStore.getState().toasts.map((t) => [t.title, t.description]);
const FIELDS = [
  { label: "Company", audience: "self", value: "Acme" },
  { label: "Client", audience: "recipient", value: null, inferred_value: "Globex" },
  { label: "Start", audience: "odd", type: "date", value: null },
];
const seed = (row: Record<string, unknown> = {}) =>
  backend.insertRows("documents", [{ owner_id: ada.id, name: "Services", state: "analyzed", size_bytes: 1536, fields: FIELDS, questions: [], ...row }])[0]!;
const reads = () => backend.requestsTo("/rest/v1/documents").filter((r) => r.method === "GET").length;
const show = (id: string) => renderRoute(<DocumentDetailPage />, `/documents/${id}`, "/documents/:id");
const badge = () => screen.getAllByTestId("document-state")[0]!.textContent;

beforeEach(() => {
  backend.tables.set("documents", []);
  backend.tables.set("account_balances", []);
  backend.requests.length = 0;
  backend.clearFaults();
  for (const [name, fn] of original) backend.functions.set(name, fn);
  useToastStore.setState({ toasts: [] });
  useDocumentsStore.getState().clear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("opening", () => {
  test("a stored copy shows at once, then the re-read replaces it and goes into the store", async () => {
    const doc = seed({ name: "Fresh name" });
    useDocumentsStore.getState().upsert({ ...(doc as unknown as Document), name: "Stored name" });
    show(doc.id as string);
    expect(screen.getByRole("heading", { name: "Stored name" })).toBeTruthy();
    await screen.findByRole("heading", { name: "Fresh name" });
    expect(useDocumentsStore.getState().documents[0]!.name).toBe("Fresh name");
    // The window is titled by the document, as its name changes.
    // The title is set by an effect, which can run after the heading is drawn.
    await waitFor(() => expect(document.title).toBe("Fresh name — Pendro"));
  });

  test.each([
    ["an unknown id", () => crypto.randomUUID()],
    ["another user's document", () => backend.insertRows("documents", [{ owner_id: bob.id, name: "Bob's" }])[0]!.id as string],
  ])("%s shows Document not found.", async (_, id) => {
    show(id());
    expect(await screen.findByText("Document not found.")).toBeTruthy();
    expect(screen.queryByText("Bob's")).toBeNull();
  });

  test("header: size in KB, field count, Scanned only for exactly true, one question", async () => {
    const plain = seed({ pdf_is_scanned: "true", questions: ["Who signs?", "  ", 5] });
    const view = show(plain.id as string);
    await waitFor(() => expect(screen.getByTestId("document-facts").textContent).toMatch(/^Uploaded Today · 2 KB · 3 fields detected$/));
    expect(screen.queryByText("Scanned")).toBeNull();
    expect(within(screen.getByTestId("questions-card")).getByText("· 1 thing to clarify before sending")).toBeTruthy();
    expect(screen.getByText("Who signs?")).toBeTruthy();
    cleanup();
    view.router.dispose();
    const scanned = seed({ pdf_is_scanned: true, size_bytes: 1535 });
    show(scanned.id as string);
    await screen.findByText("Scanned");
    expect(screen.getByTestId("document-facts").textContent).toMatch(/· 1 KB · 3 fields detected · scanned · OCR'd$/);
    expect(screen.queryByTestId("questions-card")).toBeNull();
  });

  test("a failed analysis shows its error as text; the fills' cards are in place", async () => {
    const doc = seed({ state: "failed", last_error: "<b>parser</b> crashed", fields: [] });
    show(doc.id as string);
    const card = await screen.findByTestId("failure-card");
    expect(within(card).getByText("<b>parser</b> crashed")).toBeTruthy();
    expect(screen.getByText("Analysis didn't complete. Try Re-analyze.")).toBeTruthy();
    expect(document.querySelector("[data-not-built]")).toBeNull();
    expect(screen.getByTestId("fill-for-meeting")).toBeTruthy();
    expect(await screen.findByText("No fills yet. Pick a meeting above and click Generate fill to create the first one.")).toBeTruthy();
  });
});

describe("polling", () => {
  test("an analyzing row is read every 1.5 s until its state changes; the slow notice comes past 90 s and goes", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
    const doc = seed({ state: "analyzing", fields: [] });
    show(doc.id as string);
    await screen.findByText("Detecting fields…");
    await eventually(() => reads() === 1, "read 1", 1000);
    // The poll starts in an effect after the row is drawn: the clock moves once it is set.
    await eventually(() => vi.getTimerCount() === 1, "the poll timer", 1000);
    act(() => vi.advanceTimersByTime(1500));
    await eventually(() => reads() === 2, "read 2", 1000);
    act(() => vi.advanceTimersByTime(1500));
    await eventually(() => reads() === 3, "read 3", 1000);
    expect(screen.queryByText("Analysis is taking longer than expected")).toBeNull();
    act(() => vi.advanceTimersByTime(88_500));
    await screen.findByText("Analysis is taking longer than expected");
    backend.updateRows("documents", (d) => d.id === doc.id, { state: "analyzed", fields: FIELDS, summary_text: "Now summarised" });
    act(() => vi.advanceTimersByTime(1500));
    await screen.findByText("Now summarised");
    expect(screen.queryByText("Analysis is taking longer than expected")).toBeNull();
    expect(badge()).toBe("Needs filling");
    // Every read fired has arrived (first, 1 + 1 + 59 polls, the one that saw the change), and no timer is left.
    await eventually(() => reads() === 63, "all reads", 1000);
    expect(vi.getTimerCount()).toBe(0);
  });

  test("a read for an earlier id never replaces the document shown", async () => {
    const first = seed({ name: "First" });
    const second = seed({ name: "Second" });
    let release!: () => void;
    backend.injectFault({ method: "GET", path: "/rest/v1/documents", until: new Promise<void>((r) => (release = r)), times: 1 });
    const view = show(first.id as string);
    await waitFor(() => expect(reads()).toBe(1));
    await act(() => view.router.navigate(`/documents/${String(second.id)}`));
    await screen.findByRole("heading", { name: "Second" });
    release();
    await new Promise((r) => setTimeout(r, 50));
    expect(screen.getByRole("heading", { name: "Second" })).toBeTruthy();
    expect(screen.queryByRole("heading", { name: "First" })).toBeNull();
  });
});

describe("re-analysis", () => {
  test("Re-analyzed with the field count; out of credit warns", async () => {
    const id = crypto.randomUUID();
    backend.putObject("documents", `${ada.id}/${id}.pdf`, new Uint8Array([1]), "application/pdf");
    seed({ id, storage_path: `${ada.id}/${id}.pdf`, fields: [] });
    show(id);
    await screen.findByText("No fillable fields detected in this document.");
    fireEvent.click(screen.getByRole("button", { name: "Re-analyze" }));
    await waitFor(() => expect(toasts()).toEqual([["Re-analyzed", "3 fields detected"]]));
    expect(screen.getByRole("region", { name: "From the recipient" })).toBeTruthy();
    backend.insertRows("account_balances", [{ user_id: ada.id, balance_cents: 0 }]);
    fireEvent.click(screen.getByRole("button", { name: "Re-analyze" }));
    await waitFor(() => expect(toasts()[1]).toEqual(["Out of credit", "Top up in Settings → Credits and try again."]));
  });
});

describe("the fields card", () => {
  test("groups by audience (an unknown one under Your info); clearing brings Needs input back", async () => {
    const doc = seed();
    show(doc.id as string);
    const yours = await screen.findByRole("region", { name: "Your info" });
    expect(
      within(yours)
        .getAllByTestId("field")
        .map((f) => f.querySelector("span")!.textContent),
    ).toEqual(["Company", "Start"]);
    expect(screen.getByText("· 1 of 3 filled")).toBeTruthy();
    expect((screen.getByLabelText("Client") as HTMLInputElement).placeholder).toBe("Globex");
    const company = screen.getByLabelText("Company").closest("[data-testid=field]") as HTMLElement;
    expect(within(company).queryByText("Needs input")).toBeNull();
    fireEvent.change(screen.getByLabelText("Company"), { target: { value: "" } });
    expect(within(company).getByText("Needs input")).toBeTruthy();
    expect(screen.getByText("· 0 of 3 filled")).toBeTruthy();
  });

  test("Save writes the fields: partly → analyzed, fully → filled with filled_at", async () => {
    const doc = seed();
    show(doc.id as string);
    await screen.findByLabelText("Client");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(toasts()).toEqual([["Fields saved", "2 still need a value."]]));
    expect(backend.rows("documents")[0]).toMatchObject({ state: "analyzed", filled_at: null });
    fireEvent.change(screen.getByLabelText("Client"), { target: { value: "Globex" } });
    fireEvent.change(screen.getByLabelText("Start"), { target: { value: "2026-02-01" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(toasts()[1]).toEqual(["All fields saved", "Document is fully filled."]));
    const row = backend.rows("documents")[0]!;
    expect(row.state).toBe("filled");
    expect(typeof row.filled_at).toBe("string");
    expect((row.fields as { value: string; needs_input: boolean }[]).map((f) => [f.value, f.needs_input])).toEqual([
      ["Acme", false],
      ["Globex", false],
      ["2026-02-01", false],
    ]);
    expect(badge()).toBe("Filled");
  });

  test.each([
    ["analyzing", FIELDS, true],
    ["filling", FIELDS, true],
    ["failed", [], true],
    ["uploaded", [], true],
    ["analyzed", [], false],
    ["failed", FIELDS, false],
  ])("Save with state %s (%#): disabled %s", async (state, fields, disabled) => {
    const doc = seed({ state, fields });
    show(doc.id as string);
    const save = await screen.findByRole("button", { name: "Save" });
    expect((save as HTMLButtonElement).disabled).toBe(disabled);
  });
});
