// The co-pilot pop-out page over the fake shell and the fake backend: which
// meeting it follows, its ownership, its transcript dot, the chat and closing.
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { installFakeBackend } from "../testing/fake-backend";
import { enterFakeShell, type TestShell } from "../testing/fake-shell";
import { loadBinding } from "../core/native/bridge";
import { clearScripts } from "../../tools/fake-backend/fixtures";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { CopilotPopoutPage, POPOUT_RELEASE_WAIT_MS } = await import("./CopilotPopoutPage");
const { useAuthStore } = await import("../core/auth/store");
const { scriptExtract } = await import("../../tools/fake-backend/functions/documents");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const meeting = (title: string) => backend.insertRows("meetings", [{ owner_id: ada.id, title, status: "recording" }])[0]!.id as string;
const cohostCalls = (id: string) => backend.requestsTo("/functions/v1/meeting-cohost").filter((r) => JSON.parse(r.body ?? "{}").meeting_id === id);

let shell: TestShell | null = null;
/** Window events and the window commands, in the order they happened. */
let log: unknown[] = [];

beforeAll(async () => {
  await Promise.all([loadBinding("window"), loadBinding("event"), loadBinding("core")]);
  const { error } = await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });
  expect(error).toBeNull();
});
beforeEach(() => {
  clearScripts(backend);
  log = [];
});
afterEach(() => {
  cleanup();
  shell?.leave();
  shell = null;
  vi.useRealTimers();
  window.history.replaceState(null, "", "/");
});

function inShell(running: string | null): TestShell {
  shell = enterFakeShell("copilot-popout")
    .answer("current_session_meeting_id", running)
    .answer("hide_copilot_popout", () => void log.push("hide"))
    .answer("plugin:window|start_dragging", () => void log.push("drag"));
  const relay = shell.emit.bind(shell);
  shell.emit = (event, payload) => {
    if (event === "cohost_ownership" || event === "copilot_state") log.push([event, payload]);
    relay(event, payload);
  };
  return shell;
}

function open(query = "") {
  window.history.replaceState(null, "", `/copilot-popout${query}`);
  return render(<CopilotPopoutPage />);
}

// The first reads of a file warm the client up; on a loaded machine that takes longer than the default second.
const SLOW = { timeout: 5_000 };
const titled = (name: string) => screen.findByRole("heading", { name }, SLOW);
const settle = () => act(() => new Promise((r) => setTimeout(r, 30)));
const dot = () => document.querySelector("[data-dot]")?.getAttribute("data-dot");
const segment = (id: string, transcript: string, isFinal: boolean) => ({ meeting_id: id, is_final: isFinal, transcript, start_ms: 0, end_ms: 1, channel: 0 });

