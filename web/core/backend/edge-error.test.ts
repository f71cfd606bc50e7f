// @vitest-environment node
import { describe, expect, test } from "vitest";
import { FunctionsFetchError, FunctionsHttpError } from "@supabase/supabase-js";
import { isOutOfCredit, OutOfCreditError, readEdgeError, readWholeBodyError, throwEdgeError, type EdgeError, type WholeBodyError } from "./edge-error";

const httpError = (status: number, body: string | null) => new FunctionsHttpError(new Response(body, { status }));
const outOfCreditBody = (capability: string) => JSON.stringify({ error: { code: "tier_cap_reached", message: "Balance exhausted", details: { capability } } });
const long = "x".repeat(250);
const exact = "y".repeat(200);
const LIBRARY = "Edge Function returned a non-2xx status code";

describe("readEdgeError", () => {
  test.each<[string, unknown, EdgeError]>([
    ["nothing given", undefined, { status: null, code: null, message: "unknown error", details: null }],
    [
      "a JSON error body",
      httpError(422, JSON.stringify({ error: { code: "bad_input", message: "Title is required", details: { field: "title" } } })),
      { status: 422, code: "bad_input", message: "Title is required", details: { field: "title" } },
    ],
    [
      "a JSON error without message or details",
      httpError(500, JSON.stringify({ error: { code: "boom" } })),
      { status: 500, code: "boom", message: LIBRARY, details: null },
    ],
    ["plain text over 200 characters", httpError(502, long), { status: 502, code: null, message: `${"x".repeat(200)}…`, details: null }],
    ["plain text of exactly 200 characters", httpError(502, exact), { status: 502, code: null, message: exact, details: null }],
    ["JSON without error is plain text", httpError(400, '{"message":"nope"}'), { status: 400, code: null, message: '{"message":"nope"}', details: null }],
    ["an empty body keeps the library's message", httpError(503, ""), { status: 503, code: null, message: LIBRARY, details: null }],
    [
      "a transport error",
      new FunctionsFetchError(new TypeError("fetch failed")),
      { status: null, code: null, message: "Failed to send a request to the Edge Function", details: null },
    ],
    ["a plain error", new Error("socket hang up"), { status: null, code: null, message: "socket hang up", details: null }],
    ["an error without a message", new Error(""), { status: null, code: null, message: "unknown error", details: null }],
  ])("%s", async (_, error, expected) => {
    expect(await readEdgeError(error)).toEqual(expected);
  });

  test("a body that can't be read keeps the status and the library's message", async () => {
    const response = new Response("gone", { status: 500 });
    await response.text();
    expect(await readEdgeError(new FunctionsHttpError(response))).toEqual({ status: 500, code: null, message: LIBRARY, details: null });
  });
});

describe("isOutOfCredit", () => {
  test.each<[string, EdgeError, boolean]>([
    ["402 tier cap on balance", { status: 402, code: "tier_cap_reached", message: "m", details: { capability: "balance" } }, true],
    ["another capability", { status: 402, code: "tier_cap_reached", message: "m", details: { capability: "seats" } }, false],
    ["another status", { status: 403, code: "tier_cap_reached", message: "m", details: { capability: "balance" } }, false],
    ["another code", { status: 402, code: "payment_required", message: "m", details: { capability: "balance" } }, false],
    ["no details", { status: 402, code: "tier_cap_reached", message: "m", details: null }, false],
  ])("%s", (_, error, expected) => expect(isOutOfCredit(error)).toBe(expected));

  test("decodes from a real answer", async () => {
    expect(isOutOfCredit(await readEdgeError(httpError(402, outOfCreditBody("balance"))))).toBe(true);
    expect(isOutOfCredit(await readEdgeError(httpError(402, outOfCreditBody("meetings"))))).toBe(false);
  });
});

describe("throwEdgeError", () => {
  test("out of credit throws OutOfCreditError", async () => {
    const thrown = await throwEdgeError(httpError(402, outOfCreditBody("balance")), "Summarize").catch((e: unknown) => e);
    expect(thrown).toBeInstanceOf(OutOfCreditError);
    expect(thrown).toMatchObject({ name: "OutOfCreditError", message: "Out of credit" });
  });

  test.each([
    ["Couldn't summarize", "Couldn't summarize: Title is required"],
    ["", "Title is required"],
    [undefined, "Title is required"],
  ])("label %j", async (label, message) => {
    const error = httpError(400, JSON.stringify({ error: { code: "bad_input", message: "Title is required" } }));
    await expect(throwEdgeError(error, label)).rejects.toThrow(new Error(message));
  });
});

describe("readWholeBodyError", () => {
  const plain300 = "z".repeat(300);
  test.each<[string, unknown, WholeBodyError]>([
    [
      "a JSON error message, with its code",
      httpError(412, JSON.stringify({ error: { code: "precondition_failed", message: "Reconnect Google" } })),
      { status: 412, code: "precondition_failed", message: "Reconnect Google" },
    ],
    ["a 300-character plain text kept whole", httpError(500, plain300), { status: 500, code: null, message: plain300 }],
    ["an empty body keeps the error's own message", httpError(412, ""), { status: 412, code: null, message: LIBRARY }],
    [
      "JSON without error.message keeps the error's own message",
      httpError(400, JSON.stringify({ error: { code: "bad", message: "" } })),
      { status: 400, code: "bad", message: LIBRARY },
    ],
    ["JSON without an error object is not the whole text", httpError(400, '{"message":"nope"}'), { status: 400, code: null, message: LIBRARY }],
    [
      "a transport error",
      new FunctionsFetchError(new TypeError("fetch failed")),
      { status: null, code: null, message: "Failed to send a request to the Edge Function" },
    ],
    ["an error without a message", new Error(""), { status: null, code: null, message: "Caller's fallback" }],
    ["no error", null, { status: null, code: null, message: "Caller's fallback" }],
    ["a thrown text is no error object", "boom", { status: null, code: null, message: "Caller's fallback" }],
  ])("%s", async (_, error, expected) => {
    expect(await readWholeBodyError(error, "Caller's fallback")).toEqual(expected);
  });

  test("a body that can't be read keeps the status and the error's own message", async () => {
    const response = new Response("gone", { status: 503 });
    await response.text();
    expect(await readWholeBodyError(new FunctionsHttpError(response), "x")).toEqual({ status: 503, code: null, message: LIBRARY });
  });
});
