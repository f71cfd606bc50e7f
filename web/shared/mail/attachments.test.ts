import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { installFakeBackend } from "../../testing/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../../core/backend/client");
const { formatFileSize, listEmailAttachments, mimeTypeForFileName, pickBrowserFile, pickLocalAttachment, MAX_ATTACHMENT_BYTES } = await import("./attachments");

const PASSWORD = "long enough";
const ivy = backend.addUser("ivy@example.com", PASSWORD);
const max = backend.addUser("max@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ivy.email, password: PASSWORD });

afterEach(() => {
  backend.clearFaults();
  delete window.__PENDRO_IPC__;
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("formatFileSize", () => {
  test.each([
    [0, "0B"],
    [1023, "1023B"],
    [1024, "1.0KB"],
    [1536, "1.5KB"],
    [1_048_575, "1024.0KB"],
    [1_048_576, "1.0MB"],
    [MAX_ATTACHMENT_BYTES, "25.0MB"],
  ])("%d → %s", (bytes, label) => expect(formatFileSize(bytes)).toBe(label));
});

describe("mimeTypeForFileName", () => {
  test.each([
    ["Contract.PDF", "application/pdf"],
    ["backup.tar.gz", "application/octet-stream"],
    ["pdf", "application/pdf"],
    ["notes.txt", "text/plain"],
    ["deck.final.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"],
    ["photo.JPEG", "image/jpeg"],
    ["README", "application/octet-stream"],
    ["trailing.", "application/octet-stream"],
    ["x.constructor", "application/octet-stream"],
  ])("%s → %s", (name, type) => expect(mimeTypeForFileName(name)).toBe(type));
});

describe("listEmailAttachments", () => {
  const at = (minute: number) => `2026-03-01T10:${String(minute).padStart(2, "0")}:00.000Z`;

  beforeEach(() => {
    backend.tables.set("documents", []);
    backend.tables.set("document_fills", []);
    backend.insertRows("documents", [
      { id: "d-nda", owner_id: ivy.id, name: "NDA", meeting_id: null, storage_path: `${ivy.id}/d-nda.pdf`, created_at: at(1) },
      { id: "d-sow", owner_id: ivy.id, name: "SOW", meeting_id: "m-1", storage_path: `${ivy.id}/d-sow.pdf`, created_at: at(2) },
      { id: "d-msa", owner_id: ivy.id, name: null, meeting_id: null, storage_path: `${ivy.id}/d-msa.docx`, created_at: at(3) },
      { id: "d-up", owner_id: ivy.id, name: "Still uploading", meeting_id: "m-1", storage_path: "pending", created_at: at(9) },
      { id: "d-max", owner_id: max.id, name: "Max's plan", meeting_id: "m-1", storage_path: `${max.id}/d-max.pdf`, created_at: at(9) },
    ]);
    backend.insertRows("document_fills", [
      {
        id: "f-nda",
        owner_id: ivy.id,
        template_document_id: "d-nda",
        counterparty_name: "Acme",
        meeting_id: "m-1",
        state: "filled",
        filled_storage_path: "f/1.pdf",
        created_at: at(4),
      },
      {
        id: "f-sow",
        owner_id: ivy.id,
        template_document_id: "d-sow",
        counterparty_name: "",
        meeting_id: "m-2",
        state: "filled",
        filled_storage_path: "f/2.pdf",
        created_at: at(5),
      },
      {
        id: "f-gone",
        owner_id: ivy.id,
        template_document_id: "d-deleted",
        counterparty_name: "Globex",
        meeting_id: null,
        state: "filled",
        filled_storage_path: "f/3.pdf",
        created_at: at(6),
      },
      {
        id: "f-upl",
        owner_id: ivy.id,
        template_document_id: "d-up",
        counterparty_name: null,
        meeting_id: null,
        state: "filled",
        filled_storage_path: "f/4.pdf",
        created_at: at(7),
      },
      {
        id: "f-busy",
        owner_id: ivy.id,
        template_document_id: "d-nda",
        counterparty_name: "Busy",
        meeting_id: "m-1",
        state: "filling",
        filled_storage_path: null,
        created_at: at(8),
      },
      {
        id: "f-norender",
        owner_id: ivy.id,
        template_document_id: "d-nda",
        counterparty_name: "None",
        meeting_id: "m-1",
        state: "filled",
        filled_storage_path: null,
        created_at: at(8),
      },
      {
        id: "f-max",
        owner_id: max.id,
        template_document_id: "d-max",
        counterparty_name: "Max Co",
        meeting_id: "m-1",
        state: "filled",
        filled_storage_path: "f/5.pdf",
        created_at: at(9),
      },
    ]);
  });

  const summary = (options: Awaited<ReturnType<typeof listEmailAttachments>>) => options.map((o) => [o.key, o.name, o.fromThisMeeting]);

  test("with a meeting: its fills, its documents, then the other fills and documents, newest first", async () => {
    expect(summary(await listEmailAttachments("m-1"))).toEqual([
      ["fill:f-nda", "NDA — Acme", true],
      ["document:d-sow", "SOW", true],
      ["fill:f-upl", "Filled document", false],
      ["fill:f-gone", "Filled document — Globex", false],
      ["fill:f-sow", "SOW", false],
      ["document:d-msa", "Document", false],
      ["document:d-nda", "NDA", false],
    ]);
  });

  test("without a meeting: no badge, fills before documents", async () => {
    const options = await listEmailAttachments();
    expect(summary(options)).toEqual([
      ["fill:f-upl", "Filled document", false],
      ["fill:f-gone", "Filled document — Globex", false],
      ["fill:f-sow", "SOW", false],
      ["fill:f-nda", "NDA — Acme", false],
      ["document:d-msa", "Document", false],
      ["document:d-sow", "SOW", false],
      ["document:d-nda", "NDA", false],
    ]);
    expect(options.find((o) => o.key === "fill:f-nda")).toEqual({
      key: "fill:f-nda",
      kind: "fill",
      id: "f-nda",
      name: "NDA — Acme",
      fromThisMeeting: false,
      input: { fill_id: "f-nda" },
    });
    expect(options.find((o) => o.key === "document:d-nda")).toMatchObject({ kind: "document", id: "d-nda", input: { document_id: "d-nda" } });
  });

  test("the reads name no owner or workspace: the row rules keep other users' rows out", async () => {
    await listEmailAttachments("m-1");
    const documents = Object.fromEntries(backend.requestsTo("/rest/v1/documents").at(-1)!.query);
    const fills = Object.fromEntries(backend.requestsTo("/rest/v1/document_fills").at(-1)!.query);
    const range = { offset: "0", limit: "1000" };
    expect(documents).toEqual({ select: "id,name,meeting_id,created_at", storage_path: "neq.pending", order: "created_at.desc,id.desc", ...range });
    expect(fills).toEqual({
      select: "id,template_document_id,counterparty_name,filled_storage_path,state,meeting_id,created_at",
      state: "eq.filled",
      filled_storage_path: "not.is.null",
      order: "created_at.desc,id.desc",
      ...range,
    });
  });

  test("a library longer than one read is listed whole: the oldest fill and document too", async () => {
    const old = (i: number) => new Date(Date.UTC(2025, 0, 1) + i * 1000).toISOString();
    backend.insertRows(
      "documents",
      Array.from({ length: 1500 }, (_, i) => ({
        id: `d-old-${i}`,
        owner_id: ivy.id,
        name: `Old ${i}`,
        storage_path: `${ivy.id}/d-old-${i}.pdf`,
        created_at: old(i),
      })),
    );
    backend.insertRows(
      "document_fills",
      Array.from({ length: 1200 }, (_, i) => ({
        id: `f-old-${i}`,
        owner_id: ivy.id,
        template_document_id: `d-old-${i}`,
        counterparty_name: `Party ${i}`,
        state: "filled",
        filled_storage_path: `f/old-${i}.pdf`,
        created_at: old(i),
      })),
    );
    const options = await listEmailAttachments();
    expect(options.filter((o) => o.kind === "document")).toHaveLength(1500 + 3);
    expect(options.filter((o) => o.kind === "fill")).toHaveLength(1200 + 4);
    expect(options.map((o) => o.name)).toEqual(expect.arrayContaining(["Old 0", "Old 0 — Party 0"]));
  });

  test("a failed documents read fails the listing", async () => {
    backend.injectFault({ path: "/rest/v1/documents", status: 500, body: { code: "XX000", message: "disk full" } });
    await expect(listEmailAttachments()).rejects.toThrow(new Error("Couldn't load documents: disk full"));
  });

  test("a failed fills read only drops the fills, with a warning", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    backend.injectFault({ path: "/rest/v1/document_fills", status: 500, body: { code: "XX000", message: "fills broke" } });
    expect((await listEmailAttachments()).map((o) => o.kind)).toEqual(["document", "document", "document"]);
    expect(warn).toHaveBeenCalledWith("listEmailAttachments: fills query failed", "fills broke");
  });
});

/** A stand-in for the shell's bridge: the open dialog answers `picked`, reads answer `files`. */
function fakeShell(picked: unknown, files: Record<string, Uint8Array>) {
  const calls: [string, unknown][] = [];
  window.__PENDRO_IPC__ = {
    invoke: async (cmd: string, args: unknown) => {
      calls.push([cmd, args]);
      if (cmd === "plugin:dialog|open") return picked;
      if (cmd === "plugin:fs|read_file") {
        const bytes = files[(args as { path: string }).path];
        if (!bytes) throw "forbidden path";
        return Buffer.from(bytes).toString("base64");
      }
      throw `Command ${cmd} not found`;
    },
    emit: async () => undefined,
    listen: () => () => undefined,
  };
  return calls;
}

describe("pickLocalAttachment in the shell", () => {
  const hello = new TextEncoder().encode("hello, world");

  test.each([
    ["a Windows path", "C:\\Users\\ivy\\Q3 Report.PDF", "Q3 Report.PDF", "application/pdf"],
    ["a POSIX path", "/home/ivy/notes.txt", "notes.txt", "text/plain"],
    ["a path ending in a separator", "/home/ivy/", "attachment", "application/octet-stream"],
  ])("%s: the name is the last segment, the bytes are read at that path only", async (_, path, name, type) => {
    const calls = fakeShell(path, { [path]: hello });
    expect(await pickLocalAttachment()).toEqual({ name, sizeBytes: 12, input: { name, mime_type: type, data: "aGVsbG8sIHdvcmxk" } });
    expect(calls).toEqual([
      ["plugin:dialog|open", {}],
      ["plugin:fs|read_file", { path }],
    ]);
  });

  test.each([
    ["nothing", null],
    ["an empty path", ""],
    ["two paths", ["/a.txt", "/b.txt"]],
  ])("a dialog that returns %s gives nothing and reads nothing", async (_, picked) => {
    const calls = fakeShell(picked, {});
    expect(await pickLocalAttachment()).toBeNull();
    expect(calls.map(([cmd]) => cmd)).toEqual(["plugin:dialog|open"]);
  });

  test("an empty file fails", async () => {
    fakeShell("/home/ivy/empty.txt", { "/home/ivy/empty.txt": new Uint8Array(0) });
    await expect(pickLocalAttachment()).rejects.toThrow(new Error("That file is empty."));
  });

  test("a read the shell refuses fails with its text", async () => {
    fakeShell("/home/ivy/locked.txt", {});
    await expect(pickLocalAttachment()).rejects.toBe("forbidden path");
  });
});

describe("outside the shell", () => {
  /** The chooser as jsdom can't show it: a click delivers `file`, or does nothing for a cancel. */
  function chooser(file: File | null) {
    const inputs: HTMLInputElement[] = [];
    vi.spyOn(HTMLInputElement.prototype, "click").mockImplementation(function (this: HTMLInputElement) {
      inputs.push(this);
      if (!file) return;
      Object.defineProperty(this, "files", { value: [file] });
      this.dispatchEvent(new Event("change"));
    });
    return inputs;
  }

  test("the chosen file's name and bytes; the chooser takes one file of any type and is not placed on the page", async () => {
    const inputs = chooser(new File(["a,b\n1,2\n"], "table.csv"));
    expect(await pickLocalAttachment()).toEqual({ name: "table.csv", sizeBytes: 8, input: { name: "table.csv", mime_type: "text/csv", data: "YSxiCjEsMgo=" } });
    expect(inputs).toHaveLength(1);
    expect([inputs[0]!.type, inputs[0]!.multiple, inputs[0]!.accept, inputs[0]!.isConnected]).toEqual(["file", false, "", false]);
  });

  test.each([
    [MAX_ATTACHMENT_BYTES, null],
    [MAX_ATTACHMENT_BYTES + 1, "File is too large (25.0MB). Max: 25.0MB."],
    [0, "That file is empty."],
  ])("%d bytes: %s", async (size, refusal) => {
    chooser(new File([new Uint8Array(size)], "big.bin"));
    const picking = pickLocalAttachment();
    if (refusal) await expect(picking).rejects.toThrow(new Error(refusal));
    else {
      const picked = await picking;
      expect(picked).toMatchObject({ name: "big.bin", sizeBytes: size, input: { mime_type: "application/octet-stream" } });
      expect(picked!.input.data.length).toBe(Math.ceil(size / 3) * 4);
    }
  });

  test("a cancelled chooser gives nothing 400 ms after the window has focus back", async () => {
    vi.useFakeTimers();
    chooser(null);
    const removed = vi.spyOn(window, "removeEventListener");
    let result: unknown = "pending";
    void pickBrowserFile().then((r) => (result = r));
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(399);
    expect(result).toBe("pending");
    await vi.advanceTimersByTimeAsync(1);
    expect(result).toBeNull();
    expect(removed).toHaveBeenCalledWith("focus", expect.any(Function));
  });

  test("a choice that arrives within the 400 ms wins, once", async () => {
    vi.useFakeTimers();
    const inputs = chooser(null);
    let result: unknown = "pending";
    void pickBrowserFile().then((r) => (result = r));
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(200);
    const file = new File(["x"], "late.txt");
    Object.defineProperty(inputs[0]!, "files", { value: [file] });
    inputs[0]!.dispatchEvent(new Event("change"));
    await vi.advanceTimersByTimeAsync(400);
    expect(result).toBe(file);
  });

  test("an empty selection gives nothing", async () => {
    vi.spyOn(HTMLInputElement.prototype, "click").mockImplementation(function (this: HTMLInputElement) {
      Object.defineProperty(this, "files", { value: [] });
      this.dispatchEvent(new Event("change"));
    });
    expect(await pickLocalAttachment()).toBeNull();
  });
});
