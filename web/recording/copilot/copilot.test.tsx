// The co-pilot: its merge rules, its schedule against the fake backend (fake
// clocks, real sockets), the stop on 402, ownership between windows and the card.
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { installFakeBackend } from "../../testing/fake-backend";
import { enterFakeShell, type TestShell } from "../../testing/fake-shell";
import { clearScripts, scriptCohost } from "../../../tools/fake-backend/fixtures";
import type { CopilotMode, CopilotState } from "./cohost";

const { backend } = await installFakeBackend();
const { supabase } = await import("../../core/backend/client");
const { useToastStore } = await import("../../core/toast/store");
const copilot = await import("./index");
const { useCopilot, mergeUniqueItems, mergeCohostResult, EMPTY_COPILOT_STATE, CopilotCard, COPILOT_STARTER_PROMPTS } = copilot;

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const newMeeting = () => backend.insertRows("meetings", [{ owner_id: ada.id, title: "Sync", status: "recording" }])[0]!.id as string;

const cohostCalls = (id: string) =>
  backend
    .requestsTo("/functions/v1/meeting-cohost")
    .map((r) => JSON.parse(r.body ?? "{}") as { meeting_id: string; known: unknown })
    .filter((b) => b.meeting_id === id);
const reportsOf = (id: string) =>
  backend.crashReports.filter((r) => (r.body as { meeting_id?: string }).meeting_id === id).map((r) => r.body as Record<string, unknown>);
const state = (over: Partial<CopilotState> = {}): CopilotState => ({ ...EMPTY_COPILOT_STATE, ...over });

let shell: TestShell | null = null;
beforeAll(async () => {
  const { error } = await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });
  expect(error).toBeNull();
});
beforeEach(() => {
  clearScripts(backend);
  useToastStore.setState({ toasts: [] });
});
afterEach(() => {
  cleanup();
  shell?.leave();
  shell = null;
  vi.useRealTimers();
});

describe("merging answers", () => {
  test.each<[string, string[], string[], string[]]>([
    ["new items are appended trimmed, in order", ["Send deck"], ["  Book room ", "Call Ana"], ["Send deck", "Book room", "Call Ana"]],
    [
      "case, blanks around and runs of blanks inside add nothing; the held text stays",
      ["Send the  deck"],
      ["send THE deck ", "\tSend   the deck"],
      ["Send the  deck"],
    ],
    ["two equal new items: only the first", [], ["Ship it", "ship  it", "Ship it"], ["Ship it"]],
    ["empty and blank items are skipped", ["A"], ["", "   "], ["A"]],
    ["held items are never changed, even duplicates among themselves", ["x", "X"], ["y"], ["x", "X", "y"]],
  ])("%s", (_, held, incoming, merged) => {
    expect(mergeUniqueItems(held, incoming)).toEqual(merged);
  });

  test.each<[string, string[], string[], string[]]>([
    ["an empty list keeps the previous suggestions", ["Ask about budget"], [], ["Ask about budget"]],
    ["a non-empty list replaces them whole, untrimmed and with repeats", ["Old"], [" New ", " New "], [" New ", " New "]],
  ])("suggestions: %s", (_, held, answer, shown) => {
    const result = { suggestions: answer, new_action_items: [], new_decisions: ["Go"], new_flags: [] };
    expect(mergeCohostResult(state({ suggestions: held, decisions: ["go"] }), result)).toEqual(state({ suggestions: shown, decisions: ["go"] }));
  });
});

describe("callMeetingCohost", () => {
  const bob = backend.addUser("bob@example.com", PASSWORD);
  const bobsMeeting = backend.insertRows("meetings", [{ owner_id: bob.id, title: "Bob's" }])[0]!.id as string;

  test("answers the four lists, empty where the answer lacks them or holds no list", async () => {
    const id = newMeeting();
    scriptCohost(backend, { suggestions: ["Q?", 3], new_action_items: null, new_decisions: "Go", new_flags: ["F"] });
    await expect(copilot.callMeetingCohost(id, state())).resolves.toEqual({ suggestions: ["Q?"], new_action_items: [], new_decisions: [], new_flags: ["F"] });
  });

  test.each<[string, () => void, { message: string; status?: number }]>([
    [
      "a JSON error",
      () => scriptCohost(backend, { status: 500, body: { error: { message: "Model overloaded" } } }),
      { message: "Model overloaded", status: 500 },
    ],
    ["a text body, cut at 200 characters", () => scriptCohost(backend, { status: 402, body: "c".repeat(250) }), { message: "c".repeat(200), status: 402 }],
    ["an empty body", () => scriptCohost(backend, { status: 503 }), { message: "HTTP 503", status: 503 }],
    ["an answer that is no JSON", () => scriptCohost(backend, { status: 200, body: "not json" }), { message: expect.any(String) as unknown as string }],
  ])("fails with %s", async (_, arrange, failure) => {
    arrange();
    await expect(copilot.callMeetingCohost(newMeeting(), state())).rejects.toMatchObject(failure);
    backend.clearFaults();
  });

  test("another user's meeting is not found", async () => {
    await expect(copilot.callMeetingCohost(bobsMeeting, state())).rejects.toMatchObject({ message: "Meeting not found", status: 404 });
  });
});

