// @vitest-environment node
// The ask stream against the fake backend over a real socket.
import { beforeEach, describe, expect, test } from "vitest";
import { eventually, installFakeBackend } from "../../testing/fake-backend";
import { functionError } from "../../../tools/fake-backend";
import { clearScripts, scriptStream, type StreamAnswer } from "../../../tools/fake-backend/fixtures";
import { sseEvent, type StreamPiece } from "../../../tools/fake-backend/http";

const { backend } = await installFakeBackend();
const { supabase } = await import("../../core/backend/client");
const { startAskStream, runAskStream, SOURCES_HEADER } = await import("./ask-stream");
type Handlers = Parameters<typeof startAskStream>[2];

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
const [bobsMeeting] = backend.insertRows("meetings", [{ owner_id: bob.id, title: "Bob's" }]);
const adasMeeting = backend.insertRows("meetings", [{ owner_id: ada.id, title: "Ada's" }])[0]!.id as string;

const delta = (text: string) => ({ type: "content_block_delta", delta: { type: "text_delta", text } });

/** Records every handler call in order, and settles when the stream ends. */
function recorder(withSources = true) {
  const calls: [string, unknown?][] = [];
  let ended = false;
  const handlers: Handlers = {
    onDelta: (text) => calls.push(["delta", text]),
    onNavigate: (intent) => calls.push(["navigate", intent]),
    onActions: (proposal) => calls.push(["actions", proposal]),
    ...(withSources ? { onSources: (sources) => calls.push(["sources", sources]) } : {}),
    onDone: () => {
      calls.push(["done"]);
      ended = true;
    },
    onError: (error) => {
      calls.push(["error", error.message]);
      ended = true;
    },
  };
  return { calls, handlers, ended: () => eventually(() => ended, "the stream's end") };
}

async function signIn(email = ada.email) {
  await supabase.auth.signOut();
  const { error } = await supabase.auth.signInWithPassword({ email, password: PASSWORD });
  expect(error).toBeNull();
}

function answer(script: StreamAnswer) {
  scriptStream(backend, "ask-history", script);
}

beforeEach(async () => {
  clearScripts(backend);
  backend.functions.delete("pendro-agent");
  await signIn();
});

