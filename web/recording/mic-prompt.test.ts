// The microphone-on prompt: once per run, in the main window only, and again
// on a focus within 2 minutes. Each test loads the module afresh, as a new run.
import { afterEach, describe, expect, test, vi } from "vitest";
import { enterFakeShell, type TestShell } from "../testing/fake-shell";

const MIN = 60_000;
let shell: TestShell | null = null;

afterEach(() => {
  shell?.leave();
  shell = null;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function run({ label = "main", focused = true, granted = true, running = null as string | null } = {}) {
  vi.resetModules();
  vi.useFakeTimers({ toFake: ["Date"], now: 1_800_000_000_000 });
  vi.spyOn(document, "hasFocus").mockReturnValue(focused);
  const state = { running };
  shell = enterFakeShell(label)
    .answer("current_session_meeting_id", () => state.running)
    .answer("plugin:notification|is_permission_granted", granted)
    .answer("plugin:notification|request_permission", granted ? "granted" : "denied")
    .answer("plugin:notification|notify", null);
  // Bindings loaded up front, so a handler's calls take only a few turns of the event loop.
  const { loadBinding } = await import("../core/native/bridge");
  await Promise.all([loadBinding("core"), loadBinding("event"), loadBinding("notification")]);
  const background = await import("./background");
  const { useToastStore } = await import("../core/toast/store");
  const { useRecordLauncherStore } = await import("../shared/meetings/launcher-store");
  background.listenForMicOn();
  background.listenForMicOn();
  if (label === "main") await vi.waitFor(() => expect(shell!.listeners("system_mic_on")).toBe(1));
  const s = shell;
  const settle = () => new Promise((r) => setTimeout(r, 20));
  await settle();
  return {
    ...background,
    state,
    settle,
    micOn: async () => {
      s.emit("system_mic_on");
      await settle();
    },
    toasts: () => useToastStore.getState().toasts.filter((t) => t.title === "Mic is on — start recording?"),
    notified: () => s.argsOf("plugin:notification|notify"),
    launcher: useRecordLauncherStore,
  };
}

describe("the microphone-on prompt", () => {
  test.each([
    { name: "the main window, focused", label: "main", focused: true, granted: true, toasts: 1, notified: 1 },
    { name: "the main window, notifications refused", label: "main", focused: true, granted: false, toasts: 1, notified: 0 },
    { name: "the main window, unfocused", label: "main", focused: false, granted: true, toasts: 0, notified: 1 },
    { name: "the pill window", label: "floating-pill", focused: true, granted: true, toasts: 0, notified: 0 },
    { name: "the banner window", label: "meeting-banner", focused: true, granted: true, toasts: 0, notified: 0 },
  ])("in $name", async ({ label, focused, granted, toasts, notified }) => {
    const r = await run({ label, focused, granted });
    expect(shell!.listeners("system_mic_on")).toBe(label === "main" ? 1 : 0);
    shell!.emit("system_mic_on");
    await r.settle();
    expect(r.toasts()).toHaveLength(toasts);
    expect(r.notified()).toEqual(Array(notified).fill({ title: "Your mic just turned on", body: "Record this conversation with Pendro?" }));
  });

  test("is shown once per run; later events are ignored", async () => {
    const r = await run();
    await r.micOn();
    await r.micOn();
    expect(r.toasts()).toHaveLength(1);
    expect(r.notified()).toHaveLength(1);
    expect(r.toasts()[0]).toMatchObject({ variant: "info", duration: 0, description: "Pendro can capture and summarize this conversation." });
  });

  test("while recording nothing shows; the next event after the recording ended does", async () => {
    const r = await run({ running: "m-1" });
    await r.micOn();
    expect(r.toasts()).toHaveLength(0);
    expect(r.notified()).toHaveLength(0);
    r.state.running = null;
    await r.micOn();
    expect(r.toasts()).toHaveLength(1);
  });

  test.each([
    { name: "a focus 1 min 59 s later shows the toast once", after: 2 * MIN - 1_000, toasts: 1 },
    { name: "a focus exactly 2 min later still shows it", after: 2 * MIN, toasts: 1 },
    { name: "a focus past 2 min shows nothing", after: 2 * MIN + 1, toasts: 0 },
  ])("unfocused at the prompt: $name", async ({ after, toasts }) => {
    const r = await run({ focused: false });
    await r.micOn();
    vi.setSystemTime(Date.now() + after);
    r.resurfaceMicPrompt();
    await r.settle();
    r.resurfaceMicPrompt();
    await r.settle();
    expect(r.toasts()).toHaveLength(toasts);
  });

  test("resurfacing does nothing in a companion window", async () => {
    const r = await run({ label: "floating-pill", focused: false });
    shell!.emit("system_mic_on");
    r.resurfaceMicPrompt();
    await r.settle();
    expect(r.toasts()).toHaveLength(0);
  });

  test("the toast's Start recording dismisses it and asks for a quick start without a title", async () => {
    const r = await run();
    r.launcher.setState({ defaultTitle: "left over", launchers: 1 });
    await r.micOn();
    const before = r.launcher.getState().quickStartNonce;
    r.toasts()[0]!.action!.onClick();
    expect(r.toasts()).toHaveLength(0);
    expect(r.launcher.getState()).toMatchObject({ quickStartNonce: before + 1, defaultTitle: null });
  });
});
