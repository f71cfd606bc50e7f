// The document page's fills cards against the fake backend: the counterparty
// rule, generating, the rows, deleting, downloading in the shell and in a
// browser, and the lazily loaded viewer (a stand-in here: pdf.js needs a real page).
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { cleanup, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";

const viewerProps: unknown[] = [];
vi.mock("./FillViewerModal", () => ({
  FillViewerModal: (props: { fill: { id: string }; templateName: string; onOpenChange(open: boolean): void }) => {
    viewerProps.push({ fill: props.fill.id, templateName: props.templateName });
    return (
      <div data-testid="viewer-stand-in">
        <button type="button" onClick={() => props.onOpenChange(false)}>
          Close viewer
        </button>
      </div>
    );
  },
}));

const { backend } = await installFakeBackend();
// Several round trips per step: room for a loaded machine.
configure({ asyncUtilTimeout: 4000 });
const { supabase } = await import("../core/backend/client");
const { useToastStore } = await import("../core/toast/store");
const { useMeetingsStore } = await import("../shared/meetings/meetings-store");
const { useCreditsStore } = await import("../shared/plans/credits-store");
const { enterFakeShell } = await import("../testing/fake-shell");
const { scriptFill } = await import("../../tools/fake-backend/functions/documents");
const { DocumentDetailPage } = await import("./DocumentDetailPage");
const { useDocumentsStore } = await import("./store");
type Meeting = import("../shared/meetings/meetings-store").Meeting;

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });

const toasts = () => useToastStore.getState().toasts.map((t) => [t.title, t.description]);
const template = (row: Record<string, unknown> = {}) =>
  backend.insertRows("documents", [
    { owner_id: ada.id, name: "Blue River & Co. NDA", usage: "fill", state: "analyzed", fields: [{ label: "Name", value: null }], ...row },
  ])[0]!.id as string;
const meeting = (row: Record<string, unknown> = {}) => {
  const stored = backend.insertRows("meetings", [{ owner_id: ada.id, title: "Deal call", status: "completed", ...row }])[0]!;
  return stored as unknown as Meeting;
};
const fillRow = (doc: string, row: Record<string, unknown> = {}) =>
  backend.insertRows("document_fills", [{ owner_id: ada.id, template_document_id: doc, state: "filled", fields: [], ...row }])[0]!;
const show = async (id: string) => {
  renderRoute(<DocumentDetailPage />, `/documents/${id}`, "/documents/:id");
  await screen.findByTestId("filled-instances");
  await waitFor(() => expect(screen.queryByText("Loading fills…")).toBeNull());
};
const rows = () => screen.queryAllByTestId("fill-row");
const fillBodies = () => backend.requestsTo("/functions/v1/fill-document").map((r) => JSON.parse(r.body) as Record<string, unknown>);
const select = (id: string) => fireEvent.change(screen.getByRole("combobox"), { target: { value: id } });
const nameInput = () => screen.getByLabelText("Counterparty name") as HTMLInputElement;
const emailInput = () => screen.getByLabelText("Counterparty email") as HTMLInputElement;

