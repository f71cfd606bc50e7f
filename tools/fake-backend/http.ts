// Small helpers shared by the handlers.

export const CORS_HEADERS: Record<string, string> = {
  "access-control-allow-origin": "*",
  "access-control-allow-methods": "GET, POST, PATCH, PUT, DELETE, OPTIONS",
  "access-control-allow-headers": "*",
  "access-control-expose-headers": "content-range, x-pendro-sources, x-supabase-api-version",
  "access-control-max-age": "600",
};

export function json(status: number, body: unknown, headers: Record<string, string> = {}): Response {
  return new Response(body === undefined ? null : JSON.stringify(body), {
    status,
    headers: { "content-type": "application/json; charset=utf-8", ...headers },
  });
}

export function empty(status: number, headers: Record<string, string> = {}): Response {
  return new Response(null, { status, headers });
}

/** PostgREST's error body. */
export function pgError(status: number, code: string, message: string, details: string | null = null, hint: string | null = null): Response {
  return json(status, { code, message, details, hint });
}

export async function readJson(request: Request): Promise<unknown> {
  const text = await request.text();
  if (text === "") return undefined;
  return JSON.parse(text) as unknown;
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export type Row = Record<string, unknown>;

/** One piece of a streamed answer: text or bytes written as they are, or a pause until a promise settles. */
export type StreamPiece = string | Uint8Array | { until: Promise<unknown> };

/**
 * A 200 streamed answer written piece by piece, `gapMs` apart, exactly as
 * given, so tests can frame events themselves: "\r\n" line ends, a separator
 * split across two chunks, a last event without its blank line.
 */
export function chunkedResponse(pieces: Iterable<StreamPiece> | AsyncIterable<StreamPiece>, gapMs = 10, headers: Record<string, string> = {}): Response {
  const encoder = new TextEncoder();
  const stream = new ReadableStream<Uint8Array>({
    async start(controller) {
      try {
        for await (const piece of pieces) {
          if (typeof piece === "object" && "until" in piece) {
            await piece.until.catch(() => undefined);
            continue;
          }
          controller.enqueue(typeof piece === "string" ? encoder.encode(piece) : piece);
          await new Promise((r) => setTimeout(r, gapMs));
        }
        controller.close();
      } catch {
        // The client went away mid-stream.
      }
    },
  });
  return new Response(stream, { status: 200, headers: { "content-type": "text/event-stream", "cache-control": "no-cache", ...headers } });
}

/** One server-sent event as the hosted functions frame it; a text is sent as the data as it stands. */
export function sseEvent(event: unknown): string {
  return `data: ${typeof event === "string" ? event : JSON.stringify(event)}\n\n`;
}
