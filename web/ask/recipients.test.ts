// @vitest-environment node
import { describe, expect, test } from "vitest";
import { EMAIL_PATTERN, appendSignature, commitRecipient, parseRecipientList } from "./recipients";

describe("EMAIL_PATTERN", () => {
  test.each<[string, boolean]>([
    ["ann@acme.com", true],
    ["a@b.c", true],
    ["first.last+tag@mail.example.co.uk", true],
    ["ann@localhost", false],
    ["@acme.com", false],
    ["ann@.com", false],
    ["ann@acme.", false],
    ["ann@@acme.com", false],
    ["ann@ac@me.com", false],
    ["ann lee@acme.com", false],
    [" ann@acme.com", false],
    ["ann@acme.com\n", false],
    ["ann@acme.com,bo@acme.com", false],
    ["<ann@acme.com>", true],
    ["", false],
  ])("%j → %s", (text, valid) => {
    expect(EMAIL_PATTERN.test(text)).toBe(valid);
  });
});

describe("parseRecipientList", () => {
  test.each<[string, string, string[]]>([
    ["two addresses", "ann@acme.com, bo@acme.com", ["ann@acme.com", "bo@acme.com"]],
    ["every separator run", "ann@acme.com;; bo@acme.com\n\tcy@acme.com ,;, dee@acme.com", ["ann@acme.com", "bo@acme.com", "cy@acme.com", "dee@acme.com"]],
    ["a repeat in other case shows once, as first written", "Ann@Acme.com, ann@acme.COM", ["Ann@Acme.com"]],
    ["invalid entries are dropped", "ann@acme.com, not-an-address, Bo <bo@acme.com>", ["ann@acme.com", "<bo@acme.com>"]],
    ["nothing", "", []],
    ["only separators", " ,; ", []],
  ])("%s", (_, text, list) => {
    expect(parseRecipientList(text)).toEqual(list);
  });
});

describe("the commit rule", () => {
  const list = ["ann@acme.com"];
  test.each<[string, string, string[]]>([
    ["a new address is appended as typed", "  Bo@Acme.com ", ["ann@acme.com", "Bo@Acme.com"]],
    ["trailing commas and semicolons go", "bo@acme.com,;, ", ["ann@acme.com", "bo@acme.com"]],
    ["an address already there, in other case, is not added", "ANN@acme.com", ["ann@acme.com"]],
    ["invalid text is dropped", "bo@acme", ["ann@acme.com"]],
    ["two pasted addresses are one invalid text", "bo@acme.com cy@acme.com", ["ann@acme.com"]],
    ["empty text adds nothing", " ;", ["ann@acme.com"]],
  ])("%s", (_, typed, expected) => {
    expect(commitRecipient(list, typed)).toEqual(expected);
  });

  test("nothing added gives the same list back", () => {
    expect(commitRecipient(list, "nope")).toBe(list);
  });
});

describe("appendSignature", () => {
  test.each<[string, string, string | null | undefined, string]>([
    ["a blank line before the signature", "Thanks", "Ivy\nAcme", "Thanks\n\nIvy\nAcme"],
    ["the body's trailing white space goes first", "Thanks  \n\n \n", "Ivy", "Thanks\n\nIvy"],
    ["the signature is trimmed", "Thanks", "\n  Ivy  \n", "Thanks\n\nIvy"],
    ["an empty body becomes the signature", " \n", "Ivy", "Ivy"],
    ["a blank signature leaves the body unchanged", "Thanks  \n", "  \n ", "Thanks  \n"],
    ["no signature", "Thanks", null, "Thanks"],
    ["no signature given at all", "Thanks", undefined, "Thanks"],
  ])("%s", (_, body, signature, expected) => {
    expect(appendSignature(body, signature)).toBe(expected);
  });
});
