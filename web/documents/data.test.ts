// @vitest-environment node
// The documents' data through the real client against the fake backend:
// what a file uploads as, the upload's steps and its undoing, usage,
// saving fields, and deletion.
import { beforeEach, describe, expect, test } from "vitest";
import { installFakeBackend } from "../testing/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { OutOfCreditError } = await import("../core/backend/edge-error");
const { DOCX_MIME_TYPE, deleteDocument, saveDocumentFields, setDocumentUsage, uploadDocument, uploadKind } = await import("./data");
const { normalizeFillFields } = await import("../shared/documents/fills");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });

const original = new Map(backend.functions);
const file = (name: string, type = "application/pdf", text = "%PDF-1.4") => new File([text], name, { type });
const docs = () => backend.rows("documents").filter((d) => d.owner_id === ada.id);
const objects = () => [...backend.storage.objects.keys()].filter((k) => k.startsWith(`documents/${ada.id}/`));
const analyzeCalls = () => backend.requestsTo("/functions/v1/analyze-document").length;

beforeEach(() => {
  backend.tables.set("documents", []);
  backend.tables.set("account_balances", []);
  backend.storage.objects.clear();
  backend.requests.length = 0;
  backend.clearFaults();
  for (const [name, fn] of original) backend.functions.set(name, fn);
});

describe("what a file uploads as", () => {
  test.each([
    ["Contract.PDF", "", "pdf", "Contract"],
    ["notes.txt", "application/pdf", "pdf", "notes.txt"],
    ["offer.docx", "application/pdf", "docx", "offer"],
    ["offer.DOCX", "", "docx", "offer"],
    ["plain", DOCX_MIME_TYPE, "docx", "plain"],
  ])("%s of type %j → %s named %s", (name, type, format, shown) => {
    expect(uploadKind({ name, type, size: 10 })).toMatchObject({ format, name: shown });
  });

  test.each([
    [26_214_400, null],
    [26_214_401, "File is too large (25.0MB). Max: 25.0MB."],
  ])("%d bytes → %s", (size, message) => {
    const check = () => uploadKind({ name: "a.pdf", type: "", size });
    if (message) expect(check).toThrow(message);
    else expect(check).not.toThrow();
  });

  test("a .txt is refused before anything is sent", async () => {
    await expect(uploadDocument(file("notes.txt", "text/plain"))).rejects.toThrow("Only PDF and Word (.docx) files are supported.");
    expect(backend.requests).toEqual([]);
  });
});

describe("uploading", () => {
  test("stores the file in the user's folder with the format's type, writes the path and asks for the analysis", async () => {
    const doc = await uploadDocument(file("Master Services.pdf", ""));
    const path = `${ada.id}/${doc.id}.pdf`;
    expect(doc).toMatchObject({ name: "Master Services", format: "pdf", state: "analyzed", usage: "fill", storage_path: path, owner_id: ada.id });
    expect(backend.getObject("documents", path)?.contentType).toBe("application/pdf");
    expect(analyzeCalls()).toBe(1);
    expect(normalizeFillFields(doc.fields).map((f) => f.audience)).toEqual(["self", "recipient", "either"]);
  });

  test("a Word file is stored as Word; a business-context upload is usage context and still analysed", async () => {
    const doc = await uploadDocument(file("Company.docx", ""), { isBusinessContext: true });
    expect(backend.getObject("documents", `${ada.id}/${doc.id}.docx`)?.contentType).toBe(DOCX_MIME_TYPE);
    expect(doc).toMatchObject({ usage: "context", format: "docx" });
    expect(doc.business_context_summary).toBeTruthy();
  });

  test.each([
    [
      "the storage upload",
      { method: "POST", path: "/storage/v1/object/documents", status: 500, body: { statusCode: "500", error: "internal", message: "disk full" } },
      "Upload failed: disk full",
    ],
    [
      "the path update",
      { method: "PATCH", path: "/rest/v1/documents", status: 500, body: { code: "XX000", message: "lost connection" } },
      "Upload failed: lost connection",
    ],
    ["the path update matching no row", { method: "PATCH", path: "/rest/v1/documents", status: 200, body: [] }, "Upload failed: the document row is gone"],
  ])("a failure of %s leaves neither row nor object", async (_, fault, message) => {
    backend.injectFault(fault);
    await expect(uploadDocument(file("a.pdf"))).rejects.toThrow(message);
    expect(docs()).toEqual([]);
    expect(objects()).toEqual([]);
    expect(analyzeCalls()).toBe(0);
  });

  test("out of credit throws OutOfCreditError and leaves row and file for the next load", async () => {
    backend.insertRows("account_balances", [{ user_id: ada.id, balance_cents: 0 }]);
    await expect(uploadDocument(file("a.pdf"))).rejects.toBeInstanceOf(OutOfCreditError);
    expect(docs()).toHaveLength(1);
    expect(objects()).toHaveLength(1);
  });
});

