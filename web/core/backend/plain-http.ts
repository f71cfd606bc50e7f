// Backend functions that stream or run long are called over plain HTTP with
// the signed-in user's credentials instead of through the client.
import { supabase } from "./client";
import { BACKEND_PUBLIC_KEY, BACKEND_URL } from "./config";

export type StreamingFunction = "pendro-agent" | "ask-history" | "meeting-assistant";
export type LongRunningFunction = "meeting-cohost" | "brain-synthesize" | "brain-extract" | "email-extract";

/** A failed plain-HTTP call; `status` is set where callers need to stop on 402. */
export class FunctionCallError extends Error {
  declare status?: number;
  constructor(message: string, status?: number) {
    super(message);
    this.name = "FunctionCallError";
    if (status !== undefined) this.status = status;
  }
}

const TEXT_LIMIT = 200;

async function accessToken(): Promise<string> {
  const { data } = await supabase.auth.getSession();
  const token = data.session?.access_token;
  if (!token) throw new FunctionCallError("Not signed in");
  return token;
}

function post(name: string, token: string, body: unknown, signal?: AbortSignal): Promise<Response> {
  return fetch(`${BACKEND_URL}/functions/v1/${name}`, {
    method: "POST",
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json", apikey: BACKEND_PUBLIC_KEY },
    body: JSON.stringify(body ?? {}),
    ...(signal ? { signal } : {}),
  });
}

function jsonErrorMessage(text: string): string | null {
  try {
    const parsed: unknown = JSON.parse(text);
    const error = typeof parsed === "object" && parsed !== null ? (parsed as { error?: unknown }).error : undefined;
    const message = typeof error === "object" && error !== null ? (error as { message?: unknown }).message : undefined;
    return typeof message === "string" && message !== "" ? message : null;
  } catch {
    return null;
  }
}

/**
 * The message of a failed answer: the body's error.message when it has one;
 * else, when `useText`, the body's first 200 characters, and "HTTP <status>" last.
 */
async function failureMessage(response: Response, useText: boolean): Promise<string> {
  const text = await response.text().catch(() => "");
  const fromJson = jsonErrorMessage(text);
  if (fromJson) return fromJson;
  if (useText && text !== "") return text.slice(0, TEXT_LIMIT);
  return `HTTP ${response.status}`;
}

const READS_TEXT: ReadonlySet<string> = new Set(["meeting-cohost"]);
const CARRIES_STATUS: ReadonlySet<string> = new Set(["brain-extract", "meeting-cohost"]);
// Its callers need only to know that it succeeded; the body may be empty.
const BODY_UNREAD: ReadonlySet<string> = new Set(["brain-extract"]);

/**
 * Calls a long-running function and answers its parsed JSON (brain-extract:
 * nothing, its body unread). Throws "Not signed in" without a session.
 */
export async function callLongFunction<T>(name: LongRunningFunction, body: unknown, signal?: AbortSignal): Promise<T> {
  const token = await accessToken();
  // Only meeting-cohost may be aborted by its caller.
  const response = await post(name, token, body, name === "meeting-cohost" ? signal : undefined);
  if (!response.ok) {
    const message = await failureMessage(response, READS_TEXT.has(name));
    throw new FunctionCallError(message, CARRIES_STATUS.has(name) ? response.status : undefined);
  }
  if (BODY_UNREAD.has(name)) {
    void response.body?.cancel().catch(() => undefined);
    return undefined as T;
  }
  return (await response.json()) as T;
}

export interface StreamCallbacks {
  /** Every failure, "Not signed in" included, arrives here; the call never throws. */
  onError(error: Error): void;
  signal?: AbortSignal;
}

/** Opens a streamed function; answers the response with its body, or null after reporting the failure. */
export async function openFunctionStream(name: StreamingFunction, body: unknown, callbacks: StreamCallbacks): Promise<Response | null> {
  try {
    const token = await accessToken();
    const response = await post(name, token, body, callbacks.signal);
    if (!response.ok || !response.body) throw new FunctionCallError(await failureMessage(response, true));
    return response;
  } catch (error) {
    callbacks.onError(error instanceof Error ? error : new Error(String(error)));
    return null;
  }
}
