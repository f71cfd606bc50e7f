// @vitest-environment node
// The fills' rules by table: the counterparty, the file name, the viewer's
// mode, notice and description.
import { describe, expect, test } from "vitest";
import { counterpartyOf, fillDescription, fillFieldListNotice, fillFileName, fillViewMode } from "./fill-rules";
import type { DocumentFill } from "../shared/documents/fills";

const fill = (row: Partial<DocumentFill> = {}): DocumentFill => ({
  id: "f1",
  template_document_id: "d1",
  meeting_id: null,
  counterparty_name: null,
  counterparty_email: null,
  state: "filled",
  fields: [],
  filled_storage_path: "u/fills/f1.pdf",
  filled_at: null,
  last_error: null,
  created_at: "2025-01-02T23:30:00.000Z",
  ...row,
});

describe("counterpartyOf", () => {
  test.each([
    [
      "first own, second without external → the second",
      [
        { name: "Me", email: "me@x.com", external: false },
        { name: "Bo", email: "bo@y.com" },
      ],
      { name: "Bo", email: "bo@y.com" },
    ],
    ["external true counts", [{ name: "Al", email: "al@y.com", external: true }], { name: "Al", email: "al@y.com" }],
    ["missing name and e-mail are empty", [{ external: true }], { name: "", email: "" }],
    ["only own participants", [{ name: "Me", external: false }], { name: "", email: "" }],
    ["non-objects are skipped", [null, "Bo", { name: "Cy" }], { name: "Cy", email: "" }],
    ["no participants", null, { name: "", email: "" }],
  ])("%s", (_, participants, expected) => {
    expect(counterpartyOf(participants)).toEqual(expected);
  });
});

describe("fillFileName", () => {
  test.each([
    [
      "the worked example",
      "Blue River & Co. NDA",
      { counterparty_name: "Café Nord", filled_at: "2025-03-14T10:00:00.000Z" },
      "Blue River  Co NDA — Caf Nord 2025-03-14.pdf",
    ],
    ["Cyrillic name → document", "Договор", { counterparty_name: "Acme" }, "document — Acme 2025-01-02.pdf"],
    ["punctuation only → document", "&&..!", {}, "document — fill 2025-01-02.pdf"],
    ["no counterparty → fill; created_at's day as stored", "NDA", {}, "NDA — fill 2025-01-02.pdf"],
    ["a Word fill → .docx", "NDA", { counterparty_name: "Bo", filled_storage_path: "u/fills/f1.DOCX" }, "NDA — Bo 2025-01-02.docx"],
    ["no date at all → fill", "NDA", { created_at: "" }, "NDA — fill fill.pdf"],
    ["a counterparty with / and .. → no path in the name", "NDA", { counterparty_name: "../Acme/Ltd" }, "NDA — AcmeLtd 2025-01-02.pdf"],
    ["a counterparty of dots and slashes only → fill", "NDA", { counterparty_name: "../.." }, "NDA — fill 2025-01-02.pdf"],
  ])("%s", (_, name, row, expected) => {
    expect(fillFileName(name, fill(row as Partial<DocumentFill>))).toBe(expected);
  });
});

describe("the viewer's rules", () => {
  test.each([
    ["filled PDF", { state: "filled", filled_storage_path: "a.pdf" }, false, "pdf"],
    ["filled PDF that failed to render", { state: "filled", filled_storage_path: "a.pdf" }, true, "fields"],
    ["Word", { state: "filled", filled_storage_path: "a.docx" }, false, "fields"],
    ["filling with a path", { state: "filling", filled_storage_path: "a.pdf" }, false, "fields"],
    ["filled without a path", { state: "filled", filled_storage_path: null }, false, "fields"],
  ] as const)("%s → %s", (_, row, failed, mode) => {
    expect(fillViewMode(fill(row as Partial<DocumentFill>), failed)).toBe(mode);
  });

  test.each([
    [true, true, "Word (.docx) forms can't preview inline — download to open it. Here's what was filled:"],
    [false, true, "Couldn't render the PDF here — download to open it. Here's what was filled:"],
    [false, false, "No rendered file yet — re-run the fill. Here's what was captured:"],
  ])("notice for Word %s, file %s", (docx, file, text) => {
    expect(fillFieldListNotice(docx, file)).toBe(text);
  });

  test("the description counts fields with a non-empty value", () => {
    const field = (value: string | null) => ({
      label: "x",
      description: null,
      type: "text" as const,
      audience: "self" as const,
      value,
      inferred_value: null,
      inferred_source: null,
      needs_input: false,
      source_quote: null,
      position: null,
      widget_name: null,
    });
    expect(fillDescription(fill({ fields: [field("a"), field(""), field(null), field("b")] }))).toBe("Filled form · 2/4 fields");
  });
});