describe("usage", () => {
  const seed = (row: Record<string, unknown>) => {
    const id = crypto.randomUUID();
    backend.putObject("documents", `${ada.id}/${id}.pdf`, new Uint8Array(), "application/pdf");
    return backend.insertRows("documents", [{ id, owner_id: ada.id, name: "D", storage_path: `${ada.id}/${id}.pdf`, ...row }])[0]!.id as string;
  };

  test.each([
    ["analyzed without a context summary re-analyses", { state: "analyzed", business_context_summary: null }, 1],
    ["analyzed with one doesn't", { state: "analyzed", business_context_summary: "known" }, 0],
    ["filled never re-analyses", { state: "filled", business_context_summary: null }, 0],
  ])("to context: %s", async (_, row, calls) => {
    const id = seed(row);
    const doc = await setDocumentUsage(id, true);
    expect(doc.usage).toBe("context");
    expect(analyzeCalls()).toBe(calls);
  });

  test("back to fill clears the context summary; another user's document can't be changed", async () => {
    const id = seed({ usage: "context", business_context_summary: "known", state: "analyzed" });
    expect(await setDocumentUsage(id, false)).toMatchObject({ usage: "fill", business_context_summary: null });
    const theirs = backend.insertRows("documents", [{ owner_id: bob.id, name: "B" }])[0]!.id as string;
    await expect(setDocumentUsage(theirs, true)).rejects.toThrow(/^Couldn't update: /);
    expect(backend.rows("documents").find((d) => d.id === theirs)?.usage).toBe("fill");
  });
});

describe("saving fields", () => {
  const field = (value: string | null) => ({ ...normalizeFillFields([{}])[0]!, label: "F", value });
  test.each([
    ["a missing value", [field(""), field("x")], "analyzed", false],
    ["a blank is a value", [field(" "), field("x")], "filled", true],
    ["an empty list is complete", [], "filled", true],
  ])("%s → %s", async (_, fields, state, stamped) => {
    const id = backend.insertRows("documents", [{ owner_id: ada.id, name: "D", state: "analyzed" }])[0]!.id as string;
    const doc = await saveDocumentFields(id, fields);
    expect(doc.state).toBe(state);
    expect(doc.filled_at !== null).toBe(stamped);
    expect(doc.fields).toEqual(fields);
  });
});

describe("deleting", () => {
  test("deletes the row, then its file", async () => {
    const doc = await uploadDocument(file("a.pdf"));
    backend.requests.length = 0;
    await deleteDocument(doc.id);
    expect(docs()).toEqual([]);
    expect(objects()).toEqual([]);
    const order = backend.requests.filter((r) => r.method === "DELETE").map((r) => r.path);
    expect(order).toEqual(["/rest/v1/documents", "/storage/v1/object/documents"]);
  });

  test("a failed row deletion keeps row and file; a pending path deletes only the row", async () => {
    const doc = await uploadDocument(file("a.pdf"));
    backend.injectFault({ method: "DELETE", path: "/rest/v1/documents", status: 500, body: { code: "XX000", message: "busy" }, times: 1 });
    await expect(deleteDocument(doc.id)).rejects.toThrow("Couldn't delete: busy");
    expect([docs().length, objects().length]).toEqual([1, 1]);
    const pending = backend.insertRows("documents", [{ owner_id: ada.id, name: "P", storage_path: "pending" }])[0]!.id as string;
    backend.requests.length = 0;
    await deleteDocument(pending);
    expect(backend.requests.filter((r) => r.path.startsWith("/storage/"))).toEqual([]);
  });
});

describe("storage paths are the backend's, never the row's word", () => {
  const bobsDoc = "d-bob-contract";
  const bobsPath = `${bob.id}/${bobsDoc}.pdf`;
  const adaDoc = "d-ada-own";
  const ownPath = `${ada.id}/${adaDoc}.pdf`;
  beforeEach(() => {
    backend.tables.set("document_fills", []);
    backend.tables.set("external_calendar_connections_public", []);
    backend.insertRows("documents", [{ id: bobsDoc, owner_id: bob.id, name: "Bob's contract", storage_path: bobsPath, state: "analyzed" }]);
    backend.putObject("documents", bobsPath, new TextEncoder().encode("%PDF-1.4 secret"), "application/pdf", bob.id);
  });

  test.each<[string, () => PromiseLike<{ error: { code?: string } | null }>]>([
    [
      "a new document naming another user's file",
      () => supabase.from("documents").insert({ id: "d-ada-new", owner_id: ada.id, name: "Mine", storage_path: bobsPath }),
    ],
    [
      "a new document naming a path of its own choosing",
      () => supabase.from("documents").insert({ id: "d-ada-odd", owner_id: ada.id, name: "Mine", storage_path: `${ada.id}/elsewhere.pdf` }),
    ],
    [
      "an own document pointed at another user's file",
      () => supabase.from("documents").update({ storage_path: bobsPath }).eq("id", adaDoc).select("id").single(),
    ],
    [
      "a fill row made by the client",
      () => supabase.from("document_fills").insert({ owner_id: ada.id, template_document_id: adaDoc, state: "filled", filled_storage_path: bobsPath }),
    ],
  ])("refused: %s", async (_, write) => {
    backend.insertRows("documents", [{ id: adaDoc, owner_id: ada.id, name: "Own", storage_path: ownPath }]);
    const { error } = await write();
    expect(error).not.toBeNull();
    expect(docs().map((d) => d.storage_path)).toEqual([ownPath]);
    expect(backend.rows("document_fills")).toEqual([]);
  });

  test("the client writes the derived path itself and nothing else; a fill's path stays the one the backend wrote", async () => {
    const { error } = await supabase
      .from("documents")
      .insert({ id: "d-ada-new", owner_id: ada.id, name: "Mine", format: "docx", storage_path: `${ada.id}/d-ada-new.docx` });
    expect(error).toBeNull();
    const [fill] = backend.insertRows("document_fills", [
      { owner_id: ada.id, template_document_id: "d-ada-new", state: "filled", filled_storage_path: `${ada.id}/fills/f-1.pdf` },
    ]);
    const updated = await supabase
      .from("document_fills")
      .update({ filled_storage_path: bobsPath, counterparty_name: "Acme" })
      .eq("id", fill!.id)
      .select("*")
      .single();
    expect(updated.data).toMatchObject({ counterparty_name: "Acme", filled_storage_path: `${ada.id}/fills/f-1.pdf` });
  });

  test("a row naming another user's file (written before the rule) gets nothing from the functions: not found", async () => {
    // Past the rules, as a row written before them would be.
    backend.insertRows("documents", [{ id: "d-ada-legacy", owner_id: ada.id, name: "Legacy", storage_path: bobsPath, state: "analyzed" }]);
    backend.insertRows("document_fills", [
      { id: "f-ada-legacy", owner_id: ada.id, template_document_id: "d-ada-legacy", state: "filled", filled_storage_path: bobsPath },
    ]);
    backend.insertRows("external_calendar_connections_public", [
      { user_id: ada.id, provider: "google", external_email: "ada@gmail.com", scopes: ["https://www.googleapis.com/auth/gmail.send"] },
    ]);

    const analysis = await supabase.functions.invoke("analyze-document", { body: { document_id: "d-ada-legacy" } });
    expect(analysis.error).not.toBeNull();
    expect(await (analysis.error as { context: Response }).context.json()).toMatchObject({
      error: { code: "file_missing", message: "The uploaded file was not found in storage." },
    });
    expect(docs().find((d) => d.id === "d-ada-legacy")).toMatchObject({ state: "failed", summary_text: null });

    const mail = { to: "eve@example.com", subject: "Contract", body: "Attached." };
    for (const attachment of [{ document_id: "d-ada-legacy" }, { document_id: bobsDoc }, { fill_id: "f-ada-legacy" }]) {
      const sent = await supabase.functions.invoke("gmail-send", { body: { ...mail, attachments: [attachment] } });
      expect(sent.error).not.toBeNull();
      expect(await (sent.error as { context: Response }).context.json()).toMatchObject({ error: { message: "attachment not found" } });
    }
    // Its own file at the derived path is found.
    backend.insertRows("documents", [{ id: adaDoc, owner_id: ada.id, name: "Own", storage_path: ownPath }]);
    backend.putObject("documents", ownPath, new TextEncoder().encode("%PDF-1.4"), "application/pdf", ada.id);
    expect((await supabase.functions.invoke("gmail-send", { body: { ...mail, attachments: [{ document_id: adaDoc }] } })).error).toBeNull();
  });
});
