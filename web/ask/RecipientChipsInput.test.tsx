import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createRef, useState } from "react";
import type { RecipientSuggestion } from "../shared/mail/email";

// Suggestions answer when the test says so, so that order and timing are the test's.
const pending: { query: string; limit: number; resolve(list: RecipientSuggestion[]): void }[] = [];
vi.mock("../shared/mail/email", () => ({
  suggestRecipients: (query: string, limit: number) => new Promise<RecipientSuggestion[]>((resolve) => pending.push({ query, limit, resolve })),
}));
const { RecipientChipsInput } = await import("./RecipientChipsInput");
type Handle = import("./RecipientChipsInput").RecipientChipsInputHandle;

const ann: RecipientSuggestion = { email: "ann@acme.com", displayName: "Ann Lee", source: "gmail" };
const anders: RecipientSuggestion = { email: "anders@acme.com", displayName: null, source: "meetings" };

let changes: string[][] = [];
function Field({ initial = [], handle }: { initial?: string[]; handle?: React.Ref<Handle> }) {
  const [list, setList] = useState(initial);
  return (
    <RecipientChipsInput
      ref={handle}
      label="To"
      placeholder="name@company.com — add multiple"
      value={list}
      onChange={(next) => {
        changes.push(next);
        setList(next);
      }}
    />
  );
}

beforeEach(() => {
  vi.useFakeTimers();
  pending.length = 0;
  changes = [];
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const field = () => screen.getByLabelText("To") as HTMLInputElement;
const chips = () => screen.queryAllByTestId("recipient-chip").map((c) => c.textContent);
const options = () => screen.queryAllByRole("option").map((o) => [o.textContent, o.getAttribute("aria-selected")]);
const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const type = (text: string) => fireEvent.change(field(), { target: { value: text } });
const key = (k: string) => fireEvent.keyDown(field(), { key: k });
async function answer(index: number, list: RecipientSuggestion[]) {
  await act(async () => pending[index]!.resolve(list));
}

describe("suggestions", () => {
  test("one request after 140 ms of quiet, with the trimmed text and the limit 8", async () => {
    render(<Field />);
    fireEvent.focus(field());
    await wait(100);
    type(" a");
    await wait(100);
    type(" an");
    await wait(139);
    expect(pending).toHaveLength(0);
    await wait(1);
    expect(pending.map((p) => [p.query, p.limit])).toEqual([["an", 8]]);
    await answer(0, [ann, anders]);
    expect(options()).toEqual([
      ["Ann Leeann@acme.comgmail", "true"],
      ["anders@acme.commeetings", "false"],
    ]);
  });

  test("focusing asks with the empty text too", async () => {
    render(<Field />);
    fireEvent.focus(field());
    await wait(140);
    expect(pending.map((p) => p.query)).toEqual([""]);
  });

  test("an older answer never replaces a newer request's", async () => {
    render(<Field />);
    fireEvent.focus(field());
    type("a");
    await wait(140);
    type("an");
    await wait(140);
    expect(pending.map((p) => p.query)).toEqual(["a", "an"]);
    await answer(1, [ann]);
    await answer(0, [anders]);
    expect(options().map(([text]) => text)).toEqual(["Ann Leeann@acme.comgmail"]);
  });

  test("addresses already in the field are not offered, in any case", async () => {
    render(<Field initial={["ANN@acme.com"]} />);
    fireEvent.focus(field());
    await wait(140);
    await answer(0, [ann, anders]);
    expect(options().map(([text]) => text)).toEqual(["anders@acme.commeetings"]);
  });

  test("the arrows move the highlight and stop at the ends; Enter takes the highlighted row", async () => {
    render(<Field />);
    fireEvent.focus(field());
    type("an");
    await wait(140);
    await answer(0, [ann, anders]);
    key("ArrowUp");
    expect(options().map(([, selected]) => selected)).toEqual(["true", "false"]);
    key("ArrowDown");
    key("ArrowDown");
    expect(options().map(([, selected]) => selected)).toEqual(["false", "true"]);
    expect(fireEvent.keyDown(field(), { key: "Enter" })).toBe(false);
    expect(chips()).toEqual(["anders@acme.com"]);
    expect([field().value, options()]).toEqual(["", []]);
  });

  test("pressing a row adds only that address, even after the input lost focus", async () => {
    render(<Field />);
    fireEvent.focus(field());
    type("bo@acme.com");
    await wait(140);
    await answer(0, [ann]);
    fireEvent.blur(field());
    fireEvent.mouseDown(screen.getByRole("option"));
    await wait(200);
    expect(chips()).toEqual(["ann@acme.com"]);
    expect(changes).toEqual([["ann@acme.com"]]);
  });
});

describe("committing", () => {
  test.each([",", ";"])("%j commits the typed text, not the highlighted suggestion, and is not typed", async (k) => {
    render(<Field />);
    fireEvent.focus(field());
    type("bo@acme.com");
    await wait(140);
    await answer(0, [ann]);
    expect(fireEvent.keyDown(field(), { key: k })).toBe(false);
    expect(chips()).toEqual(["bo@acme.com"]);
  });

  test("Enter without a suggestion list commits the typed text; invalid text is dropped silently", async () => {
    render(<Field />);
    type("bo@acme.com,");
    key("Enter");
    type("not an address");
    key("Enter");
    expect(chips()).toEqual(["bo@acme.com"]);
    expect(field().value).toBe("");
  });

  test("leaving the field commits 120 ms later and hides the list", async () => {
    render(<Field />);
    fireEvent.focus(field());
    await wait(140);
    await answer(0, [ann]);
    type("bo@acme.com");
    fireEvent.blur(field());
    await wait(119);
    expect(chips()).toEqual([]);
    await wait(1);
    expect(chips()).toEqual(["bo@acme.com"]);
    expect(options()).toEqual([]);
  });

  test("the commit the send asks for takes the typed text at once", async () => {
    const handle = createRef<Handle>();
    render(<Field initial={["ann@acme.com"]} handle={handle} />);
    type("bo@acme.com");
    let list: string[] = [];
    act(() => {
      list = handle.current!.commitTyped();
    });
    expect(list).toEqual(["ann@acme.com", "bo@acme.com"]);
    expect(chips()).toEqual(["ann@acme.com", "bo@acme.com"]);
    act(() => {
      list = handle.current!.commitTyped();
    });
    expect(list).toEqual(["ann@acme.com", "bo@acme.com"]);
  });
});

describe("chips", () => {
  test("Backspace with no typed text drops the last chip; with typed text it edits", () => {
    render(<Field initial={["ann@acme.com", "bo@acme.com"]} />);
    type("c");
    expect(fireEvent.keyDown(field(), { key: "Backspace" })).toBe(true);
    expect(chips()).toEqual(["ann@acme.com", "bo@acme.com"]);
    type("");
    key("Backspace");
    expect(chips()).toEqual(["ann@acme.com"]);
  });

  test("a chip's remove button drops that address; the placeholder shows only while the list is empty", () => {
    render(<Field initial={["ann@acme.com", "bo@acme.com"]} />);
    expect(field().placeholder).toBe("");
    fireEvent.click(screen.getByRole("button", { name: "Remove ann@acme.com" }));
    fireEvent.click(screen.getByRole("button", { name: "Remove bo@acme.com" }));
    expect(chips()).toEqual([]);
    expect(field().placeholder).toBe("name@company.com — add multiple");
  });
});
