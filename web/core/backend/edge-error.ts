// The one reading of a failed backend function, shared by every feature.

import { supabase } from "./client";
import { isRecord } from "../lib/is-record";

export interface EdgeError {
  status: number | null;
  code: string | null;
  message: string;
  details: Record<string, unknown> | null;
}

export class OutOfCreditError extends Error {
  constructor() {
    super("Out of credit");
    this.name = "OutOfCreditError";
  }
}

const UNKNOWN = "unknown error";
const BODY_LIMIT = 200;

export interface ReadableResponse {
  status?: unknown;
  text(): Promise<string>;
}

/** The backend's response that a failed function call carries, when it has one. */
export function responseOf(error: unknown): ReadableResponse | null {
  if (!isRecord(error)) return null;
  const context = error.context;
  return isRecord(context) && typeof context.text === "function" ? (context as unknown as ReadableResponse) : null;
}

/** Decodes the error of a function call made through the backend client. Never throws. */
export async function readEdgeError(error: unknown): Promise<EdgeError> {
  if (error === undefined || error === null) return { status: null, code: null, message: UNKNOWN, details: null };
  const own = isRecord(error) || error instanceof Error ? (error as { message?: unknown }).message : undefined;
  const fallback = typeof own === "string" && own !== "" ? own : UNKNOWN;

  const response = responseOf(error);
  if (!response) return { status: null, code: null, message: fallback, details: null };
  const status = typeof response.status === "number" ? response.status : null;

  let text: string;
  try {
    text = await response.text();
  } catch {
    return { status, code: null, message: fallback, details: null };
  }
  if (typeof text !== "string" || text === "") return { status, code: null, message: fallback, details: null };

  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    parsed = undefined;
  }
  if (isRecord(parsed) && parsed.error !== undefined) {
    const body = isRecord(parsed.error) ? parsed.error : {};
    return {
      status,
      code: typeof body.code === "string" ? body.code : null,
      message: typeof body.message === "string" && body.message !== "" ? body.message : fallback,
      details: isRecord(body.details) ? body.details : null,
    };
  }
  const message = text.length > BODY_LIMIT ? `${text.slice(0, BODY_LIMIT)}…` : text;
  return { status, code: null, message, details: null };
}

export interface WholeBodyError {
  status: number | null;
  code: string | null;
  message: string;
}

/**
 * The whole-body reading of a failed function call, for decoders that show the
 * backend's full text: a JSON error.message, else a non-empty body uncut, else
 * the error's own message, else the caller's fallback. Never throws.
 */
export async function readWholeBodyError(error: unknown, fallback: string): Promise<WholeBodyError> {
  const own = error instanceof Error && error.message !== "" ? error.message : fallback;
  const response = responseOf(error);
  if (!response) return { status: null, code: null, message: own };
  const status = typeof response.status === "number" ? response.status : null;

  let text: string;
  try {
    text = await response.text();
  } catch {
    return { status, code: null, message: own };
  }
  if (typeof text !== "string" || text === "") return { status, code: null, message: own };

  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { status, code: null, message: text };
  }
  const body = isRecord(parsed) && isRecord(parsed.error) ? parsed.error : {};
  return {
    status,
    code: typeof body.code === "string" ? body.code : null,
    message: typeof body.message === "string" && body.message !== "" ? body.message : own,
  };
}

export function isOutOfCredit(error: EdgeError): boolean {
  return error.status === 402 && error.code === "tier_cap_reached" && error.details?.capability === "balance";
}

/** Throws OutOfCreditError for the out-of-credit answer, else "label: message" (or the message alone). */
export async function throwEdgeError(error: unknown, label?: string): Promise<never> {
  const decoded = await readEdgeError(error);
  if (isOutOfCredit(decoded)) throw new OutOfCreditError();
  throw new Error(label ? `${label}: ${decoded.message}` : decoded.message);
}

/**
 * Calls a backend function that must answer an object; a failure, a thrown
 * call or any other answer throws what `toError` makes of it.
 */
export async function invokeForRecord(
  name: string,
  body: Record<string, unknown>,
  toError: (failure: unknown) => Promise<Error>,
): Promise<Record<string, unknown>> {
  const { data, error } = await invokeFunction(name, body);
  if (error || !isRecord(data)) throw await toError(error);
  return data;
}

/** Invokes a backend function; a thrown call comes back as its `error`. */
export async function invokeFunction(name: string, body: Record<string, unknown>): Promise<{ data: unknown; error: unknown }> {
  try {
    const { data, error } = await supabase.functions.invoke(name, { body });
    return { data, error };
  } catch (thrown) {
    return { data: null, error: thrown };
  }
}