describe("startAskStream", () => {
  test("delivers deltas and navigate intents in order and ends once; sources and search state in the body are not its", async () => {
    const meetingIntent = { kind: "navigate", target: { kind: "meeting", ref: "Acme" } };
    const bodySources = { type: "pendro_sources", sources: [{ url: "https://a.example", title: "A" }] };
    answer({
      events: [
        delta("Hel"),
        delta(""),
        { type: "pendro_navigate", intent: meetingIntent },
        bodySources,
        { type: "pendro_search_state", active: true },
        delta("lo"),
        "[DONE]",
        delta("!"),
      ],
    });
    const { calls, handlers, ended } = recorder();
    startAskStream("What now?", [{ role: "assistant", content: "Earlier" }], handlers, { scope: "everything", meetingId: adasMeeting });
    await ended();
    await new Promise((r) => setTimeout(r, 50));
    expect(calls).toEqual([["delta", "Hel"], ["navigate", meetingIntent], ["delta", "lo"], ["delta", "!"], ["done"]]);
    const sent = backend.requestsTo("/functions/v1/ask-history").at(-1)!;
    // The fields in this order, the question apart from the history.
    expect(sent.body).toBe(
      JSON.stringify({ question: "What now?", messages: [{ role: "assistant", content: "Earlier" }], scope: "everything", meeting_id: adasMeeting }),
    );
  });

  test("leaves out an empty scope and meeting id; useAgent asks pendro-agent", async () => {
    backend.functions.set("pendro-agent", () => new Response(sseEvent(delta("agent")), { status: 200 }));
    const agent = recorder();
    startAskStream("Q", [], agent.handlers, { useAgent: true, scope: "", meetingId: "" });
    await agent.ended();
    expect(agent.calls).toEqual([["delta", "agent"], ["done"]]);
    expect(backend.requestsTo("/functions/v1/pendro-agent").at(-1)!.body).toBe(JSON.stringify({ question: "Q", messages: [] }));
  });

  test("events framed with CRLF are handed on as they arrive, not when the body ends", async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const pieces: StreamPiece[] = [
      `data: ${JSON.stringify(delta("one"))}\r`,
      `\n\r\n`,
      { until: gate },
      `data: ${JSON.stringify(delta("two"))}\r\n\r\ndata: ${JSON.stringify(delta("three"))}`,
    ];
    answer({ chunks: pieces });
    const { calls, handlers, ended } = recorder();
    startAskStream("Q", [], handlers);
    await eventually(() => calls.length === 1, "the first event before the rest of the body");
    expect(calls).toEqual([["delta", "one"]]);
    release();
    await ended();
    expect(calls).toEqual([["delta", "one"], ["delta", "two"], ["delta", "three"], ["done"]]);
  });

  test.each<[string, string | undefined, unknown[] | null]>([
    [
      "a list of meetings",
      encodeURIComponent(
        JSON.stringify([
          { id: "m1", title: "Kick-off", date: "Mon" },
          { id: "m2", title: "Café" },
        ]),
      ),
      [
        { id: "m1", title: "Kick-off", date: "Mon" },
        { id: "m2", title: "Café" },
      ],
    ],
    ["an empty list", encodeURIComponent("[]"), null],
    ["an object", encodeURIComponent('{"id":"m1"}'), null],
    ["a value that is not percent-encoded JSON", "%E0%A4%A", null],
    ["no header", undefined, null],
  ])("the sources header with %s", async (_, header, sources) => {
    answer({ events: [delta("x")], ...(header !== undefined ? { headers: { [SOURCES_HEADER]: header } } : {}) });
    const { calls, handlers, ended } = recorder();
    startAskStream("Q", [], handlers);
    await ended();
    expect(calls).toEqual([...(sources ? [["sources", sources]] : []), ["delta", "x"], ["done"]]);
  });

  test("a caller without onSources never gets the header's sources", async () => {
    answer({ events: [delta("x")], headers: { [SOURCES_HEADER]: encodeURIComponent('[{"id":"m1","title":"T"}]') } });
    const { calls, handlers, ended } = recorder(false);
    startAskStream("Q", [], handlers);
    await ended();
    expect(calls).toEqual([["delta", "x"], ["done"]]);
  });

  test.each<[string, StreamAnswer | (() => Response), string]>([
    ["a JSON error message", () => functionError(500, "x", "Model overloaded"), "Model overloaded"],
    ["the first 200 characters of an HTML page", { status: 502, body: `<html>${"x".repeat(400)}</html>` }, `<html>${"x".repeat(194)}`],
    ["the status for an empty body", { status: 503 }, "HTTP 503"],
  ])("a failed answer reports %s", async (_, failure, message) => {
    if (typeof failure === "function") backend.functions.set("pendro-agent", failure);
    else answer(failure);
    const { calls, handlers, ended } = recorder();
    startAskStream("Q", [], handlers, { useAgent: typeof failure === "function" });
    await ended();
    expect(calls).toEqual([["error", message]]);
  });

  test("another user's meeting is not found", async () => {
    const { calls, handlers, ended } = recorder();
    startAskStream("Q", [], handlers, { meetingId: bobsMeeting!.id as string });
    await ended();
    expect(calls).toEqual([["error", "Meeting not found"]]);
  });

  test('without a session: "Not signed in" and nothing sent', async () => {
    await supabase.auth.signOut();
    const before = backend.requestsTo("/functions/v1/ask-history").length;
    const { calls, handlers, ended } = recorder();
    startAskStream("Q", [], handlers);
    await ended();
    expect(calls).toEqual([["error", "Not signed in"]]);
    expect(backend.requestsTo("/functions/v1/ask-history").length).toBe(before);
  });

  test("an abort while the request is under way or while reading calls nothing more", async () => {
    const during = recorder();
    startAskStream("Q", [], during.handlers).abort();
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    answer({ chunks: [sseEvent(delta("first")), { until: gate }, sseEvent(delta("late"))] });
    const reading = recorder();
    const handle = startAskStream("Q", [], reading.handlers);
    await eventually(() => reading.calls.length === 1, "the first delta");
    handle.abort();
    handle.abort();
    release();
    await new Promise((r) => setTimeout(r, 100));
    expect(during.calls).toEqual([]);
    expect(reading.calls).toEqual([["delta", "first"]]);
  });

  test("proposed actions reach onActions in event order, cleaned; after an abort they don't", async () => {
    const task = { kind: "create_task", title: "Send the deck", extra: 1 };
    const actions = { type: "pendro_actions", summary: "One", intents: [task, { kind: "nope" }], connected: ["hubspot"] };
    answer({ events: [delta("a"), actions, { type: "pendro_actions" }, delta("b")] });
    const { calls, handlers, ended } = recorder();
    startAskStream("Q", [], handlers);
    await ended();
    expect(calls).toEqual([
      ["delta", "a"],
      ["actions", { summary: "One", intents: [{ kind: "create_task", title: "Send the deck" }], connected: ["hubspot"] }],
      ["actions", { summary: "", intents: [], connected: [] }],
      ["delta", "b"],
      ["done"],
    ]);

    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    answer({ chunks: [sseEvent(delta("first")), { until: gate }, sseEvent(actions)] });
    const late = recorder();
    const handle = startAskStream("Q", [], late.handlers);
    await eventually(() => late.calls.length === 1, "the first delta");
    handle.abort();
    release();
    await new Promise((r) => setTimeout(r, 100));
    expect(late.calls).toEqual([["delta", "first"]]);
  });

  test("runAskStream reports a dropped connection and never throws", async () => {
    backend.injectFault({ path: "/functions/v1/ask-history", drop: true, times: 1 });
    const { calls, handlers } = recorder();
    await expect(runAskStream("Q", [], handlers, {}, new AbortController().signal)).resolves.toBeUndefined();
    expect(calls).toEqual([["error", expect.any(String)]]);
    backend.clearFaults();
  });
});
