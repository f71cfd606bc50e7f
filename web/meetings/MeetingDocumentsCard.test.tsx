// The review page's documents card against the fake backend: automatic fills
// once the summary is ready, out of credit, hand edits and their failures.
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { scriptFill } = await import("../../tools/fake-backend/fixtures");
const { useToastStore } = await import("../core/toast/store");
const { MeetingDocumentsCard } = await import("./MeetingDocumentsCard");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });

const original = new Map(backend.functions);
const meeting = () => backend.insertRows("meetings", [{ owner_id: ada.id, title: "Deal" }])[0]!.id as string;
const doc = (meetingId: string, name: string, row: Record<string, unknown> = {}) =>
  backend.insertRows("documents", [
    {
      owner_id: ada.id,
      meeting_id: meetingId,
      name,
      usage: "fill",
      state: "analyzed",
      fields: [{ label: "Name", audience: "self", value: null }],
      created_at: new Date().toISOString(),
      ...row,
    },
  ])[0]!.id as string;
const fillsAsked = () =>
  backend.requestsTo("/functions/v1/fill-document").map((r) => (JSON.parse(r.body) as { template_document_id: string }).template_document_id);
const toasts = () => useToastStore.getState().toasts.map((t) => [t.title, t.description]);
const rowOf = (name: string) => screen.getByText(name).closest("li") as HTMLElement;
const badge = (name: string) => within(rowOf(name)).getByTestId("document-badge").textContent;

const show = (meetingId: string, summaryReady: boolean) =>
  renderRoute(<MeetingDocumentsCard meetingId={meetingId} summaryReady={summaryReady} />, "/meeting/x");

/** Holds each fill-document call until the test releases it. */
function holdFills(): Array<() => void> {
  const releases: Array<() => void> = [];
  backend.functions.set("fill-document", async (ctx) => {
    await new Promise<void>((r) => releases.push(r));
    return original.get("fill-document")!(ctx);
  });
  return releases;
}

beforeEach(() => {
  useToastStore.setState({ toasts: [] });
  backend.tables.set("account_balances", []);
  backend.requests.length = 0;
  backend.clearFaults();
  for (const [name, fn] of original) backend.functions.set(name, fn);
});
afterEach(() => cleanup());

describe("automatic fills", () => {
  test("with the summary ready, two fill documents fill one after the other", async () => {
    const id = meeting();
    const older = doc(id, "Older NDA", { created_at: "2026-03-01T00:00:00Z" });
    const newer = doc(id, "Newer SOW", { created_at: "2026-03-02T00:00:00Z" });
    scriptFill(backend, newer, [{ label: "Name", audience: "self", value: "Acme" }]);
    const releases = holdFills();
    show(id, true);
    await screen.findByText("Newer SOW");
    await eventually(() => releases.length === 1, "the first fill");
    expect(badge("Newer SOW")).toBe("Filling…");
    expect(within(rowOf("Newer SOW")).getByText("Filling from the transcript…")).toBeTruthy();
    expect(within(rowOf("Older NDA")).queryByText("Filling from the transcript…")).toBeNull();
    releases[0]!();
    await waitFor(() => expect(badge("Newer SOW")).toBe("1 / 1 filled"));
    await eventually(() => releases.length === 2, "the second fill");
    expect(within(rowOf("Older NDA")).getByText("Filling from the transcript…")).toBeTruthy();
    releases[1]!();
    await waitFor(() => expect(within(rowOf("Older NDA")).queryByText("Filling from the transcript…")).toBeNull());
    expect(fillsAsked()).toEqual([newer, older]);
  });

  test("out of credit on the first: the warning, and the second is not tried", async () => {
    const id = meeting();
    doc(id, "First", { created_at: "2026-03-02T00:00:00Z" });
    doc(id, "Second", { created_at: "2026-03-01T00:00:00Z" });
    backend.insertRows("account_balances", [{ user_id: ada.id, balance_cents: 0 }]);
    show(id, true);
    await waitFor(() => expect(toasts()).toContainEqual(["Out of credit", "Top up in Settings → Credits to auto-fill documents."]));
    expect(fillsAsked()).toHaveLength(1);
    expect(within(rowOf("Second")).getByText("Pendro fills this once the summary is ready.")).toBeTruthy();
    await eventually(() => backend.requestsTo("/rest/v1/account_balances").length > 0, "the balance reload");
    expect(fillsAsked()).toHaveLength(1);
  });

  test("nothing fills before the summary; a document filled on an earlier visit, a context one and one without fields never", async () => {
    const id = meeting();
    const done = doc(id, "Done before");
    backend.insertRows("document_fills", [
      { owner_id: ada.id, template_document_id: done, meeting_id: id, state: "filled", fields: [{ label: "Name", value: "Ada" }] },
    ]);
    doc(id, "Background", { usage: "context" });
    doc(id, "Blank form", { fields: [] });
    doc(id, "Still analyzing", { state: "analyzing" });
    const pending = doc(id, "To fill");
    show(id, false);
    await screen.findByText("To fill");
    expect(badge("Background")).toBe("Context");
    expect(within(rowOf("Background")).getByText("Attached as background context — Pendro reads it but won't fill it.")).toBeTruthy();
    expect(within(rowOf("Blank form")).getByText("No fillable fields detected.")).toBeTruthy();
    expect(badge("Still analyzing")).toBe("Analyzing…");
    expect(badge("Done before")).toBe("1 / 1 filled");
    expect(fillsAsked()).toEqual([]);
    cleanup();
    const { at } = show(id, true);
    await eventually(() => fillsAsked().length === 1, "the one fill");
    expect(fillsAsked()).toEqual([pending]);
    fireEvent.click(within(rowOf("To fill")).getByRole("button", { name: "Open" }));
    expect(at()).toBe(`/documents/${pending}`);
  });

  test("no documents says how to add one", async () => {
    // The picker offers the user's analysed documents of any meeting: here there are none.
    backend.tables.set("documents", []);
    show(meeting(), true);
    await screen.findByText(/No documents attached\./);
    fireEvent.click(screen.getByRole("button", { name: "Add document" }));
    await screen.findByText("No analyzed documents to attach. Upload a PDF below.");
  });
});