/** Fake clocks for the schedule; the sockets stay real. */
function fakeClock() {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
}
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

function host(meetingId: string, mode: CopilotMode = "own", count = 0) {
  return renderHook((props: { meetingId: string; mode: CopilotMode; count: number }) => useCopilot(props.meetingId, props.mode, props.count), {
    initialProps: { meetingId, mode, count },
  });
}

describe("useCopilot in own mode", () => {
  test("calls on its schedule only with enough new lines, sends the held lists and merges the answers", async () => {
    const id = newMeeting();
    scriptCohost(
      backend,
      { suggestions: ["Ask about pricing"], new_action_items: ["Send deck"], new_decisions: null, new_flags: ["Budget unclear"] },
      { suggestions: [], new_action_items: ["send  DECK", "Book room"] },
    );
    fakeClock();
    const { result, rerender } = host(id, "own", 3);
    await advance(60_000);
    expect(cohostCalls(id)).toEqual([]); // three lines: never
    rerender({ meetingId: id, mode: "own", count: 4 });
    await advance(30_000); // the 90 s try
    await vi.waitFor(() => expect(result.current.copilot.actionItems).toEqual(["Send deck"]));
    await advance(30_000); // 120 s: no new line since, no call
    expect(cohostCalls(id)).toHaveLength(1);
    rerender({ meetingId: id, mode: "own", count: 5 });
    await advance(30_000);
    await vi.waitFor(() => expect(result.current.copilot.actionItems).toEqual(["Send deck", "Book room"]));
    expect(cohostCalls(id).map((c) => c.known)).toEqual([
      { action_items: [], decisions: [], flags: [] },
      { action_items: ["Send deck"], decisions: [], flags: ["Budget unclear"] },
    ]);
    expect(result.current).toEqual({
      copilot: state({ suggestions: ["Ask about pricing"], actionItems: ["Send deck", "Book room"], flags: ["Budget unclear"] }),
      busy: false,
    });
  });

  test.each<[string, { held: boolean; newLine: boolean }, number]>([
    ["the first has finished and a new line came: a second call", { held: false, newLine: true }, 2],
    ["the first has finished, no new line: no call", { held: false, newLine: false }, 1],
    ["the first is still in flight, though a new line came: no call", { held: true, newLine: true }, 1],
  ])("tries at 25 and 30 s: %s", async (_, { held, newLine }, calls) => {
    const id = newMeeting();
    let release = () => undefined as void;
    if (held) backend.injectFault({ path: "/functions/v1/meeting-cohost", until: new Promise<void>((r) => (release = r)), times: 1 });
    fakeClock();
    const { result, rerender } = host(id, "own", 4);
    await advance(24_999);
    expect(result.current.busy).toBe(false); // nothing started before 25 s
    await advance(1);
    await vi.waitFor(() => expect([cohostCalls(id).length, result.current.busy]).toEqual([1, held]));
    if (newLine) rerender({ meetingId: id, mode: "own", count: 5 });
    await advance(5_000);
    release();
    // Idle again means a call made at 30 s, if any, has been answered too.
    await vi.waitFor(() => expect(result.current.busy).toBe(false));
    expect(cohostCalls(id)).toHaveLength(calls);
    backend.clearFaults();
  });

  test("a 500 is reported without a toast and the next firing offers the same lines again", async () => {
    const id = newMeeting();
    scriptCohost(backend, { status: 500, body: { error: { message: "cohost crashed" } } });
    fakeClock();
    const { result } = host(id, "own", 4);
    await advance(25_000);
    await vi.waitFor(() => expect(reportsOf(id)).toHaveLength(1));
    expect(reportsOf(id)[0]).toMatchObject({ source: "renderer.manual", message: "cohost crashed", metadata: { flow: "meeting_cohost", step: "poll" } });
    await advance(5_000);
    await vi.waitFor(() => expect(cohostCalls(id)).toHaveLength(2));
    await vi.waitFor(() => expect(result.current.busy).toBe(false));
    expect(cohostCalls(id).map((c) => c.known)).toEqual(Array(2).fill({ action_items: [], decisions: [], flags: [] }));
    expect(useToastStore.getState().toasts).toEqual([]);
  });

  test("a 402 stops polling for good, also across a pause and a resume", async () => {
    const id = newMeeting();
    scriptCohost(backend, { status: 402, body: "Out of credit" });
    fakeClock();
    const { rerender } = host(id, "own", 4);
    await advance(25_000);
    await vi.waitFor(() => expect(reportsOf(id)).toHaveLength(1));
    rerender({ meetingId: id, mode: "off", count: 6 });
    await advance(10_000);
    rerender({ meetingId: id, mode: "own", count: 8 });
    await advance(120_000);
    expect(cohostCalls(id)).toHaveLength(1);
    expect(reportsOf(id)[0]).toMatchObject({ message: "Out of credit" });
  });

  test("leaving own mode aborts the call in flight; its answer is dropped and nothing is reported", async () => {
    const id = newMeeting();
    let release!: () => void;
    backend.injectFault({ path: "/functions/v1/meeting-cohost", until: new Promise<void>((r) => (release = r)), times: 1 });
    scriptCohost(backend, { suggestions: [], new_flags: ["Late"] });
    fakeClock();
    const { result, rerender } = host(id, "own", 4);
    await advance(25_000);
    await vi.waitFor(() => expect(result.current.busy).toBe(true));
    rerender({ meetingId: id, mode: "off", count: 4 });
    expect(result.current.busy).toBe(false);
    release();
    await advance(1_000);
    expect(result.current.copilot).toEqual(EMPTY_COPILOT_STATE);
    expect(reportsOf(id)).toEqual([]);
    backend.clearFaults();
  });

  test('without a session it reports "Not signed in" and tries again next time', async () => {
    const id = newMeeting();
    await supabase.auth.signOut();
    fakeClock();
    host(id, "own", 4);
    await advance(25_000);
    await vi.waitFor(() => expect(backend.crashReports.some((r) => (r.body as { message?: string }).message === "Not signed in")).toBe(true));
    expect(cohostCalls(id)).toEqual([]); // nothing sent
    vi.useRealTimers();
    const { error } = await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });
    expect(error).toBeNull();
  });
});

