// @vitest-environment node
import { describe, expect, test } from "vitest";
import { addAddresses, addressesToSend, isAddressList, looksLikeEmail, splitAddresses } from "./invite-addresses";

describe("invite addresses", () => {
  test.each<[string, string[], string, string[]]>([
    ["spaces", [], "a@x.io b@x.io   c@x.io", ["a@x.io", "b@x.io", "c@x.io"]],
    ["commas and semicolons", [], "a@x.io,b@x.io;c@x.io, ;d@x.io", ["a@x.io", "b@x.io", "c@x.io", "d@x.io"]],
    ["line breaks and tabs", [], "a@x.io\nb@x.io\r\n\tc@x.io\n", ["a@x.io", "b@x.io", "c@x.io"]],
    ["mixed case, lower-cased", [], "Ada@Example.COM", ["ada@example.com"]],
    ["duplicates in any case, first place kept", [], "b@x.io A@x.io b@X.io a@x.io", ["b@x.io", "a@x.io"]],
    ["already a chip", ["a@x.io"], "A@X.IO, c@x.io", ["a@x.io", "c@x.io"]],
    ["invalid pieces are kept as chips", [], "nope, a@x.io, x@y", ["nope", "a@x.io", "x@y"]],
    ["only separators", ["a@x.io"], " ,; \n", ["a@x.io"]],
  ])("%s", (_, chips, text, expected) => {
    expect(addAddresses(chips, text)).toEqual(expected);
  });

  test("nothing new gives the same list back", () => {
    const chips = ["a@x.io"];
    expect(addAddresses(chips, "A@x.io")).toBe(chips);
    expect(splitAddresses("  ")).toEqual([]);
  });

  test.each<[string, boolean]>([
    ["a@b.co", true],
    ["first.last+tag@sub.example.org", true],
    ["a@b", false],
    ["a@.co", false],
    ["a@b.", false],
    ["@b.co", false],
    ["a b@c.co", false],
    ["a@@b.co", false],
    ["", false],
  ])("looksLikeEmail(%j) is %s", (text, valid) => {
    expect(looksLikeEmail(text)).toBe(valid);
  });

  test("what is sent: the valid chips, then the typed text unless it is a chip already", () => {
    expect(addressesToSend(["a@x.io", "bad"], "  B@x.io ")).toEqual(["a@x.io", "b@x.io"]);
    expect(addressesToSend(["a@x.io"], "A@X.io")).toEqual(["a@x.io"]);
    expect(addressesToSend(["bad"], "also bad")).toEqual([]);
    // The typed text isn't split: two addresses in it are one invalid text.
    expect(addressesToSend([], "a@x.io b@x.io")).toEqual([]);
  });

  test.each<[string, boolean]>([
    ["a@x.io", false],
    ["a@x.io,b@x.io", true],
    ["a@x.io b@x.io", true],
    ["a@x.io\n", true],
    ["a@x.io;", true],
  ])("a paste of %j is taken over: %s", (text, list) => {
    expect(isAddressList(text)).toBe(list);
  });
});
