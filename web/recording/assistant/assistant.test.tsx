// The meeting assistant: its stream against the fake backend, the two chat
// hooks over it, and how messages and sources are drawn.
import { afterEach, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { act, cleanup, render, renderHook, screen } from "@testing-library/react";
import { eventually, installFakeBackend } from "../../testing/fake-backend";
import { clearScripts, scriptStream, type StreamAnswer } from "../../../tools/fake-backend/fixtures";
import { sseEvent } from "../../../tools/fake-backend/http";

const { backend } = await installFakeBackend();
const { supabase } = await import("../../core/backend/client");
const { useToastStore } = await import("../../core/toast/store");
const { parseAssistantEvents, streamMeetingAssistant } = await import("../../shared/answer-stream/assistant-stream");
const { useLiveAssistantChat, useMeetingAssistantChat, meetingAssistantStream } = await import("./chat");
const { ChatBubble, ChatMessageList, sourceHost } = await import("./index");
type Callbacks = Parameters<typeof streamMeetingAssistant>[2];

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
const meetingId = backend.insertRows("meetings", [{ owner_id: ada.id, title: "Ada's" }])[0]!.id as string;
const bobsMeeting = backend.insertRows("meetings", [{ owner_id: bob.id, title: "Bob's" }])[0]!.id as string;

const delta = (text: string) => ({ type: "content_block_delta", delta: { type: "text_delta", text } });
const sources = (n: number, url = (i: number) => `https://www.example.com/${i}`) => Array.from({ length: n }, (_, i) => ({ url: url(i), title: `S${i}` }));
const toasts = () => useToastStore.getState().toasts.map((t) => [t.variant, t.title, t.description]);
const sentHistories = () => backend.requestsTo("/functions/v1/meeting-assistant").map((r) => JSON.parse(r.body ?? "{}") as { messages: unknown[] });

function recorder() {
  const calls: [string, unknown?][] = [];
  let ended = false;
  const callbacks: Required<Callbacks> = {
    onDelta: (text) => calls.push(["delta", text]),
    onSearchState: (active) => calls.push(["searching", active]),
    onSources: (list) => calls.push(["sources", list]),
    onNavigate: (intent) => calls.push(["navigate", intent]),
    onDone: () => {
      calls.push(["done"]);
      ended = true;
    },
    onError: (error) => {
      calls.push(["error", error.message]);
      ended = true;
    },
  };
  return { calls, callbacks, ended: () => eventually(() => ended, "the stream's end") };
}

function deferred() {
  let release!: () => void;
  const until = new Promise<void>((r) => (release = r));
  return { until, release };
}

beforeAll(async () => {
  const { error } = await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });
  expect(error).toBeNull();
});
beforeEach(() => {
  clearScripts(backend);
  useToastStore.setState({ toasts: [] });
});
afterEach(cleanup);

describe("parseAssistantEvents", () => {
  const block = (...events: unknown[]) => events.map((e) => `data: ${JSON.stringify(e)}`).join("\n");
  test.each<[string, string, [string, unknown?][]]>([
    [
      "deltas in order, an empty one dropped",
      block(delta("a"), delta(""), delta("b")),
      [
        ["delta", "a"],
        ["delta", "b"],
      ],
    ],
    ["search state", block({ type: "pendro_search_state", active: true }, { type: "pendro_search_state", active: "false" }), [["searching", true]]],
    ["20 sources", block({ type: "pendro_sources", sources: sources(20) }), [["sources", sources(20)]]],
    ["21 sources: none", block({ type: "pendro_sources", sources: sources(21) }), []],
    ["a source that is no URL: none", block({ type: "pendro_sources", sources: [...sources(1), { url: "no url", title: "x" }] }), []],
    [
      "a valid navigate intent",
      block({ type: "pendro_navigate", intent: { kind: "navigate", target: { kind: "route", name: "tasks" } } }),
      [["navigate", { kind: "navigate", target: { kind: "route", name: "tasks" } }]],
    ],
    ["an invalid navigate intent", block({ type: "pendro_navigate", intent: { kind: "navigate", target: { kind: "route", name: "home" } } }), []],
    ["actions and unknown events are ignored", block({ type: "pendro_actions", intents: [] }, { type: "message_stop" }, delta("z")), [["delta", "z"]]],
  ])("%s", (_, text, calls) => {
    const { calls: seen, callbacks } = recorder();
    parseAssistantEvents(text, callbacks);
    expect(seen).toEqual(calls);
  });

  test("optional callbacks that are not given are skipped", () => {
    const seen: string[] = [];
    parseAssistantEvents(block({ type: "pendro_search_state", active: true }, { type: "pendro_sources", sources: sources(1) }, delta("ok")), {
      onDelta: (t) => seen.push(t),
    });
    expect(seen).toEqual(["ok"]);
  });
});

