// Helpers the area functions share.
import { isRecord, json } from "../http";
import type { BackendApi, FunctionContext } from "../types";

/** The functions' failure body. */
export const failure = (status: number, code: string, message: string) => json(status, { error: { code, message, details: null } });

export const isText = (value: unknown): value is string => typeof value === "string";

export const meetingIdOf = (body: unknown) => (isRecord(body) && typeof body.meeting_id === "string" ? body.meeting_id : undefined);

/** Same JSON with keys in order, so a request matches itself whatever the key order it came in. */
export function canonical(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(canonical).join(",")}]`;
  if (isRecord(value))
    return `{${Object.keys(value)
      .sort()
      .map((k) => `${JSON.stringify(k)}:${canonical(value[k])}`)
      .join(",")}}`;
  return JSON.stringify(value);
}

interface KeptAnswer {
  request: string;
  /** The first call's answer once it is in; null when it did no work. */
  answer: Promise<{ status: number; body: string; headers: [string, string][] } | null>;
}

const keptAnswers = new WeakMap<BackendApi, Map<string, KeptAnswer>>();

/**
 * A call that carries an `idempotency_key` does its work once per user and
 * function: a repeat with the same request is answered with the first answer,
 * running nothing (a repeat while the first still runs waits for it); a repeat
 * with another request is refused. Only an answer of work done (2xx) is kept,
 * so a refused call can be retried with its key.
 */
export async function once(ctx: FunctionContext, name: string, work: () => Response | Promise<Response>): Promise<Response> {
  const input = isRecord(ctx.body) ? ctx.body : {};
  if (!("idempotency_key" in input) || !ctx.user) return work();
  const key = input.idempotency_key;
  if (!isText(key) || key === "" || key.length > 255) return failure(400, "invalid_request", "idempotency_key must be a text of 1 to 255 characters");
  const { idempotency_key: _, ...rest } = input;
  const request = canonical(rest);
  const kept = keptAnswers.get(ctx.backend) ?? new Map<string, KeptAnswer>();
  keptAnswers.set(ctx.backend, kept);
  const slot = `${ctx.user.id}:${name}:${key}`;
  const earlier = kept.get(slot);
  if (earlier) {
    if (earlier.request !== request) return failure(422, "idempotency_key_reused", "This request was already carried out with other content.");
    const first = await earlier.answer;
    if (first) return new Response(first.body, { status: first.status, headers: first.headers });
    if (kept.get(slot) === earlier) kept.delete(slot);
    return once(ctx, name, work);
  }
  let settle!: (first: Awaited<KeptAnswer["answer"]>) => void;
  kept.set(slot, { request, answer: new Promise((resolve) => (settle = resolve)) });
  try {
    const answer = await work();
    if (!answer.ok) {
      kept.delete(slot);
      settle(null);
      return answer;
    }
    const first = { status: answer.status, body: await answer.clone().text(), headers: [...answer.headers] as [string, string][] };
    settle(first);
    return new Response(first.body, { status: first.status, headers: first.headers });
  } catch (error) {
    kept.delete(slot);
    settle(null);
    throw error;
  }
}
