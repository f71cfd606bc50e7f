// In-meeting documents against the fake backend: the variables by table, the
// attach picker, the panel's grabs and typed values, and the documents and
// captures that other windows change, over their channels.
import { afterEach, beforeEach, describe, expect, onTestFinished, test, vi } from "vitest";
import { cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { eventually, installFakeBackend } from "../testing/fake-backend";

const { backend } = await installFakeBackend();
// Several round trips per step: room for a loaded machine.
configure({ asyncUtilTimeout: 4000 });
const { supabase } = await import("../core/backend/client");
const { useToastStore } = await import("../core/toast/store");
const { useCreditsStore } = await import("../shared/plans/credits-store");
const { scriptExtract } = await import("../../tools/fake-backend/functions/documents");
const { MeetingDocumentsPanel } = await import("./MeetingDocumentsPanel");
const { analyzingCount, documentVariables, recipientQuestions, useMeetingDocuments } = await import("./meeting-documents");
type Document = import("../documents").Document;

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });

const toasts = () => useToastStore.getState().toasts.map((t) => [t.variant, t.title, t.description ?? null]);
const meeting = (owner = ada.id) => backend.insertRows("meetings", [{ owner_id: owner, title: "Deal", status: "recording" }])[0]!.id as string;
const FIELDS = [
  { label: "Client name", audience: "recipient", type: "text" },
  { label: "Your company", audience: "self", description: "Legal name" },
];
const doc = (row: Record<string, unknown> = {}) =>
  backend.insertRows("documents", [
    { owner_id: ada.id, name: "NDA", usage: "fill", state: "analyzed", fields: FIELDS, questions: [], ...row },
  ])[0]! as unknown as Document;
const captures = () => backend.rows("meeting_field_captures");
let tail = "";

function Host({ meetingId }: { meetingId: string }) {
  const { docs, onAttached } = useMeetingDocuments(meetingId, "docs");
  return <MeetingDocumentsPanel docs={docs} meetingId={meetingId} onAttached={onAttached} getTailText={() => tail} />;
}
const show = (id: string) => render(<Host meetingId={id} />);
const row = (label: string) =>
  screen.getAllByTestId("capture-row").find((r) => r.textContent?.includes(label) || r.querySelector(`input[aria-label="${label}"]`))!;