describe("hand edits", () => {
  async function twoEmptyFields() {
    const id = meeting();
    const template = doc(id, "Contract");
    backend.insertRows("document_fills", [
      {
        owner_id: ada.id,
        template_document_id: template,
        meeting_id: id,
        state: "filling",
        fields: [
          { label: "Signer", audience: "self", value: null, needs_input: true },
          { label: "Company", audience: "recipient", value: null, needs_input: true },
        ],
      },
    ]);
    show(id, true);
    await screen.findByText("Contract");
    return backend.rows("document_fills").find((f) => f.template_document_id === template)!;
  }
  const type = async (label: string, value: string) => {
    fireEvent.click(screen.getByRole("button", { name: new RegExp(label) }));
    const input = await screen.findByPlaceholderText(label);
    fireEvent.change(input, { target: { value } });
    fireEvent.keyDown(input, { key: "Enter" });
  };

  test("the first of two empty fields stores filling, the last filled", async () => {
    const fill = await twoEmptyFields();
    expect(within(screen.getByTestId("group-self")).getByText("0/1")).toBeTruthy();
    await type("Signer", "  Ada Lovelace ");
    await waitFor(() => expect(fill.state).toBe("filling"));
    await waitFor(() => expect((fill.fields as { value: unknown }[])[0]!.value).toBe("Ada Lovelace"));
    expect((fill.fields as { needs_input: unknown }[])[0]!.needs_input).toBe(false);
    expect(badge("Contract")).toBe("Filling…");
    await type("Company", "Acme");
    await waitFor(() => expect(fill.state).toBe("filled"));
    await waitFor(() => expect(badge("Contract")).toBe("2 / 2 filled"));
    expect(within(screen.getByTestId("group-recipient")).getByText("1/1")).toBeTruthy();
  });

  test("a blank text closes without a write; a failed save restores the fill with Couldn't save", async () => {
    const fill = await twoEmptyFields();
    await type("Signer", "   ");
    expect(backend.requestsTo("/rest/v1/document_fills").filter((r) => r.method === "PATCH")).toEqual([]);
    backend.injectFault({ method: "PATCH", path: "/rest/v1/document_fills", status: 500, body: { code: "XX000", message: "disk full" } });
    await type("Signer", "Ada");
    await waitFor(() => expect(toasts()).toContainEqual(["Couldn't save", "Couldn't save: disk full"]));
    await waitFor(() => expect(screen.queryByText("Ada")).toBeNull());
    expect(within(screen.getByTestId("group-self")).getByText("0/1")).toBeTruthy();
    expect(fill.state).toBe("filling");
  });
});