describe("streamMeetingAssistant", () => {
  test("sends the meeting and the history unchanged; a CRLF stream split across chunks delivers everything, then done once", async () => {
    scriptStream(backend, "meeting-assistant", {
      chunks: [
        `data: ${JSON.stringify(delta("Hi"))}\r`,
        "\n\r",
        `\ndata: ${JSON.stringify({ type: "pendro_search_state", active: true })}\r\n\r\n`,
        `data: ${JSON.stringify(delta(" there"))}`,
      ],
    });
    const { calls, callbacks, ended } = recorder();
    const history = [
      { role: "user" as const, content: "Q1" },
      { role: "assistant" as const, content: "A1" },
      { role: "user" as const, content: "Q2" },
    ];
    streamMeetingAssistant(meetingId, history, callbacks);
    await ended();
    await new Promise((r) => setTimeout(r, 30));
    expect(calls).toEqual([["delta", "Hi"], ["searching", true], ["delta", " there"], ["done"]]);
    expect(sentHistories().at(-1)).toEqual({ meeting_id: meetingId, messages: history });
  });

  test.each<[string, StreamAnswer, string]>([
    ["a JSON error", { status: 500, body: JSON.stringify({ error: { message: "Model overloaded" } }) }, "Model overloaded"],
    ["an HTML page", { status: 502, body: `<!doctype html>${"y".repeat(300)}` }, `<!doctype html>${"y".repeat(185)}`],
    ["an empty 500", { status: 500 }, "HTTP 500"],
  ])("%s fails with its text", async (_, failure, message) => {
    scriptStream(backend, "meeting-assistant", failure);
    const { calls, callbacks, ended } = recorder();
    streamMeetingAssistant(meetingId, [{ role: "user", content: "Q" }], callbacks);
    await ended();
    expect(calls).toEqual([["error", message]]);
  });

  test("another user's meeting is not found; a dropped connection is an error", async () => {
    const other = recorder();
    streamMeetingAssistant(bobsMeeting, [{ role: "user", content: "Q" }], other.callbacks);
    await other.ended();
    backend.injectFault({ path: "/functions/v1/meeting-assistant", drop: true, times: 1 });
    const dropped = recorder();
    streamMeetingAssistant(meetingId, [{ role: "user", content: "Q" }], dropped.callbacks);
    await dropped.ended();
    backend.clearFaults();
    expect(other.calls).toEqual([["error", "Meeting not found"]]);
    expect(dropped.calls).toEqual([["error", expect.any(String)]]);
  });

  test("an abort while streaming reports nothing more", async () => {
    const gate = deferred();
    scriptStream(backend, "meeting-assistant", { chunks: [sseEvent(delta("first")), { until: gate.until }, sseEvent(delta("late"))] });
    const { calls, callbacks } = recorder();
    const handle = streamMeetingAssistant(meetingId, [{ role: "user", content: "Q" }], callbacks);
    await eventually(() => calls.length === 1, "the first delta");
    handle.abort();
    gate.release();
    await new Promise((r) => setTimeout(r, 80));
    expect(calls).toEqual([["delta", "first"]]);
  });
});

