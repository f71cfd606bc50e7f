// @vitest-environment node
// The framing of streamed answers over chunked bodies, LF and CRLF alike.
import { describe, expect, test } from "vitest";
import { createEventFramer, dataPayloads, readEventBlocks, textDelta } from "./event-stream";

/** Feeds the chunks one by one; answers the blocks handed on after each chunk, then those at the end. */
function frame(chunks: string[]): { afterChunk: string[][]; atEnd: string[] } {
  const seen: string[] = [];
  const framer = createEventFramer((block) => seen.push(block));
  const afterChunk = chunks.map((chunk) => {
    framer.push(chunk);
    return seen.splice(0);
  });
  framer.end();
  return { afterChunk, atEnd: seen };
}

describe("createEventFramer", () => {
  test.each<[string, string[], string[][], string[]]>([
    ["LF blocks, two in one chunk", ["data: a\n\ndata: b\n\n"], [["data: a", "data: b"]], []],
    ["CRLF blocks, each as its separator arrives", ["data: a\r\n\r\n", "data: b\r\n\r\n"], [["data: a"], ["data: b"]], []],
    ["a block split across chunks is handed on once, when its separator comes", ['data: {"x":', "1}\n", "\ndata: 2"], [[], [], ['data: {"x":1}']], ["data: 2"]],
    ["a CRLF split across chunks is no blank line", ["data: a\r", "\ndata: b\r\n\r\n"], [[], ["data: a\ndata: b"]], []],
    ["a separator split after its first CR", ["data: a\r\n\r", "\ndata: b"], [[], ["data: a"]], ["data: b"]],
    ["a chunk of a lone CR between the halves", ["data: a\r\n", "\r", "\n"], [[], [], ["data: a"]], []],
    ["the last event without its blank line is handed on at the end", ["data: a\n\ndata: b"], [["data: a"]], ["data: b"]],
    ["a CR that ends the body ends its line", ["data: a\r\n\r\ndata: b\r"], [["data: a"]], ["data: b\n"]],
    ["a blank remainder is dropped", ["data: a\n\n \n"], [["data: a"]], []],
    ["lone CRs end lines as the format allows (the last one is held to the end)", ["data: a\r\rdata: b\r\r"], [["data: a"]], ["data: b"]],
  ])("%s", (_, chunks, afterChunk, atEnd) => {
    expect(frame(chunks)).toEqual({ afterChunk, atEnd });
  });
});

function bodyOf(chunks: (string | Uint8Array)[]): ReadableStream<Uint8Array> {
  const encoder = new TextEncoder();
  return new ReadableStream({
    start(controller) {
      for (const chunk of chunks) controller.enqueue(typeof chunk === "string" ? encoder.encode(chunk) : chunk);
      controller.close();
    },
  });
}

describe("readEventBlocks", () => {
  test("a character split across two chunks comes out whole; a partial one at the end is lost", async () => {
    const bytes = new TextEncoder().encode("data: é€\n\ndata: ü");
    const blocks: string[] = [];
    // Cut inside "é", inside "€" and inside the last "ü".
    await readEventBlocks(bodyOf([bytes.slice(0, 7), bytes.slice(7, 10), bytes.slice(10, bytes.length - 1)]), (b) => blocks.push(b));
    expect(blocks).toEqual(["data: é€", "data: "]);
  });

  test("a read failure rejects after the blocks before it", async () => {
    const blocks: string[] = [];
    let pulls = 0;
    const body = new ReadableStream<Uint8Array>({
      pull(controller) {
        if (pulls++ === 0) controller.enqueue(new TextEncoder().encode("data: a\r\n\r\ndata: b"));
        else controller.error(new Error("connection reset"));
      },
    });
    await expect(readEventBlocks(body, (b) => blocks.push(b))).rejects.toThrow("connection reset");
    expect(blocks).toEqual(["data: a"]);
  });
});

describe("dataPayloads", () => {
  test.each<[string, string, unknown[]]>([
    ["several data lines, in order", 'data: {"n":1}\ndata: {"n":2}', [{ n: 1 }, { n: 2 }]],
    ["no blank after the colon", 'data:{"n":1}', [{ n: 1 }]],
    ["event names, ids, comments and a leading blank are ignored", 'event: x\nid: 3\n: hi\n data: {"n":1}\ndata: {"n":2}', [{ n: 2 }]],
    ["[DONE] and empty payloads are skipped, later events still count", 'data: [DONE]\ndata:\ndata: {"n":3}', [{ n: 3 }]],
    ["payloads that are no JSON object are skipped", 'data: nope\ndata: null\ndata: 4\ndata: "t"\ndata: [1]\ndata: {"n":5}', [{ n: 5 }]],
    ["a trailing CR is trimmed", 'data: {"n":6}\r', [{ n: 6 }]],
  ])("%s", (_, block, payloads) => {
    expect(dataPayloads(block)).toEqual(payloads);
  });
});

describe("textDelta", () => {
  test.each<[unknown, string | null]>([
    [{ type: "content_block_delta", delta: { type: "text_delta", text: "Hi" } }, "Hi"],
    [{ type: "content_block_delta", delta: { type: "text_delta", text: "" } }, null],
    [{ type: "content_block_delta", delta: { type: "input_json_delta", text: "x" } }, null],
    [{ type: "content_block_delta", delta: { text: "x" } }, null],
    [{ type: "content_block_delta", delta: { type: "text_delta", text: 5 } }, null],
    [{ type: "message_stop" }, null],
  ])("%j gives %j", (event, text) => {
    expect(textDelta(event as Record<string, unknown>)).toBe(text);
  });
});