beforeEach(() => {
  backend.tables.set("documents", []);
  backend.tables.set("document_fills", []);
  backend.tables.set("account_balances", []);
  backend.requests.length = 0;
  backend.clearFaults();
  useToastStore.setState({ toasts: [] });
  useDocumentsStore.getState().clear();
  useMeetingsStore.setState({ meetings: [] });
  viewerProps.length = 0;
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("fill for a meeting", () => {
  test("no completed meeting: the note, and Generate disabled", async () => {
    useMeetingsStore.setState({ meetings: [meeting({ status: "recording" })] });
    await show(template());
    expect(screen.getByText("No completed meetings yet. Record one and come back here.")).toBeTruthy();
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["— Select a meeting —"]);
    expect((screen.getByRole("button", { name: "Generate fill" }) as HTMLButtonElement).disabled).toBe(true);
  });

  test("a chosen meeting fills in the counterparty; choosing none empties and hides them; a store change re-runs the rule", async () => {
    const call = meeting({
      participants: [
        { name: "Me", email: "me@x.com", external: false },
        { name: "Bo Berg", email: "bo@y.com" },
      ],
    });
    const bare = meeting({ title: "Bare" });
    useMeetingsStore.setState({ meetings: [call, bare] });
    await show(template());
    expect(screen.queryByLabelText("Counterparty name")).toBeNull();
    select(call.id);
    expect(nameInput().value).toBe("Bo Berg");
    expect(emailInput().value).toBe("bo@y.com");
    fireEvent.change(nameInput(), { target: { value: "Typed" } });
    select(bare.id);
    expect([nameInput().value, emailInput().value]).toEqual(["", ""]);
    select(call.id);
    fireEvent.change(nameInput(), { target: { value: "Typed" } });
    useMeetingsStore.setState({ meetings: [{ ...call, participants: [{ name: "Cy", email: "cy@z.com" }] }, bare] });
    await waitFor(() => expect(nameInput().value).toBe("Cy"));
    select("");
    expect(screen.queryByLabelText("Counterparty name")).toBeNull();
  });

  test("generating sends trimmed values, leaves blanks out, puts the new fill first, toasts, then re-reads", async () => {
    const call = meeting({ participants: [{ name: "Bo", email: "bo@y.com" }] });
    useMeetingsStore.setState({ meetings: [call] });
    const doc = template();
    const older = fillRow(doc, { counterparty_name: "Old", created_at: "2020-01-01T00:00:00.000Z" });
    scriptFill(backend, doc, [
      { label: "Name", value: "Bo" },
      { label: "Fee", value: null },
    ]);
    await show(doc);
    expect(rows()).toHaveLength(1);
    select(call.id);
    fireEvent.change(nameInput(), { target: { value: "  Bo Berg  " } });
    fireEvent.change(emailInput(), { target: { value: "   " } });
    fireEvent.click(screen.getByRole("button", { name: "Generate fill" }));
    await waitFor(() => expect(rows()).toHaveLength(2));
    expect(fillBodies()).toEqual([{ template_document_id: doc, meeting_id: call.id, counterparty_name: "Bo Berg", counterparty_email: null }]);
    expect(toasts()).toEqual([["Generated fill · 1 field filled", "Download below or fill again for a different meeting."]]);
    expect(rows()[1]!.getAttribute("data-fill-id")).toBe(older.id);
    expect(within(rows()[0]!).getByText("Bo Berg")).toBeTruthy();
    // The list was read again after the fill.
    await waitFor(() => expect(backend.requestsTo("/rest/v1/document_fills").filter((r) => r.method === "GET")).toHaveLength(2));
    expect(nameInput().value).toBe("  Bo Berg  ");
    expect((screen.getByRole("button", { name: "Generate fill" }) as HTMLButtonElement).disabled).toBe(false);
  });

  test("a fill with no field filled says 0 fields", async () => {
    const call = meeting();
    useMeetingsStore.setState({ meetings: [call] });
    const doc = template();
    scriptFill(backend, doc, [{ label: "Name", value: "" }]);
    await show(doc);
    select(call.id);
    fireEvent.click(screen.getByRole("button", { name: "Generate fill" }));
    await waitFor(() => expect(toasts()[0]?.[0]).toBe("Generated fill · 0 fields filled"));
  });

  test("out of credit warns and reloads the credits; another failure says Fill failed; the list stays", async () => {
    const load = vi.spyOn(useCreditsStore.getState(), "load").mockResolvedValue();
    const call = meeting();
    useMeetingsStore.setState({ meetings: [call] });
    const doc = template();
    await show(doc);
    backend.insertRows("account_balances", [{ user_id: ada.id, balance_cents: 0 }]);
    select(call.id);
    fireEvent.click(screen.getByRole("button", { name: "Generate fill" }));
    await waitFor(() => expect(toasts()).toEqual([["Out of credit", "Top up in Settings → Credits and try again."]]));
    expect(load).toHaveBeenCalled();
    backend.tables.set("account_balances", []);
    backend.updateRows("documents", (d) => d.id === doc, { usage: "context" });
    fireEvent.click(screen.getByRole("button", { name: "Generate fill" }));
    await waitFor(() => expect(toasts()[1]).toEqual(["Fill failed", "Fill failed: Document not found"]));
    expect(rows()).toHaveLength(0);
  });

  test("Generate is disabled while the document is filling", async () => {
    const call = meeting();
    useMeetingsStore.setState({ meetings: [call] });
    await show(template({ state: "filling" }));
    select(call.id);
    expect((screen.getByRole("button", { name: "Generate fill" }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("a document that can't be filled yet", () => {
  test.each([
    ["failed", { state: "failed" }, "The analysis of this document failed, so there's nothing to fill yet. Re-analyze it, then fill it for a meeting."],
    ["analyzing", { state: "analyzing" }, "Pendro is still analyzing this document. You can fill it for a meeting once the analysis is done."],
    ["just uploaded", { state: "uploaded" }, "Pendro is still analyzing this document. You can fill it for a meeting once the analysis is done."],
    ["business context", { usage: "context" }, "This document is business context: Pendro reads it as background for your meetings and doesn't fill it."],
  ])("%s: the card says why, with no meeting to pick and nothing to generate", async (_, row, text) => {
    useMeetingsStore.setState({ meetings: [meeting()] });
    await show(template(row));
    const card = screen.getByTestId("fill-for-meeting");
    expect(within(card).getByTestId("fill-blocked").textContent).toContain(text);
    expect(within(card).queryByRole("combobox")).toBeNull();
    expect(within(card).queryByRole("button", { name: "Generate fill" })).toBeNull();
    expect(within(card).queryAllByRole("button", { name: "Re-analyze" })).toHaveLength("state" in row && row.state === "failed" ? 1 : 0);
  });

  test("a failed one's Re-analyze analyses it again, and then it can be filled", async () => {
    useMeetingsStore.setState({ meetings: [meeting()] });
    const id = crypto.randomUUID();
    backend.putObject("documents", `${ada.id}/${id}.pdf`, new Uint8Array([1]), "application/pdf");
    await show(template({ id, storage_path: `${ada.id}/${id}.pdf`, state: "failed" }));
    fireEvent.click(within(screen.getByTestId("fill-for-meeting")).getByRole("button", { name: "Re-analyze" }));
    await waitFor(() => expect(toasts()).toEqual([["Re-analyzed", "3 fields detected"]]));
    expect(screen.queryByTestId("fill-blocked")).toBeNull();
    expect(within(screen.getByTestId("fill-for-meeting")).getByRole("button", { name: "Generate fill" })).toBeTruthy();
    expect(fillBodies()).toEqual([]);
  });
});

describe("filled instances", () => {
  test("rows: counterparty title or (no counterparty), counts, the meeting title only for a completed meeting in the store, the state's badge", async () => {
    const done = meeting({ title: "Kick-off" });
    const live = meeting({ title: "Still live", status: "recording" });
    useMeetingsStore.setState({ meetings: [done, live] });
    const doc = template();
    fillRow(doc, {
      counterparty_name: "Bo",
      counterparty_email: "bo@y.com",
      meeting_id: done.id,
      fields: [
        { label: "A", value: "1" },
        { label: "B", value: "" },
      ],
      filled_storage_path: "x.pdf",
      created_at: "2030-01-02T00:00:00.000Z",
    });
    fillRow(doc, { meeting_id: live.id, state: "failed", last_error: "<b>renderer</b> died", fields: "not a list", created_at: "2030-01-01T00:00:00.000Z" });
    await show(doc);
    const [first, second] = rows();
    expect(within(first!).getByText("Bo · bo@y.com")).toBeTruthy();
    expect(first!.textContent).toContain("1/2 fields · Kick-off · ");
    expect(within(first!).getByTestId("fill-state").textContent).toBe("Filled");
    expect(within(second!).getByText("(no counterparty)")).toBeTruthy();
    expect(second!.textContent).toContain("0/0 fields · ");
    expect(second!.textContent).not.toContain("Still live");
    expect(within(second!).getByText("<b>renderer</b> died")).toBeTruthy();
    expect(within(second!).getByTestId("fill-state").textContent).toBe("Failed");
    expect(within(screen.getByTestId("filled-instances")).getByText("2")).toBeTruthy();
  });

  test.each([
    [
      "fields left without a value",
      [
        { label: "Name", value: "Bo" },
        { label: "Fee", value: null },
        { label: "Start date", value: "" },
      ],
      "Needs input",
      "Missing: Fee, Start date",
    ],
    ["no field missing", [{ label: "Name", value: "Bo" }], "Filling", null],
    ["no fields", [], "Filling", null],
  ])('a fill at "filling" with %s: its badge and what is missing', async (_, fields, label, missing) => {
    const doc = template();
    fillRow(doc, { state: "filling", fields });
    await show(doc);
    const badge = within(rows()[0]!).getByTestId("fill-state");
    expect(badge.textContent).toBe(label);
    expect(badge.querySelector(".animate-spin") !== null).toBe(label === "Filling");
    expect(within(rows()[0]!).queryByText(/^Missing: /)?.textContent ?? null).toBe(missing);
  });

  test.each([
    ["filled without a path", { state: "filled", filled_storage_path: null }],
    ["filling with a path", { state: "filling", filled_storage_path: "x.pdf" }],
    ["failed with a path", { state: "failed", filled_storage_path: "x.pdf" }],
  ])("%s: View and Download disabled with the re-run titles", async (_, row) => {
    const doc = template();
    fillRow(doc, row);
    await show(doc);
    const view = within(rows()[0]!).getByRole("button", { name: "View" }) as HTMLButtonElement;
    const download = within(rows()[0]!).getByRole("button", { name: "Download" }) as HTMLButtonElement;
    expect([view.disabled, view.title]).toEqual([true, "No file to view — re-run the fill"]);
    expect([download.disabled, download.title]).toEqual([true, "No PDF available — re-run the fill to regenerate"]);
  });

  test("other users' fills never show; a failed read toasts and shows the empty text", async () => {
    const doc = template();
    backend.insertRows("document_fills", [{ owner_id: bob.id, template_document_id: doc, state: "filled", counterparty_name: "Bob's" }]);
    await show(doc);
    expect(screen.getByText("No fills yet. Pick a meeting above and click Generate fill to create the first one.")).toBeTruthy();
    expect(screen.queryByText("Bob's")).toBeNull();
    cleanup();
    backend.injectFault({ path: "/rest/v1/document_fills", method: "GET", status: 500, body: { message: "db down" }, times: 1 });
    await show(doc);
    expect(toasts()).toEqual([["Couldn't load fills", "Couldn't load fills: db down"]]);
  });

  test("delete asks first: Cancel keeps it, OK removes it with Fill deleted; a failure says Couldn't delete", async () => {
    const doc = template();
    const kept = fillRow(doc);
    await show(doc);
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    fireEvent.click(within(rows()[0]!).getByRole("button", { name: "Delete fill" }));
    expect(confirm).toHaveBeenCalledWith("Delete this fill? The PDF will be removed too.");
    expect(rows()).toHaveLength(1);
    confirm.mockReturnValue(true);
    backend.injectFault({ path: "/rest/v1/document_fills", method: "DELETE", status: 500, body: { message: "locked" }, times: 1 });
    fireEvent.click(within(rows()[0]!).getByRole("button", { name: "Delete fill" }));
    await waitFor(() => expect(toasts()).toEqual([["Couldn't delete", "Couldn't delete fill: locked"]]));
    expect(rows()).toHaveLength(1);
    fireEvent.click(within(rows()[0]!).getByRole("button", { name: "Delete fill" }));
    await waitFor(() => expect(rows()).toHaveLength(0));
    expect(toasts()[1]).toEqual(["Fill deleted", undefined]);
    expect(backend.tables.get("document_fills")!.some((f) => f.id === kept.id)).toBe(false);
  });

  test("View opens the viewer for that fill with the document's name; closing clears it", async () => {
    const doc = template();
    const shown = fillRow(doc, { filled_storage_path: `${ada.id}/fills/a.pdf` });
    await show(doc);
    expect(screen.queryByTestId("viewer-stand-in")).toBeNull();
    fireEvent.click(within(rows()[0]!).getByRole("button", { name: "View" }));
    await screen.findByTestId("viewer-stand-in");
    expect(viewerProps.at(-1)).toEqual({ fill: shown.id, templateName: "Blue River & Co. NDA" });
    fireEvent.click(screen.getByRole("button", { name: "Close viewer" }));
    expect(screen.queryByTestId("viewer-stand-in")).toBeNull();
  });
});

describe("downloading", () => {
  const stored = (doc: string, path: string, row: Record<string, unknown> = {}) => {
    backend.putObject("documents", path, new Uint8Array([37, 80, 68, 70, 7]), "application/pdf", ada.id);
    return fillRow(doc, { filled_storage_path: path, counterparty_name: "Café Nord", filled_at: "2025-03-14T10:00:00.000Z", ...row });
  };
  let shell: ReturnType<typeof enterFakeShell> | null = null;
  afterEach(() => {
    shell?.leave();
    shell = null;
  });

  test.each([
    ["a PDF", "fills/a.pdf", "Blue River  Co NDA — Caf Nord 2025-03-14.pdf", "PDF", "pdf"],
    ["a Word file", "fills/a.DOCX", "Blue River  Co NDA — Caf Nord 2025-03-14.docx", "Word Document", "docx"],
  ])("in the shell, %s: the save dialog's name and filter, the stored bytes written, Downloaded with the path", async (_, path, name, filter, extension) => {
    const doc = template();
    stored(doc, `${ada.id}/${path}`);
    shell = enterFakeShell("main").answer("plugin:dialog|save", "/home/ada/Downloads/saved").answer("plugin:fs|write_file", null);
    await show(doc);
    fireEvent.click(within(rows()[0]!).getByRole("button", { name: "Download" }));
    await waitFor(() => expect(toasts()).toEqual([["Downloaded", "/home/ada/Downloads/saved"]]));
    expect(shell.argsOf("plugin:dialog|save")).toEqual([{ defaultPath: name, filters: [{ name: filter, extensions: [extension] }] }]);
    const [written] = shell.argsOf("plugin:fs|write_file");
    expect(written!.path).toBe("/home/ada/Downloads/saved");
    expect(Array.from(atob(String(written!.data)), (c) => c.charCodeAt(0))).toEqual([37, 80, 68, 70, 7]);
  });

  test("in the shell: a cancelled dialog shows nothing; a refused file says Couldn't fetch file (HTTP 403)", async () => {
    const doc = template();
    stored(doc, `${ada.id}/fills/a.pdf`);
    shell = enterFakeShell("main").answer("plugin:dialog|save", null).answer("plugin:fs|write_file", null);
    await show(doc);
    fireEvent.click(within(rows()[0]!).getByRole("button", { name: "Download" }));
    await waitFor(() => expect(shell!.argsOf("plugin:dialog|save")).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 50));
    expect(toasts()).toEqual([]);
    shell.answer("plugin:dialog|save", "/tmp/x.pdf");
    backend.injectFault({ path: "/storage/v1/object/sign/", method: "GET", status: 403, body: { message: "expired" }, times: 1 });
    fireEvent.click(within(rows()[0]!).getByRole("button", { name: "Download" }));
    await waitFor(() => expect(toasts()).toEqual([["Couldn't download", "Couldn't fetch file (HTTP 403)"]]));
    expect(shell.argsOf("plugin:fs|write_file")).toEqual([]);
  });

  test("in a browser: a link to the signed address with the name as download name, noopener noreferrer, no toast", async () => {
    const doc = template();
    stored(doc, `${ada.id}/fills/a.pdf`);
    const clicked: HTMLAnchorElement[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(this);
    });
    await show(doc);
    fireEvent.click(within(rows()[0]!).getByRole("button", { name: "Download" }));
    await waitFor(() => expect(clicked).toHaveLength(1));
    expect(clicked[0]!.download).toBe("Blue River  Co NDA — Caf Nord 2025-03-14.pdf");
    expect(clicked[0]!.rel).toBe("noopener noreferrer");
    expect(clicked[0]!.href).toMatch(/\/storage\/v1\/object\/sign\/documents\/.+\?token=/);
    expect(toasts()).toEqual([]);
  });
});