describe("useLiveAssistantChat", () => {
  test("streams the answer word by word, shows the web search and keeps the sources", async () => {
    const gate = deferred();
    scriptStream(backend, "meeting-assistant", {
      chunks: [
        sseEvent({ type: "pendro_search_state", active: true }),
        { until: gate.until },
        sseEvent(delta("Pricing ")),
        sseEvent(delta("is set.")),
        sseEvent({ type: "pendro_sources", sources: [{ url: "https://www.acme.example/pricing", title: "Acme pricing" }] }),
      ],
    });
    const { result } = renderHook(() => useLiveAssistantChat(meetingId));
    act(() => result.current.setInput("  What about pricing?  "));
    act(() => result.current.ask());
    expect(result.current.input).toBe("");
    expect(result.current.messages).toEqual([
      { role: "user", text: "What about pricing?" },
      { role: "assistant", text: "", streaming: true },
    ]);
    await eventually(() => result.current.messages[1]?.searching === true, "the search state");
    gate.release();
    await eventually(() => result.current.messages[1]?.streaming === false, "the end of the answer");
    expect(result.current.messages[1]).toEqual({
      role: "assistant",
      text: "Pricing is set.",
      streaming: false,
      searching: false,
      sources: [{ url: "https://www.acme.example/pricing", title: "Acme pricing" }],
    });
    expect(sentHistories().at(-1)!.messages).toEqual([{ role: "user", content: "What about pricing?" }]);
  });

  test("a new question cuts off the answer streaming: it ends, stays out of the history and gets nothing later", async () => {
    const gate = deferred();
    scriptStream(
      backend,
      "meeting-assistant",
      { chunks: [sseEvent(delta("Half")), { until: gate.until }, sseEvent(delta(" late"))] },
      { events: [delta("Second")] },
      { events: [delta("Third")] },
    );
    const { result } = renderHook(() => useLiveAssistantChat(meetingId));
    act(() => result.current.ask("First?"));
    await eventually(() => result.current.messages[1]?.text === "Half", "the first delta");
    act(() => result.current.ask("Second?"));
    gate.release();
    await eventually(() => result.current.messages[3]?.streaming === false, "the second answer");
    act(() => result.current.ask("Third?"));
    await eventually(() => result.current.messages[5]?.streaming === false, "the third answer");
    expect(result.current.messages.map((m) => [m.role, m.text, m.streaming ?? false, m.interrupted ?? false])).toEqual([
      ["user", "First?", false, false],
      ["assistant", "Half", false, true],
      ["user", "Second?", false, false],
      ["assistant", "Second", false, false],
      ["user", "Third?", false, false],
      ["assistant", "Third", false, false],
    ]);
    expect(
      sentHistories()
        .slice(-2)
        .map((h) => h.messages),
    ).toEqual([
      [
        { role: "user", content: "First?" },
        { role: "user", content: "Second?" },
      ],
      [
        { role: "user", content: "First?" },
        { role: "user", content: "Second?" },
        { role: "assistant", content: "Second" },
        { role: "user", content: "Third?" },
      ],
    ]);
  });

  test("a failure ends the answer with its text and the warning toast; a blank question or no meeting asks nothing", async () => {
    scriptStream(backend, "meeting-assistant", { status: 500, body: JSON.stringify({ error: { message: "Model overloaded" } }) });
    const before = sentHistories().length;
    const none = renderHook(() => useLiveAssistantChat(null));
    act(() => none.result.current.ask("Anything?"));
    const { result } = renderHook(() => useLiveAssistantChat(meetingId));
    act(() => result.current.ask("   "));
    expect(result.current.messages).toEqual([]);
    act(() => result.current.ask("Why?"));
    await eventually(() => result.current.messages[1]?.streaming === false, "the failure");
    expect(result.current.messages[1]).toMatchObject({ text: "", error: "Model overloaded", searching: false });
    expect(toasts()).toEqual([["warning", "Assistant interrupted", "Model overloaded"]]);
    expect(none.result.current.messages).toEqual([]);
    expect(sentHistories().length).toBe(before + 1);
  });

  test("unmounting aborts the stream", async () => {
    const gate = deferred();
    scriptStream(backend, "meeting-assistant", { chunks: [sseEvent(delta("a")), { until: gate.until }, sseEvent(delta("b"))] });
    const { result, unmount } = renderHook(() => useLiveAssistantChat(meetingId));
    act(() => result.current.ask("Q"));
    await eventually(() => result.current.messages[1]?.text === "a", "the first delta");
    unmount();
    gate.release();
    await new Promise((r) => setTimeout(r, 80));
    expect(toasts()).toEqual([]);
  });
});

