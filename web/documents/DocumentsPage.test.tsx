// The documents page against the fake backend: uploads (drop, pick, the
// context switch, refusals), search, badges, the context toggle, deletion.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useToastStore } = await import("../core/toast/store");
const { useCreditsStore } = await import("../shared/plans/credits-store");
const { useWorkspaceStore } = await import("../shared/workspaces/store");
const { DocumentsPage, DocumentStateBadge } = await import("./DocumentsPage");
const { useDocumentsStore } = await import("./store");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });

const original = new Map(backend.functions);
const pdf = (name: string) => new File(["%PDF-1.4"], name, { type: "application/pdf" });
const toasts = () => useToastStore.getState().toasts.map((t) => [t.title, t.description]);
const seed = (name: string, row: Record<string, unknown> = {}) => backend.insertRows("documents", [{ owner_id: ada.id, name, state: "analyzed", ...row }])[0]!;
const listed = () => screen.queryAllByTestId("document-row").map((r) => r.querySelector(".truncate")!.textContent);
const rowOf = (name: string) => screen.getByText(name).closest("[data-testid=document-row]") as HTMLElement;
const show = () => renderRoute(<DocumentsPage />, "/documents");

beforeEach(() => {
  backend.tables.set("documents", []);
  backend.tables.set("account_balances", []);
  backend.storage.objects.clear();
  backend.requests.length = 0;
  backend.clearFaults();
  for (const [name, fn] of original) backend.functions.set(name, fn);
  useToastStore.setState({ toasts: [] });
  useDocumentsStore.getState().clear();
  useWorkspaceStore.setState({ activeWorkspaceId: null });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("uploading", () => {
  test("three dropped files upload only the first, then open it", async () => {
    const view = show();
    await screen.findByText("No documents yet");
    fireEvent.drop(screen.getByTestId("upload-card"), { dataTransfer: { files: [pdf("One.pdf"), pdf("Two.pdf"), pdf("Three.pdf")] } });
    await waitFor(() => expect(view.at()).toMatch(/^\/documents\/[0-9a-f-]{36}$/));
    const [doc] = backend.rows("documents");
    expect(backend.rows("documents").map((d) => d.name)).toEqual(["One"]);
    expect(view.at()).toBe(`/documents/${String(doc!.id)}`);
    expect(toasts()).toEqual([["Document analyzed", "One · 3 fields detected"]]);
    expect(useDocumentsStore.getState().documents.map((d) => d.id)).toEqual([doc!.id]);
  });

  test("with the switch on, the upload is business context and says so", async () => {
    show();
    fireEvent.click(screen.getByRole("switch"));
    fireEvent.change(screen.getByTestId("file-input"), { target: { files: [pdf("Company.pdf")] } });
    await waitFor(() => expect(toasts()).toEqual([["Document analyzed", "Company · added to your business context"]]));
    expect(backend.rows("documents")[0]!.usage).toBe("context");
  });

  test("a .txt is refused with its reason and nothing is sent; the input is cleared", async () => {
    show();
    await screen.findByText("No documents yet");
    backend.requests.length = 0;
    const input = screen.getByTestId("file-input") as HTMLInputElement;
    fireEvent.change(input, { target: { files: [new File(["x"], "notes.txt", { type: "text/plain" })] } });
    await waitFor(() => expect(toasts()).toEqual([["Upload failed", "Only PDF and Word (.docx) files are supported."]]));
    expect(backend.requests).toEqual([]);
    expect(input.value).toBe("");
  });

  test("out of credit warns, reloads the credits and adds nothing", async () => {
    const load = vi.spyOn(useCreditsStore.getState(), "load").mockResolvedValue();
    backend.insertRows("account_balances", [{ user_id: ada.id, balance_cents: 0 }]);
    const view = show();
    fireEvent.change(screen.getByTestId("file-input"), { target: { files: [pdf("A.pdf")] } });
    await waitFor(() => expect(toasts()).toEqual([["Out of credit", "Your document upload was canceled. Top up in Settings → Credits and try again."]]));
    expect(load).toHaveBeenCalled();
    expect(useDocumentsStore.getState().documents).toEqual([]);
    expect(view.at()).toBe("/documents");
  });
});

describe("the list", () => {
  test("search over name and summary, any case, blanks show all; another user's rows never show", async () => {
    seed("Master agreement", { summary_text: "Covers hosting", created_at: "2026-01-02T00:00:00Z" });
    seed("Offer letter", { created_at: "2026-01-01T00:00:00Z" });
    backend.insertRows("documents", [{ owner_id: bob.id, name: "Bob's secret" }]);
    show();
    await screen.findByText("Master agreement");
    const search = screen.getByPlaceholderText("Search by document name or summary…");
    for (const [query, expected] of [
      ["   ", ["Master agreement", "Offer letter"]],
      ["OFFER", ["Offer letter"]],
      ["hosting", ["Master agreement"]],
    ] as const) {
      fireEvent.change(search, { target: { value: query } });
      expect(listed()).toEqual(expected);
    }
    fireEvent.change(search, { target: { value: "zzz" } });
    expect(screen.getByText("Nothing matches that search")).toBeTruthy();
    expect(screen.queryByText("Bob's secret")).toBeNull();
  });

  test("marks: field count above 0, attached to meeting, business context", async () => {
    seed("Both", { fields: [{}, {}], meeting_id: crypto.randomUUID(), usage: "context" });
    seed("None", { fields: "not a list" });
    show();
    await screen.findByText("Both");
    expect(within(rowOf("Both")).getByText("2 fields")).toBeTruthy();
    expect(within(rowOf("Both")).getByText("attached to meeting")).toBeTruthy();
    expect(within(rowOf("Both")).getByText("business context")).toBeTruthy();
    expect(within(rowOf("None")).queryByText(/fields|attached|business/)).toBeNull();
  });

  test.each([
    ["uploaded", "Analyzing"],
    ["analyzing", "Analyzing"],
    ["analyzed", "Needs filling"],
    ["filling", "Filling"],
    ["filled", "Filled"],
    ["failed", "Failed"],
    ["archived", "archived"],
  ])("badge of %s reads %s", (state, label) => {
    render(<DocumentStateBadge state={state} />);
    expect(screen.getByTestId("document-state").textContent).toBe(label);
  });
});

test("a row is a link to the document beside its buttons, never around them", async () => {
  const doc = seed("Linked", { usage: "context" });
  const view = show();
  await screen.findByText("Linked");
  const row = rowOf("Linked");
  const link = within(row).getByRole("link");
  expect(link.getAttribute("href")).toBe(`/documents/${doc.id}`);
  expect(link.textContent).toContain("Linked");
  for (const name of ["Remove from business context", "Delete"]) {
    const button = within(row).getByRole("button", { name });
    expect(link.contains(button)).toBe(false);
    expect(button.parentElement?.closest("button, a, [role=button]")).toBeNull();
  }
  expect(row.getAttribute("role")).toBeNull();
  fireEvent.click(link);
  expect(view.at()).toBe(`/documents/${doc.id}`);
});

describe("business context toggle", () => {
  test("one at a time, with its toasts, and without opening the row", async () => {
    const a = seed("Alpha", { business_context_summary: "known", created_at: "2026-01-02T00:00:00Z" });
    seed("Beta", { created_at: "2026-01-01T00:00:00Z" });
    let release!: () => void;
    backend.injectFault({ method: "PATCH", path: "/rest/v1/documents", until: new Promise<void>((r) => (release = r)), times: 1 });
    const view = show();
    await screen.findByText("Alpha");
    fireEvent.click(within(rowOf("Alpha")).getByRole("button", { name: "Use as business context" }));
    expect((within(rowOf("Alpha")).getByRole("button", { name: "Use as business context" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(rowOf("Beta")).getByRole("button", { name: "Use as business context" }));
    release();
    await waitFor(() => expect(toasts()).toEqual([["Added to business context", 'Pendro is reading "Alpha" into the context it uses on every call.']]));
    expect(backend.requests.filter((r) => r.method === "PATCH")).toHaveLength(1);
    expect(view.at()).toBe("/documents");
    fireEvent.click(within(rowOf("Alpha")).getByRole("button", { name: "Remove from business context" }));
    await waitFor(() => expect(toasts()[1]).toEqual(["Removed from business context", '"Alpha" no longer informs Pendro.']));
    expect(backend.rows("documents").find((d) => d.id === a.id)).toMatchObject({ usage: "fill", business_context_summary: null });
  });
});

describe("deleting", () => {
  test("Cancel changes nothing; OK deletes row then file without a toast; a failed deletion keeps both", async () => {
    const id = crypto.randomUUID();
    const path = `${ada.id}/${id}.pdf`;
    seed("Gone", { id, storage_path: path });
    backend.putObject("documents", path, new Uint8Array([1]), "application/pdf", ada.id);
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    show();
    await screen.findByText("Gone");
    fireEvent.click(within(rowOf("Gone")).getByRole("button", { name: "Delete" }));
    expect(confirm).toHaveBeenCalledWith(`Delete "Gone"? This can't be undone.`);
    expect(backend.requests.filter((r) => r.method === "DELETE")).toEqual([]);

    confirm.mockReturnValue(true);
    backend.injectFault({ method: "DELETE", path: "/rest/v1/documents", status: 500, body: { code: "XX000", message: "busy" }, times: 1 });
    fireEvent.click(within(rowOf("Gone")).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(toasts()).toEqual([["Delete failed", "Couldn't delete: busy"]]));
    expect([backend.rows("documents").length, backend.getObject("documents", path) !== undefined]).toEqual([1, true]);
    expect(listed()).toEqual(["Gone"]);

    fireEvent.click(within(rowOf("Gone")).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(listed()).toEqual([]));
    expect([backend.rows("documents").length, backend.getObject("documents", path)]).toEqual([0, undefined]);
    expect(toasts()).toHaveLength(1);
  });
});