describe("the pop-out page", () => {
  test("opened for a meeting while nothing records: its title, a neutral dot, the co-pilot off, a chat that works", async () => {
    const id = meeting("Pricing call");
    inShell(null);
    open(`?meeting_id=${id}`);
    await titled("Pricing call");
    expect(dot()).toBe("idle");
    expect(screen.getByText("Ask Pendro about anything from this meeting. Try:")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Summarize so far" }));
    await screen.findByText("Here is what this meeting covered so far.", undefined, SLOW);
    expect(log).toEqual([]); // never announced
  });

  test("follows the running recording over the query, owns it while it records and releases when it stops", async () => {
    const queried = meeting("Old one");
    const running = meeting("Design review");
    const s = inShell(running);
    open(`?meeting_id=${queried}`);
    await titled("Design review");
    await settle();
    expect(log).toEqual([["cohost_ownership", { state: "owned", meetingId: running }]]);
    expect(dot()).toBe("waiting");
    act(() => s.emit("transcript_connected", { meeting_id: running }));
    act(() => s.emit("transcript_partial", segment(running, "hel", false)));
    expect(dot()).toBe("streaming");
    act(() => s.emit("transcript_connected", { meeting_id: running }));
    expect(dot()).toBe("streaming"); // a connection only moves on from "connecting"
    act(() => s.emit("transcript_error", { meeting_id: running, message: "gone" }));
    expect(dot()).toBe("error");
    act(() => s.emit("transcript_reconnecting", { meeting_id: running, attempt: 1, max_attempts: 3 }));
    act(() => s.emit("transcript_connected", { meeting_id: running }));
    expect(dot()).toBe("waiting");
    act(() => s.emit("session_state", { active: false, meeting_id: null }));
    await settle();
    expect(dot()).toBe("idle");
    expect(log.at(-1)).toEqual(["cohost_ownership", { state: "released", meetingId: running }]);
  });

  test("a recording that starts later is followed from its session_state", async () => {
    const id = meeting("Standup");
    const s = inShell(null);
    open();
    await settle();
    expect(screen.getByRole("heading", { name: "Co-pilot" })).toBeTruthy();
    expect((screen.getByPlaceholderText("Ask about the conversation…") as HTMLInputElement).disabled).toBe(true);
    act(() => s.emit("session_state", { active: true, meeting_id: id }));
    await titled("Standup");
    expect((screen.getByPlaceholderText("Ask about the conversation…") as HTMLInputElement).disabled).toBe(false);
  });

  test("a title that arrives after the meeting changed is dropped", async () => {
    const slow = meeting("Slow title");
    const running = meeting("Running title");
    let release!: () => void;
    backend.injectFault({ method: "GET", path: "/rest/v1/meetings", until: new Promise<void>((r) => (release = r)), times: 1 });
    const s = inShell(null);
    open(`?meeting_id=${slow}`);
    await settle();
    act(() => s.emit("session_state", { active: true, meeting_id: running }));
    await titled("Running title");
    release();
    await settle();
    await settle();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Running title");
    backend.clearFaults();
  });

  test("its first co-pilot call comes 25 s after it owns, and only once 4 finals were heard in this window", async () => {
    const id = meeting("Sync");
    const s = inShell(id);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
    open();
    // Only a few milliseconds of the 25 s pass while the page finds the running meeting.
    for (let i = 0; i < 20 && s.listeners("transcript_final") === 0; i++) await act(() => vi.advanceTimersByTimeAsync(5));
    expect(document.querySelector("[data-recording]")).not.toBeNull();
    for (const text of ["one", "two", "three"]) act(() => s.emit("transcript_final", segment(id, text, true)));
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(cohostCalls(id)).toHaveLength(0);
    act(() => s.emit("transcript_final", segment(id, "four", true)));
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    await vi.waitFor(() => expect(cohostCalls(id)).toHaveLength(1));
    await vi.waitFor(() => expect(log.some((e) => Array.isArray(e) && e[0] === "copilot_state")).toBe(true));
  });

  test("closing sends the release before the window hides, and no heartbeat after it", async () => {
    const id = meeting("Sync");
    inShell(id);
    open();
    await titled("Sync");
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Close co-pilot" }));
    await settle();
    const released = log.findIndex((e) => Array.isArray(e) && (e[1] as { state: string }).state === "released");
    expect(released).toBeGreaterThan(0);
    expect(log.indexOf("hide")).toBe(log.length - 1);
    expect(log.slice(released, -1).every((e) => Array.isArray(e) && (e[1] as { state: string }).state === "released")).toBe(true);
  });

  test("a release that never goes out holds the close at most 1 s", async () => {
    const id = meeting("Sync");
    inShell(id);
    const invoke = window.__PENDRO_IPC__!.invoke;
    window.__PENDRO_IPC__!.invoke = (cmd, args) =>
      cmd === "plugin:event|emit" && (args as { payload?: { state?: string } }).payload?.state === "released"
        ? new Promise(() => undefined)
        : invoke(cmd, args);
    open();
    await titled("Sync");
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    fireEvent.click(screen.getByRole("button", { name: "Close co-pilot" }));
    await act(() => vi.advanceTimersByTimeAsync(POPOUT_RELEASE_WAIT_MS - 1));
    expect(log).not.toContain("hide");
    await act(() => vi.advanceTimersByTimeAsync(1));
    await vi.waitFor(() => expect(log).toContain("hide"));
  });

  test("the head bar drags on a primary press, not from its close button or another button", async () => {
    inShell(null);
    open();
    await settle();
    const head = screen.getByTestId("popout-head");
    fireEvent.pointerDown(head, { button: 2 });
    fireEvent.pointerDown(screen.getByRole("button", { name: "Close co-pilot" }), { button: 0 });
    fireEvent.pointerDown(screen.getByRole("heading", { name: "Co-pilot" }), { button: 0 });
    await settle();
    expect(log).toEqual(["drag"]);
  });

  test("outside the shell the close button closes the browser window", async () => {
    const close = vi.spyOn(window, "close").mockImplementation(() => undefined);
    open();
    fireEvent.click(screen.getByRole("button", { name: "Close co-pilot" }));
    await vi.waitFor(() => expect(close).toHaveBeenCalledOnce());
  });
});

describe("the pop-out's documents", () => {
  const bob = backend.addUser("bob@example.com", PASSWORD);
  const attach = (meetingId: string, owner = ada.id) =>
    backend.insertRows("documents", [
      { owner_id: owner, meeting_id: meetingId, name: "NDA", usage: "fill", state: "analyzed", fields: [{ label: "Client name", audience: "recipient" }] },
    ]);
  beforeAll(() => useAuthStore.getState().init());

  test("shown only with documents; a tap sends the current partial as the tail and shows the capture", async () => {
    const id = meeting("With docs");
    const shell = inShell(id);
    scriptExtract(backend, { found: true, value: "Globex", source_quote: "we are Globex" });
    open();
    await titled("With docs");
    await settle();
    expect(screen.queryByTestId("meeting-documents")).toBeNull();
    attach(id);
    const panel = await screen.findByTestId("meeting-documents", undefined, SLOW);
    act(() => shell.emit("transcript_partial", segment(id, "we are Globex", false)));
    fireEvent.click(within(panel).getByRole("button", { name: "Client name" }));
    await within(panel).findByText("Globex", undefined, SLOW);
    expect(JSON.parse(backend.requestsTo("/functions/v1/extract-field").at(-1)!.body).tail_text).toBe("we are Globex");
  });

  test("another user's meeting shows no panel and follows no documents", async () => {
    const theirs = backend.insertRows("meetings", [{ owner_id: bob.id, title: "Bob's call", status: "completed" }])[0]!.id as string;
    attach(theirs, bob.id);
    attach(theirs);
    backend.requests.length = 0;
    inShell(null);
    open(`?meeting_id=${theirs}`);
    await settle();
    await settle();
    expect(screen.queryByTestId("meeting-documents")).toBeNull();
    expect(backend.requestsTo("/rest/v1/documents")).toEqual([]);
  });
});