describe("useMeetingAssistantChat", () => {
  test('one question at a time; a failed answer shows "Couldn\'t answer: " and is not sent as history', async () => {
    scriptStream(backend, "meeting-assistant", { status: 500, body: JSON.stringify({ error: { message: "No transcript" } }) }, { events: [delta("Fine")] });
    const { result } = renderHook(() => useMeetingAssistantChat(meetingAssistantStream(meetingId)));
    act(() => result.current.ask("First?"));
    expect(result.current.busy).toBe(true);
    act(() => result.current.ask("Ignored while busy"));
    await eventually(() => !result.current.busy, "the failure");
    const list = render(<ChatMessageList messages={result.current.messages} />);
    expect(list.container.textContent).toContain("Couldn't answer: No transcript");
    act(() => result.current.ask("Second?"));
    await eventually(() => !result.current.busy, "the second answer");
    expect(result.current.messages.map((m) => m.text)).toEqual(["First?", "", "Second?", "Fine"]);
    expect(
      sentHistories()
        .slice(-2)
        .map((h) => h.messages),
    ).toEqual([
      [{ role: "user", content: "First?" }],
      [
        { role: "user", content: "First?" },
        { role: "user", content: "Second?" },
      ],
    ]);
    expect(toasts()).toEqual([]);
  });

  test("abort clears busy and ends the cut-off answer with its text; late chunks don't reach it; reset empties", async () => {
    const gate = deferred();
    scriptStream(
      backend,
      "meeting-assistant",
      { chunks: [sseEvent(delta("Part")), { until: gate.until }, sseEvent(delta(" late"))] },
      { events: [delta("Next")] },
    );
    const { result } = renderHook(() => useMeetingAssistantChat(meetingAssistantStream(meetingId)));
    act(() => result.current.ask("Q1"));
    await eventually(() => result.current.messages[1]?.text === "Part", "the first delta");
    act(() => result.current.abort());
    expect(result.current.busy).toBe(false);
    expect(result.current.messages[1]).toMatchObject({ role: "assistant", text: "Part", streaming: false, interrupted: true });
    gate.release();
    act(() => result.current.ask("Q2"));
    await eventually(() => !result.current.busy, "the second answer");
    expect(result.current.messages[1]).toMatchObject({ text: "Part", streaming: false, interrupted: true });
    expect(result.current.messages[3]).toEqual({ role: "assistant", text: "Next", streaming: false });
    expect(sentHistories().at(-1)!.messages).toEqual([
      { role: "user", content: "Q1" },
      { role: "user", content: "Q2" },
    ]);
    act(() => result.current.reset());
    expect(result.current.messages).toEqual([]);
  });

  test("navigate events go nowhere; deltas of a stream function arrive in the last answer", () => {
    const { result } = renderHook(() =>
      useMeetingAssistantChat((_q, _h, callbacks) => {
        callbacks.onNavigate?.({ kind: "navigate", target: { kind: "route", name: "tasks" } });
        callbacks.onDelta("Sync ");
        callbacks.onDelta("answer");
        callbacks.onDone?.();
        return { abort: () => undefined };
      }),
    );
    act(() => result.current.ask("Q"));
    expect(result.current.busy).toBe(false);
    expect(result.current.messages).toEqual([
      { role: "user", text: "Q" },
      { role: "assistant", text: "Sync answer", streaming: false },
    ]);
  });
});

