// @vitest-environment node
// The notes' saving, with a write the test answers by hand.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { NotesSaver, NOTES_AUTOSAVE_MS } from "./notes";

let writes: { text: string; answer(error?: string): void }[] = [];
let failures: [string, boolean][] = [];
const write = (text: string) =>
  new Promise<{ error: { message: string } | null }>((resolve) =>
    writes.push({ text, answer: (error) => resolve({ error: error ? { message: error } : null }) }),
  );
const make = (stored = "") => new NotesSaver(stored, write, (message, flush) => failures.push([message, flush]));
const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  writes = [];
  failures = [];
});
afterEach(() => vi.useRealTimers());

describe("NotesSaver", () => {
  test("a text left alone for 750 ms is written; a burst with shorter pauses makes one write", async () => {
    const saver = make();
    saver.edited("a");
    await vi.advanceTimersByTimeAsync(NOTES_AUTOSAVE_MS - 1);
    saver.edited("ab");
    await vi.advanceTimersByTimeAsync(NOTES_AUTOSAVE_MS - 1);
    saver.edited("abc");
    await vi.advanceTimersByTimeAsync(NOTES_AUTOSAVE_MS - 1);
    expect(writes).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(writes.map((w) => w.text)).toEqual(["abc"]);
  });

  test("leaving 200 ms after the last keystroke writes at once", async () => {
    const saver = make("old");
    saver.edited("new");
    await vi.advanceTimersByTimeAsync(200);
    saver.flush("new");
    await settle();
    expect(writes.map((w) => w.text)).toEqual(["new"]);
    await vi.advanceTimersByTimeAsync(NOTES_AUTOSAVE_MS);
    expect(writes).toHaveLength(1);
  });

  test("leaving with nothing changed writes nothing", async () => {
    const saver = make("same");
    saver.flush("same");
    await settle();
    expect(writes).toEqual([]);
  });

  test("one write in flight; the newest text goes next, the ones between are skipped", async () => {
    const saver = make();
    saver.edited("one");
    await vi.advanceTimersByTimeAsync(NOTES_AUTOSAVE_MS);
    saver.edited("two");
    await vi.advanceTimersByTimeAsync(NOTES_AUTOSAVE_MS);
    saver.edited("three");
    await vi.advanceTimersByTimeAsync(NOTES_AUTOSAVE_MS);
    expect(writes.map((w) => w.text)).toEqual(["one"]);
    writes[0]!.answer();
    await settle();
    expect(writes.map((w) => w.text)).toEqual(["one", "three"]);
    writes[1]!.answer();
    await saver.idle();
  });

  test("an edit back to the stored text is written after another text was saved", async () => {
    const saver = make("start");
    saver.edited("changed");
    await vi.advanceTimersByTimeAsync(NOTES_AUTOSAVE_MS);
    writes[0]!.answer();
    await settle();
    saver.edited("start");
    await vi.advanceTimersByTimeAsync(NOTES_AUTOSAVE_MS);
    expect(writes.map((w) => w.text)).toEqual(["changed", "start"]);
  });

  test("an edit back while the other text is still being written is written after it", async () => {
    const saver = make("start");
    saver.edited("changed");
    await vi.advanceTimersByTimeAsync(NOTES_AUTOSAVE_MS);
    saver.edited("start");
    await vi.advanceTimersByTimeAsync(NOTES_AUTOSAVE_MS);
    writes[0]!.answer();
    await settle();
    expect(writes.map((w) => w.text)).toEqual(["changed", "start"]);
  });

  test("a failed autosave is reported and the text is tried again with the next write; a failed flush is reported as one", async () => {
    const saver = make();
    saver.edited("x");
    await vi.advanceTimersByTimeAsync(NOTES_AUTOSAVE_MS);
    writes[0]!.answer("offline");
    await settle();
    expect(failures).toEqual([["offline", false]]);
    saver.flush("x");
    await settle();
    writes[1]!.answer("still offline");
    await settle();
    expect(failures).toEqual([
      ["offline", false],
      ["still offline", true],
    ]);
  });
});