beforeEach(() => {
  for (const table of ["documents", "meeting_field_captures", "account_balances"]) backend.tables.set(table, []);
  backend.requests.length = 0;
  backend.clearFaults();
  scriptExtract(backend, { found: false });
  useToastStore.setState({ toasts: [] });
  tail = "";
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("variables and questions", () => {
  const d = (row: Partial<Document>) => ({ id: crypto.randomUUID(), usage: "fill", state: "analyzed", fields: [], questions: [], ...row }) as Document;

  test("labels differing in case and blanks are one variable, labelled as in the first document; Untitled fields are one", () => {
    const docs = [
      d({ fields: [{ label: " Client  Name", audience: "recipient", description: "who signs" }, {}, "junk"] }),
      d({
        fields: [{ label: "client\tname", audience: "self", type: "date" }, { audience: "either" }, { label: "Fee", type: "currency", audience: "nobody" }],
      }),
    ];
    expect(documentVariables(docs)).toEqual([
      { key: "client name", label: " Client  Name", description: "who signs", type: "text", audience: "recipient" },
      { key: "untitled", label: "Untitled", description: null, type: "text", audience: "self" },
      { key: "fee", label: "Fee", description: null, type: "currency", audience: "self" },
    ]);
  });

  test("a context document gives no variables or questions but counts while analysing; questions are de-duplicated", () => {
    const docs = [
      d({ usage: "context", state: "analyzing", fields: [{ label: "Hidden" }], questions: ["Context question?"] }),
      d({ state: "uploaded", questions: ["Who signs?", "  who SIGNS?  ", " ", 7, "When?"] }),
      d({ questions: "not a list" }),
    ];
    expect(documentVariables(docs)).toEqual([]);
    expect(recipientQuestions(docs)).toEqual(["Who signs?", "When?"]);
    expect(analyzingCount(docs)).toBe(2);
  });
});

describe("the panel's states", () => {
  test.each([
    ["no documents: only the head and the invitation", [], ["Document variables"], /^Attach a form or contract/],
    [
      "two analysing",
      [
        { state: "analyzing", fields: [] },
        { state: "uploaded", fields: [] },
      ],
      ["Document variables"],
      /^Analyzing 2 documents…$/,
    ],
    ["one analysing", [{ state: "analyzing", fields: [] }], ["Document variables"], /^Analyzing 1 document…$/],
    ["two without fields", [{ fields: [] }, { fields: [] }], ["Document variables"], /^No fillable variables detected in the attached documents\.$/],
    ["one without fields", [{ fields: [] }], ["Document variables"], /^No fillable variables detected in the attached document\.$/],
  ])("%s", async (_, rows, heading, text) => {
    const id = meeting();
    for (const r of rows) doc({ meeting_id: id, ...r });
    show(id);
    expect(await screen.findByText(text)).toBeTruthy();
    expect(screen.getByRole("heading").textContent).toBe(heading[0]);
    expect(screen.queryByText("Tap a variable to grab it from the call")).toBeNull();
  });

  test("variables grouped by audience with counts, questions under Ask the recipient; other users' documents stay out", async () => {
    const id = meeting();
    doc({ meeting_id: id, questions: ["Who signs?"] });
    backend.insertRows("documents", [{ owner_id: bob.id, meeting_id: id, name: "Bob's", usage: "fill", state: "analyzed", fields: [{ label: "Secret" }] }]);
    backend.insertRows("meeting_field_captures", [
      { meeting_id: id, var_key: "your company", owner_id: ada.id, label: "Your company", value: "Acme", captured_via: "manual" },
    ]);
    show(id);
    await screen.findByText("Tap a variable to grab it from the call");
    expect(screen.getByRole("heading").textContent).toBe("Document variables · 2");
    expect(within(screen.getByRole("region", { name: "Your info" })).getByTestId("group-count").textContent).toBe("1/1");
    expect(within(screen.getByRole("region", { name: "From the recipient" })).getByTestId("group-count").textContent).toBe("0/1");
    expect(screen.queryByRole("region", { name: "Either party" })).toBeNull();
    await waitFor(() => expect(row("Your company").dataset.look).toBe("captured"));
    expect(screen.getByText("Ask the recipient")).toBeTruthy();
    expect(screen.getByText("Who signs?")).toBeTruthy();
    expect(screen.queryByText("Secret")).toBeNull();
  });
});

describe("grabbing and typing", () => {
  test("a tap sends the field and the tail, stores an ai capture with its quote and shows it", async () => {
    const id = meeting();
    doc({ meeting_id: id });
    tail = "we are Globex";
    scriptExtract(backend, { found: true, value: "Globex", source_quote: "we are Globex" });
    show(id);
    fireEvent.click(await screen.findByRole("button", { name: "Client name" }));
    await waitFor(() => expect(row("Client name").dataset.look).toBe("captured"));
    expect(within(row("Client name")).getByTestId("capture-value").textContent).toBe("Globex");
    expect(JSON.parse(backend.requestsTo("/functions/v1/extract-field")[0]!.body)).toEqual({
      meeting_id: id,
      field: { label: "Client name", description: null, type: "text", audience: "recipient" },
      tail_text: "we are Globex",
    });
    expect(captures()).toEqual([
      expect.objectContaining({
        var_key: "client name",
        value: "Globex",
        source_quote: "we are Globex",
        captured_via: "ai",
        field_type: "text",
        audience: "recipient",
        owner_id: ada.id,
      }),
    ]);
  });

  test("nothing found opens typing; blanks save nothing; a typed value saves as manual; Edit replaces it", async () => {
    const id = meeting();
    doc({ meeting_id: id });
    show(id);
    fireEvent.click(await screen.findByRole("button", { name: "Client name" }));
    const input = (await screen.findByLabelText("Client name")) as HTMLInputElement;
    expect(document.activeElement).toBe(input);
    fireEvent.change(input, { target: { value: "   " } });
    fireEvent.keyDown(input, { key: "Enter" });
    await waitFor(() => expect(row("Client name").dataset.look).toBe("open"));
    expect(backend.requestsTo("/rest/v1/meeting_field_captures").filter((r) => r.method === "POST")).toEqual([]);
    fireEvent.click(within(row("Client name")).getByRole("button", { name: "type" }));
    fireEvent.change(screen.getByLabelText("Client name"), { target: { value: "  Initech " } });
    fireEvent.blur(screen.getByLabelText("Client name"));
    await waitFor(() => expect(row("Client name").dataset.look).toBe("captured"));
    expect(captures()).toEqual([expect.objectContaining({ value: "Initech", captured_via: "manual", source_quote: null })]);
    fireEvent.click(screen.getByRole("button", { name: "Edit Client name" }));
    expect((screen.getByLabelText("Client name") as HTMLInputElement).value).toBe("Initech");
    fireEvent.keyDown(screen.getByLabelText("Client name"), { key: "Escape" });
    expect(row("Client name").dataset.look).toBe("captured");
  });

  test("out of credit warns and reloads the credits; another failure says Couldn't grab that; both open typing", async () => {
    const load = vi.spyOn(useCreditsStore.getState(), "load").mockResolvedValue();
    const id = meeting();
    doc({ meeting_id: id });
    backend.insertRows("account_balances", [{ user_id: ada.id, balance_cents: 0 }]);
    show(id);
    fireEvent.click(await screen.findByRole("button", { name: "Client name" }));
    await screen.findByLabelText("Client name");
    expect(toasts()).toEqual([["warning", "Out of credit", "Top up in Settings → Credits to grab variables."]]);
    expect(load).toHaveBeenCalled();
    backend.tables.set("account_balances", []);
    backend.injectFault({ path: "/functions/v1/extract-field", status: 500, body: { error: { message: "model down" } }, times: 1 });
    fireEvent.click(screen.getByRole("button", { name: "Your company" }));
    await screen.findByLabelText("Your company");
    expect(toasts()[1]).toEqual(["error", "Couldn't grab that", "Couldn't grab that from the conversation: model down"]);
  });

  test("a failed save says Couldn't save and ends typing", async () => {
    const id = meeting();
    doc({ meeting_id: id });
    show(id);
    await screen.findByRole("button", { name: "Client name" });
    fireEvent.click(within(row("Client name")).getByRole("button", { name: "type" }));
    backend.injectFault({ path: "/rest/v1/meeting_field_captures", method: "POST", status: 500, body: { message: "disk full" }, times: 1 });
    fireEvent.change(screen.getByLabelText("Client name"), { target: { value: "Initech" } });
    fireEvent.keyDown(screen.getByLabelText("Client name"), { key: "Enter" });
    await waitFor(() => expect(toasts()).toEqual([["error", "Couldn't save", "Couldn't save capture: disk full"]]));
    expect(row("Client name").dataset.look).toBe("open");
  });
});

describe("other windows, over the channels", () => {
  test("a capture saved elsewhere shows; a deletion opens the row again", async () => {
    const id = meeting();
    doc({ meeting_id: id });
    show(id);
    await screen.findByRole("button", { name: "Client name" });
    await eventually(() => backend.requests.some((r) => r.path === "/rest/v1/meeting_field_captures"), "the first read");
    backend.insertRows("meeting_field_captures", [
      { meeting_id: id, var_key: "client name", owner_id: ada.id, label: "Client name", value: "From the pop-out", captured_via: "ai" },
    ]);
    await waitFor(() => expect(row("Client name").dataset.look).toBe("captured"));
    backend.deleteRows("meeting_field_captures", (c) => c.meeting_id === id);
    await waitFor(() => expect(row("Client name").dataset.look).toBe("open"));
  });

  test("changes made while the first reads are under way are kept", async () => {
    const id = meeting();
    doc({ meeting_id: id, name: "First" });
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    backend.injectFault({ path: "/rest/v1/meeting_field_captures", method: "GET", until: held, times: 1 });
    backend.injectFault({ path: "/rest/v1/documents", method: "GET", until: held, times: 1 });
    show(id);
    await eventually(
      () => backend.requestsTo("/rest/v1/meeting_field_captures").length === 1 && backend.requestsTo("/rest/v1/documents").length === 1,
      "both reads asked",
    );
    backend.insertRows("meeting_field_captures", [
      { meeting_id: id, var_key: "client name", owner_id: ada.id, label: "Client name", value: "Meanwhile", captured_via: "manual" },
    ]);
    doc({ meeting_id: id, name: "Second", fields: [{ label: "Fee", audience: "either" }] });
    await new Promise((r) => setTimeout(r, 100));
    release();
    await waitFor(() => expect(row("Client name").dataset.look).toBe("captured"));
    expect(screen.getByRole("button", { name: "Fee" })).toBeTruthy();
  });

  test("a document attached elsewhere joins the list; one deleted leaves it", async () => {
    const id = meeting();
    show(id);
    await screen.findByText(/^Attach a form or contract/);
    await eventually(() => backend.requestsTo("/rest/v1/documents").length === 1, "the first read");
    const later = doc();
    backend.updateRows("documents", (d) => d.id === later.id, { meeting_id: id });
    await screen.findByRole("button", { name: "Client name" });
    backend.deleteRows("documents", (d) => d.id === later.id);
    await screen.findByText(/^Attach a form or contract/);
  });
});

describe("the picker", () => {
  const open = async () => {
    fireEvent.click(screen.getByRole("button", { name: "Add document" }));
    return screen.findByTestId("attach-picker");
  };
  const pdf = (name: string) => new File(["%PDF-1.4"], name, { type: "application/pdf" });

  test("offers only analysed fill templates not yet attached; a document of another meeting moves here", async () => {
    const id = meeting();
    const other = meeting();
    doc({ meeting_id: id, name: "Attached" });
    doc({ name: "Analyzed", created_at: "2026-01-01T00:00:00.000Z" });
    const moving = doc({ name: "Elsewhere", state: "filled", meeting_id: other, created_at: "2026-02-01T00:00:00.000Z" });
    doc({ name: "Analyzing", state: "analyzing" });
    doc({ name: "Failed", state: "failed" });
    doc({ name: "Context", usage: "context" });
    backend.insertRows("documents", [{ owner_id: bob.id, name: "Bob's", usage: "fill", state: "analyzed" }]);
    show(id);
    await screen.findByRole("button", { name: "Client name" });
    const picker = await open();
    await waitFor(() => expect(within(picker).queryByText("Loading…")).toBeNull());
    expect(
      within(picker)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Elsewhere", "Analyzed", "Upload a PDF or Word doc"]);
    fireEvent.click(within(picker).getByRole("button", { name: "Elsewhere" }));
    await waitFor(() => expect(toasts()).toEqual([["success", "Document attached", 'Pendro will fill "Elsewhere" from this meeting.']]));
    expect(backend.rows("documents").find((d) => d.id === moving.id)!.meeting_id).toBe(id);
    expect(screen.queryByTestId("attach-picker")).toBeNull();
    const again = await open();
    await waitFor(() =>
      expect(
        within(again)
          .getAllByRole("button")
          .map((b) => b.textContent),
      ).toEqual(["Analyzed", "Upload a PDF or Word doc"]),
    );
  });

  test("nothing to offer says so; an upload attaches", async () => {
    const id = meeting();
    show(id);
    const picker = await open();
    await within(picker).findByText("No analyzed documents to attach. Upload a PDF below.");
    fireEvent.change(within(picker).getByTestId("attach-upload-input"), { target: { files: [pdf("Order.pdf")] } });
    await waitFor(() => expect(toasts()).toEqual([["success", "Document uploaded + attached", 'Pendro analyzed "Order" and will fill it from this meeting.']]));
    expect(backend.rows("documents")).toEqual([expect.objectContaining({ name: "Order", meeting_id: id, usage: "fill", state: "analyzed" })]);
    await screen.findByRole("button", { name: "Client name" });
  });

  test("an attach failing after an upload says Upload failed and leaves the document unattached; a wrong type too", async () => {
    const id = meeting();
    show(id);
    const picker = await open();
    // The attach is the first update after the analysis.
    const analyze = backend.functions.get("analyze-document")!;
    backend.functions.set("analyze-document", async (ctx) => {
      const answer = await analyze(ctx);
      backend.injectFault({ path: "/rest/v1/documents", method: "PATCH", status: 500, body: { message: "locked" }, times: 1 });
      return answer;
    });
    onTestFinished(() => void backend.functions.set("analyze-document", analyze));
    fireEvent.change(within(picker).getByTestId("attach-upload-input"), { target: { files: [pdf("Order.pdf")] } });
    await waitFor(() => expect(toasts()).toEqual([["error", "Upload failed", "Couldn't attach: locked"]]));
    expect(backend.rows("documents")).toEqual([expect.objectContaining({ name: "Order", meeting_id: null })]);
    expect(screen.getByTestId("attach-picker")).toBeTruthy();
    fireEvent.change(within(picker).getByTestId("attach-upload-input"), { target: { files: [new File(["x"], "notes.txt", { type: "text/plain" })] } });
    await waitFor(() => expect(toasts()[1]).toEqual(["error", "Upload failed", "Only PDF and Word (.docx) files are supported."]));
  });
});
