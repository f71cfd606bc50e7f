// @vitest-environment node
// Document fills through the real client against the fake backend, and the
// reading of stored fields by table.
import { beforeEach, describe, expect, test } from "vitest";
import { installFakeBackend } from "../../testing/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../../core/backend/client");
const { OutOfCreditError } = await import("../../core/backend/edge-error");
const { scriptFill } = await import("../../../tools/fake-backend/fixtures");
const { deleteFill, fillDocument, getFillFileUrl, listMeetingFills, normalizeFillFields, saveFillFields } = await import("./fills");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });

const meeting = (owner = ada.id) => backend.insertRows("meetings", [{ owner_id: owner, title: "Deal" }])[0]!.id as string;
const template = (owner = ada.id) =>
  backend.insertRows("documents", [
    { owner_id: owner, name: "NDA", usage: "fill", state: "analyzed", fields: [{ label: "Name", audience: "self", value: null }] },
  ])[0]!.id as string;
const fillCalls = () => backend.requestsTo("/functions/v1/fill-document").length;

beforeEach(() => {
  backend.tables.set("account_balances", []);
  backend.clearFaults();
});

const FIELD = {
  label: "Untitled",
  description: null,
  type: "text",
  audience: "self",
  value: null,
  inferred_value: null,
  inferred_source: null,
  needs_input: false,
  source_quote: null,
  position: null,
  widget_name: null,
};

describe("normalizeFillFields", () => {
  test.each([
    ["null", null, []],
    ["an object", { label: "Name" }, []],
    ["a text", '[{"label":"Name"}]', []],
    ["non-objects and an empty object", [null, 5, {}], [FIELD]],
    [
      "known values kept, unknown ones defaulted",
      [
        { label: "Fee", type: "currency", audience: "recipient", value: "$5", needs_input: true, source_quote: "five dollars" },
        { label: 3, type: "hologram", audience: "them", value: 7, needs_input: "yes" },
      ],
      [
        { ...FIELD, label: "Fee", type: "currency", audience: "recipient", value: "$5", needs_input: true, source_quote: "five dollars" },
        { ...FIELD, label: "Untitled" },
      ],
    ],
  ])("%s", (_, value, expected) => {
    expect(normalizeFillFields(value)).toEqual(expected);
  });
});

describe("fillDocument", () => {
  test("overlapping requests differing in e-mail case and blanks send one; one after it settles sends another", async () => {
    const id = meeting();
    const doc = template();
    scriptFill(backend, doc, [{ label: "Name", audience: "self", value: "Ada" }]);
    const before = fillCalls();
    const [a, b] = await Promise.all([
      fillDocument({ templateDocumentId: doc, meetingId: id, counterpartyEmail: "Bob@Acme.com" }),
      fillDocument({ templateDocumentId: doc, meetingId: id, counterpartyEmail: "  bob@acme.com " }),
    ]);
    expect(a).toBe(b);
    expect(fillCalls() - before).toBe(1);
    expect(a).toMatchObject({ template_document_id: doc, meeting_id: id, state: "filled" });
    expect(a.fields[0]).toMatchObject({ label: "Name", value: "Ada" });
    const c = await fillDocument({ templateDocumentId: doc, meetingId: id, counterpartyEmail: "bob@acme.com" });
    expect(c.id).not.toBe(a.id);
    expect(fillCalls() - before).toBe(2);
  });

  test("out of credit throws OutOfCreditError", async () => {
    backend.insertRows("account_balances", [{ user_id: ada.id, balance_cents: 0 }]);
    await expect(fillDocument({ templateDocumentId: template(), meetingId: meeting() })).rejects.toBeInstanceOf(OutOfCreditError);
  });

  test.each([
    ["another user's template", () => ({ templateDocumentId: template(bob.id), meetingId: meeting() }), "Fill failed: Document not found"],
    ["another user's meeting", () => ({ templateDocumentId: template(), meetingId: meeting(bob.id) }), "Fill failed: Meeting not found"],
  ])("%s is refused and makes no fill", async (_, request, message) => {
    const fills = backend.rows("document_fills").length;
    await expect(fillDocument(request())).rejects.toEqual(new Error(message));
    expect(backend.rows("document_fills")).toHaveLength(fills);
  });
});

describe("saveFillFields and listMeetingFills", () => {
  test("a partly filled list stores filling; a complete one filled with filled_at; the meeting's fills come newest first", async () => {
    const id = meeting();
    const doc = template();
    scriptFill(backend, doc, [
      { label: "A", value: null },
      { label: "B", value: "" },
    ]);
    const fill = await fillDocument({ templateDocumentId: doc, meetingId: id });
    expect(fill.state).toBe("filling");
    const partly = await saveFillFields(
      fill.id,
      fill.fields.map((f, i) => (i === 0 ? { ...f, value: "x" } : f)),
    );
    expect(partly).toMatchObject({ state: "filling", filled_at: null });
    const whole = await saveFillFields(
      fill.id,
      partly.fields.map((f) => ({ ...f, value: "x" })),
    );
    expect(whole.state).toBe("filled");
    expect(whole.filled_at).not.toBeNull();
    const later = await fillDocument({ templateDocumentId: doc, meetingId: id });
    expect((await listMeetingFills(id)).map((f) => f.id)).toEqual([later.id, fill.id]);
  });

  test("a save the backend refuses throws Couldn't save", async () => {
    backend.injectFault({ method: "PATCH", path: "/rest/v1/document_fills", status: 500, body: { code: "XX000", message: "disk full" } });
    await expect(saveFillFields("any", [])).rejects.toEqual(new Error("Couldn't save: disk full"));
  });
});

describe("a fill's file", () => {
  test("the fill's generated PDF is in the caller's folder and served by its signed link", async () => {
    const fill = await fillDocument({ templateDocumentId: template(), meetingId: meeting() });
    expect(fill.filled_storage_path).toBe(`${ada.id}/fills/${fill.id}.pdf`);
    const answer = await fetch(await getFillFileUrl(fill));
    expect([answer.status, answer.headers.get("content-type"), (await answer.text()).slice(0, 8)]).toEqual([200, "application/pdf", "%PDF-1.4"]);
  });

  test.each([
    ["no path", { filled_storage_path: null }, "This fill has no rendered PDF yet."],
    ["a missing object", { filled_storage_path: `${"x"}/gone.pdf` }, "Couldn't sign URL: Object not found"],
  ])("%s fails", async (_, fill, message) => {
    await expect(getFillFileUrl(fill)).rejects.toThrow(message);
  });

  test("deleteFill deletes the row, then its file; a failed deletion keeps both", async () => {
    const fill = await fillDocument({ templateDocumentId: template(), meetingId: meeting(), counterpartyEmail: "del@x.com" });
    const path = fill.filled_storage_path!;
    backend.injectFault({ method: "DELETE", path: "/rest/v1/document_fills", status: 500, body: { code: "XX000", message: "busy" }, times: 1 });
    await expect(deleteFill(fill.id)).rejects.toThrow("Couldn't delete fill: busy");
    expect(backend.getObject("documents", path)).toBeDefined();
    await deleteFill(fill.id);
    expect(backend.rows("document_fills").some((f) => f.id === fill.id)).toBe(false);
    expect(backend.getObject("documents", path)).toBeUndefined();
  });
});