describe("between windows", () => {
  test("own mode publishes each merged state; mirror mode shows the owner's lists whole, of its meeting only", async () => {
    shell = enterFakeShell("main");
    const id = newMeeting();
    const published: unknown[] = [];
    shell.emit = ((original) => (event: string, payload?: unknown) => {
      if (event === "copilot_state") published.push(payload);
      original(event, payload);
    })(shell.emit);
    scriptCohost(backend, { suggestions: ["Q?"], new_decisions: ["Go"] });
    fakeClock();
    const owner = host(id, "own", 4);
    await advance(25_000);
    await vi.waitFor(() => expect(published).toEqual([{ meetingId: id, copilot: state({ suggestions: ["Q?"], decisions: ["Go"] }) }]));
    owner.unmount();

    const mirror = host(id, "mirror", 9);
    await vi.waitFor(() => expect(shell!.listeners("copilot_state")).toBe(1));
    act(() => shell!.emit("copilot_state", { meetingId: "another", copilot: state({ flags: ["Not ours"] }) }));
    act(() => shell!.emit("copilot_state", { meetingId: id, copilot: state({ flags: ["Theirs"] }) }));
    expect(mirror.result.current).toEqual({ copilot: state({ flags: ["Theirs"] }), busy: false });
    await advance(60_000);
    expect(cohostCalls(id)).toHaveLength(1); // a mirror never calls
  });

  test("announce: owned at once and every heartbeat, released on stop; a stop before the binding loaded sends nothing", async () => {
    shell = enterFakeShell("copilot-popout");
    const sent: unknown[] = [];
    shell.emit = ((original) => (event: string, payload?: unknown) => {
      if (event === "cohost_ownership") sent.push(payload);
      original(event, payload);
    })(shell.emit);
    copilot.announceCopilotOwnership("m-early")();
    fakeClock();
    const stop = copilot.announceCopilotOwnership("m-1");
    await vi.waitFor(() => expect(sent).toEqual([{ state: "owned", meetingId: "m-1" }]));
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    stop();
    stop();
    await vi.waitFor(() => expect(sent).toHaveLength(4));
    expect(sent).toEqual([...Array(3).fill({ state: "owned", meetingId: "m-1" }), { state: "released", meetingId: "m-1" }]);
  });

  test("watch: owned on a heartbeat, not owned on a release or 16 s of silence (seen within the next check), other meetings ignored", async () => {
    shell = enterFakeShell("main");
    fakeClock();
    const views: boolean[] = [];
    const stop = copilot.watchCopilotOwnership("m-1", (owned) => views.push(owned));
    await vi.waitFor(() => expect(shell!.listeners("cohost_ownership")).toBe(1));
    shell.emit("cohost_ownership", { state: "owned", meetingId: "m-2" });
    shell.emit("cohost_ownership", { state: "owned", meetingId: "m-1" });
    shell.emit("cohost_ownership", { state: "owned", meetingId: "m-1" });
    shell.emit("cohost_ownership", { state: "released", meetingId: "m-1" });
    shell.emit("cohost_ownership", { state: "owned", meetingId: "m-1" });
    expect(views).toEqual([true, false, true]);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(views).toEqual([true, false, true]);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(views).toEqual([true, false, true, false]);
    stop();
    expect(shell.listeners("cohost_ownership")).toBe(0);
  });

  test("a state listener stopped before it is in place is removed once it is", async () => {
    shell = enterFakeShell("main");
    const heard: string[] = [];
    copilot.listenCopilotState("m-1", () => heard.push("stopped"))();
    const stop = copilot.listenCopilotState("m-1", () => heard.push("kept"));
    await vi.waitFor(() => expect(shell!.listeners("copilot_state")).toBe(1));
    await new Promise((r) => setTimeout(r, 50));
    shell.emit("copilot_state", { meetingId: "m-1", copilot: state({ flags: ["F"] }) });
    expect([shell.listeners("copilot_state"), heard]).toEqual([1, ["kept"]]);
    stop();
  });

  test("outside the shell nothing is sent or heard", async () => {
    const views: boolean[] = [];
    copilot.watchCopilotOwnership("m-1", (owned) => views.push(owned))();
    copilot.announceCopilotOwnership("m-1")();
    await expect(copilot.releaseCopilotOwnership("m-1")).resolves.toBeUndefined();
    expect(views).toEqual([]);
  });
});