describe("without a session", () => {
  test('both chats end the answer with "Not signed in" and send nothing; only the live chat raises the toast', async () => {
    await supabase.auth.signOut();
    try {
      const before = sentHistories().length;
      const live = renderHook(() => useLiveAssistantChat(meetingId));
      const review = renderHook(() => useMeetingAssistantChat(meetingAssistantStream(meetingId)));
      act(() => live.result.current.ask("Live?"));
      await eventually(() => live.result.current.messages[1]?.streaming === false, "the live failure");
      expect(live.result.current.messages[1]).toMatchObject({ error: "Not signed in" });
      expect(toasts()).toEqual([["warning", "Assistant interrupted", "Not signed in"]]);
      act(() => review.result.current.ask("Review?"));
      await eventually(() => !review.result.current.busy, "the review failure");
      const list = render(<ChatMessageList messages={review.result.current.messages} />);
      expect(list.container.textContent).toContain("Couldn't answer: Not signed in");
      expect(toasts()).toHaveLength(1);
      expect(sentHistories().length).toBe(before);
    } finally {
      const { error } = await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });
      expect(error).toBeNull();
    }
  });
});

describe("drawing messages", () => {
  test.each<[string, string]>([
    ["https://www.acme.example/a", "acme.example"],
    ["http://docs.example.org", "docs.example.org"],
    ["not a url", "not a url"],
  ])("sourceHost(%s) is %s", (url, host) => {
    expect(sourceHost(url)).toBe(host);
  });

  test("sources are links only for http(s), opening with no opener or referrer", () => {
    render(
      <ChatBubble
        message={{
          role: "assistant",
          text: "<b>Answer</b>",
          sources: [
            { url: "https://www.acme.example/pricing", title: "Acme pricing" },
            { url: "javascript:alert(1)", title: "Evil" },
          ],
        }}
      />,
    );
    expect(screen.getByText("<b>Answer</b>")).toBeTruthy();
    const link = screen.getByTitle("Acme pricing").firstElementChild!;
    expect([link.tagName, link.getAttribute("href"), link.getAttribute("target"), link.getAttribute("rel")]).toEqual([
      "A",
      "https://www.acme.example/pricing",
      "_blank",
      "noopener noreferrer",
    ]);
    expect(link.textContent).toBe("acme.example");
    const evil = screen.getByTitle("Evil").firstElementChild!;
    expect([evil.tagName, evil.getAttribute("href"), evil.textContent]).toEqual(["SPAN", null, "javascript:alert(1)"]);
  });

  test.each<[string, Parameters<typeof ChatBubble>[0]["message"], string[], string[]]>([
    ["thinking", { role: "assistant", text: "", streaming: true }, ["Thinking…"], ["Searching the web…", "Sources"]],
    ["searching", { role: "assistant", text: "", streaming: true, searching: true }, ["Searching the web…"], ["Thinking…"]],
    ["sources wait for the end", { role: "assistant", text: "So", streaming: true, sources: sources(1) }, ["So"], ["Sources"]],
    [
      "ended without text, with its sources",
      { role: "assistant", text: "", sources: sources(1) },
      ["Sources", "example.com"],
      ["Thinking…", "Searching the web…"],
    ],
    ["an error", { role: "assistant", text: "Half", error: "Network down" }, ["Half", "Network down"], ["Thinking…"]],
  ])("a bubble %s", (_, message, shown, hidden) => {
    const { container } = render(<ChatBubble message={message} />);
    for (const text of shown) expect(container.textContent).toContain(text);
    for (const text of hidden) expect(container.textContent).not.toContain(text);
  });

  test("the message list shows the pending label until text comes, then a cursor while streaming", () => {
    const { container, rerender } = render(
      <ChatMessageList messages={[{ role: "assistant", text: "", streaming: true }]} pendingLabel="Searching your meetings…" />,
    );
    expect(container.textContent).toBe("Searching your meetings…");
    rerender(<ChatMessageList messages={[{ role: "assistant", text: "Line 1\nLine 2", streaming: true }]} />);
    expect(container.querySelector("[data-testid=stream-cursor]")).not.toBeNull();
    rerender(<ChatMessageList messages={[{ role: "assistant", text: "", streaming: true }]} />);
    expect(container.textContent).toBe("Reading the transcript…");
  });
});
