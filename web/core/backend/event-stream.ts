// The framing of streamed answers (server-sent events), shared by every
// reader of them: events are blocks separated by a blank line, handed on as
// soon as their separator arrives. Lines may end in "\r\n" (or a lone "\r",
// as the format allows), so line ends are made "\n" as the text comes in; a
// "\r" that ends a chunk is held back until the next one shows whether a "\n"
// follows, or a "\r\n" split across two chunks would read as a blank line.

export interface EventFramer {
  /** Takes the next piece of decoded text; hands on every block it completes. */
  push(text: string): void;
  /** The body ended: hands on a remainder that is not blank as the last block. */
  end(): void;
}

export function createEventFramer(onBlock: (block: string) => void): EventFramer {
  let buffer = "";
  let heldReturn = false;
  const take = (text: string) => {
    buffer += text.replace(/\r\n?/g, "\n");
    for (let cut = buffer.indexOf("\n\n"); cut >= 0; cut = buffer.indexOf("\n\n")) {
      const block = buffer.slice(0, cut);
      buffer = buffer.slice(cut + 2);
      onBlock(block);
    }
  };
  return {
    push(text) {
      let next = heldReturn ? `\r${text}` : text;
      heldReturn = next.endsWith("\r");
      if (heldReturn) next = next.slice(0, -1);
      take(next);
    },
    end() {
      if (heldReturn) take("\n");
      heldReturn = false;
      const rest = buffer;
      buffer = "";
      if (rest.trim() !== "") onBlock(rest);
    },
  };
}

/**
 * Reads a body chunk by chunk, decoding UTF-8 across chunk boundaries, and
 * hands on each event block in order. Resolves when the body ends (a partial
 * character at the very end is lost); rejects when reading fails or is aborted.
 */
export async function readEventBlocks(body: ReadableStream<Uint8Array>, onBlock: (block: string) => void): Promise<void> {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  const framer = createEventFramer(onBlock);
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      framer.push(decoder.decode(value, { stream: true }));
    }
  } finally {
    reader.releaseLock();
  }
  framer.end();
}

/**
 * The JSON objects of a block's "data:" lines, in order. Other lines (event
 * names, ids, comments), empty payloads, "[DONE]" and payloads that are no
 * JSON object are skipped.
 */
export function dataPayloads(block: string): Record<string, unknown>[] {
  const payloads: Record<string, unknown>[] = [];
  for (const line of block.split("\n")) {
    if (!line.startsWith("data:")) continue;
    const payload = line.slice(5).trim();
    if (payload === "" || payload === "[DONE]") continue;
    try {
      const parsed: unknown = JSON.parse(payload);
      if (typeof parsed === "object" && parsed !== null && !Array.isArray(parsed)) payloads.push(parsed as Record<string, unknown>);
    } catch {
      // Not JSON: skipped, the stream goes on.
    }
  }
  return payloads;
}

/** The text of a "content_block_delta" event with a non-empty "text_delta", else null. */
export function textDelta(event: Record<string, unknown>): string | null {
  if (event.type !== "content_block_delta") return null;
  const delta = event.delta;
  if (typeof delta !== "object" || delta === null) return null;
  const { type, text } = delta as { type?: unknown; text?: unknown };
  return type === "text_delta" && typeof text === "string" && text !== "" ? text : null;
}

/** A thrown value as an error: one that is no error object becomes an error with its text. */
export function asError(value: unknown): Error {
  return value instanceof Error ? value : new Error(String(value));
}