describe("CopilotCard", () => {
  const texts = () => screen.queryByTestId("copilot-card")?.textContent ?? "";
  test.each<[string, { copilot: CopilotState; recording: boolean; hasChat: boolean }, readonly string[], readonly string[]]>([
    [
      "recording with nothing held",
      { copilot: EMPTY_COPILOT_STATE, recording: true, hasChat: false },
      ["Pendro is following along — insights appear as you talk", ...COPILOT_STARTER_PROMPTS],
      ["Ask Pendro about anything"],
    ],
    [
      "not recording, no chat",
      { copilot: EMPTY_COPILOT_STATE, recording: false, hasChat: false },
      ["Ask Pendro about anything from this meeting. Try:", ...COPILOT_STARTER_PROMPTS],
      ["following along"],
    ],
    ["recording with a chat", { copilot: EMPTY_COPILOT_STATE, recording: true, hasChat: true }, ["insights appear as you talk"], COPILOT_STARTER_PROMPTS],
    [
      "nothing held, not recording, chat not empty",
      { copilot: EMPTY_COPILOT_STATE, recording: false, hasChat: true },
      [],
      ["Pendro", ...COPILOT_STARTER_PROMPTS],
    ],
    [
      "lists held",
      { copilot: state({ suggestions: ["Ask budget?"], actionItems: ["Send deck"], flags: ["Risk"] }), recording: true, hasChat: false },
      ["Pendro is following along", "Ask this next", "Ask budget?", "Action items", "Send deck", "Worth noting", "Risk"],
      ["Decisions", "insights appear", ...COPILOT_STARTER_PROMPTS],
    ],
  ])("%s", (_, props, shown, hidden) => {
    render(<CopilotCard {...props} busy={false} onAsk={() => undefined} />);
    for (const text of shown) expect(texts()).toContain(text);
    for (const text of hidden) expect(texts()).not.toContain(text);
  });

  test("a chip asks its text; the status line spins while busy", () => {
    const asked: string[] = [];
    render(<CopilotCard copilot={state({ suggestions: ["Who owns pricing?"] })} busy recording hasChat onAsk={(t) => asked.push(t)} />);
    fireEvent.click(screen.getByRole("button", { name: "Who owns pricing?" }));
    expect(asked).toEqual(["Who owns pricing?"]);
    expect(screen.getByTestId("copilot-status").hasAttribute("data-busy")).toBe(true);
  });
});
