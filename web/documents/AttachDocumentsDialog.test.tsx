// The attach dialog over the documents store: which documents it offers,
// the pick rule and its count, the filter, reopening, and the buttons.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { installFakeBackend } from "../testing/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { AttachDocumentsDialog } = await import("./AttachDocumentsDialog");
const { useDocumentsStore } = await import("./store");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });

const seed = (name: string, row: Record<string, unknown> = {}) =>
  backend.insertRows("documents", [{ owner_id: ada.id, name, state: "analyzed", size_bytes: 2048, ...row }])[0]!.id as string;
const rows = () => screen.queryAllByTestId("attach-row").map((r) => r.querySelector(".truncate")!.textContent);
const row = (name: string) => screen.getByText(name).closest("li") as HTMLElement;
const pill = (name: string, label: string) => within(row(name)).getByRole("button", { name: label });

function show(props: { busy?: boolean } = {}) {
  const onConfirm = vi.fn();
  const view = render(<AttachDocumentsDialog open onOpenChange={() => undefined} onConfirm={onConfirm} {...props} />);
  return { onConfirm, view };
}

beforeEach(() => {
  backend.tables.set("documents", []);
  useDocumentsStore.getState().clear();
});
afterEach(() => cleanup());

describe("what it offers", () => {
  test("PDFs only, in any state, with the raw state on unready ones", async () => {
    seed("Ready", { created_at: "2026-01-03T00:00:00Z" });
    seed("Word", { format: "docx", created_at: "2026-01-02T00:00:00Z" });
    seed("Broken", { state: "failed", created_at: "2026-01-01T00:00:00Z" });
    seed("Busy", { state: "analyzing", created_at: "2025-12-31T00:00:00Z" });
    show();
    await screen.findByText("Ready");
    expect(rows()).toEqual(["Ready", "Broken", "Busy"]);
    expect(within(row("Broken")).getByText("failed")).toBeTruthy();
    expect(within(row("Ready")).queryByText("analyzed")).toBeNull();
    expect(within(row("Ready")).getByText("2 KB")).toBeTruthy();
  });

  test.each([
    ["no PDFs", [], "", "No PDFs yet"],
    ["a blank filter is no filter", ["Alpha"], "   ", null],
    ["a filter without matches", ["Alpha"], "zz", "No matches"],
  ])("%s", async (_, names, filter, empty) => {
    for (const n of names) seed(n);
    show();
    if (names.length) await screen.findByText(names[0]!);
    fireEvent.change(screen.getByPlaceholderText("Filter by name…"), { target: { value: filter } });
    if (empty) expect(await screen.findByText(empty)).toBeTruthy();
    else expect(rows()).toEqual(names);
  });
});

describe("picking", () => {
  test("one pick per document, toggled off by the same pill or Clear, counted by usage", async () => {
    seed("NDA");
    seed("Deck");
    const { onConfirm } = show();
    await screen.findByText("NDA");
    fireEvent.click(pill("NDA", "To fill"));
    fireEvent.click(pill("NDA", "Context"));
    fireEvent.click(pill("Deck", "To fill"));
    expect(screen.getByText("1 to fill · 1 for context")).toBeTruthy();
    fireEvent.click(pill("NDA", "Context"));
    expect(screen.getByText("1 to fill · 0 for context")).toBeTruthy();
    fireEvent.click(within(row("Deck")).getByRole("button", { name: "Clear" }));
    expect(screen.queryByText(/to fill ·/)).toBeNull();
    fireEvent.click(pill("Deck", "Context"));
    fireEvent.click(screen.getByRole("button", { name: "Start recording (1)" }));
    const deck = backend.rows("documents").find((d) => d.name === "Deck")!.id as string;
    expect(onConfirm).toHaveBeenLastCalledWith({ [deck]: "context" });
  });

  test("Skip passes no picks even with picks made; reopening starts empty", async () => {
    seed("NDA");
    const { onConfirm, view } = show();
    await screen.findByText("NDA");
    fireEvent.click(pill("NDA", "To fill"));
    fireEvent.change(screen.getByPlaceholderText("Filter by name…"), { target: { value: "nd" } });
    fireEvent.click(screen.getByRole("button", { name: "Skip — start without documents" }));
    expect(onConfirm).toHaveBeenLastCalledWith({});
    view.rerender(<AttachDocumentsDialog open={false} onOpenChange={() => undefined} onConfirm={onConfirm} />);
    view.rerender(<AttachDocumentsDialog open onOpenChange={() => undefined} onConfirm={onConfirm} />);
    await screen.findByText("NDA");
    expect((screen.getByPlaceholderText("Filter by name…") as HTMLInputElement).value).toBe("");
    expect(screen.getByRole("button", { name: "Start recording" })).toBeTruthy();
  });

  test("busy disables both buttons", async () => {
    show({ busy: true });
    await screen.findByText("No PDFs yet");
    for (const name of ["Skip — start without documents", "Start recording"])
      expect((screen.getByRole("button", { name }) as HTMLButtonElement).disabled).toBe(true);
  });
});
