// The pill and banner pages of the companion windows over the fake shell.
import { afterEach, beforeAll, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { enterFakeShell, type TestShell } from "../testing/fake-shell";
import { loadBinding } from "../core/native/bridge";
import { BANNER_AUTO_HIDE_MS, FloatingPillPage, MeetingBannerPage, countdownCaption, pillMeterBars } from "./CompanionPages";

let shell: TestShell | null = null;
// Loaded up front: a binding still loading would send its call to the next test's shell.
beforeAll(() => Promise.all([loadBinding("window"), loadBinding("dpi"), loadBinding("event"), loadBinding("core")]));
afterEach(() => {
  cleanup();
  shell?.leave();
  shell = null;
  vi.useRealTimers();
});

const settle = () => act(() => new Promise((r) => setTimeout(r, 20)));
const inShell = (label: string) =>
  (shell = enterFakeShell(label)
    .answer("plugin:window|start_dragging", null)
    .answer("plugin:window|set_size", null)
    .answer("show_copilot_popout", null)
    .answer("hide_meeting_banner", null)
    .answer("request_meeting_action", null)
    .answer("focus_main_and_open_meeting", null));

describe("the pill's meter", () => {
  test.each([
    { level: 0, lit: 0, unlit: [20, 20, 20, 20, 20, 20] },
    { level: 0.25, lit: 4, unlit: [62.4, 52] },
    { level: 0.004, lit: 0, unlit: [39.5, 20, 20, 20, 20, 20] },
    { level: 0.6, lit: 6, unlit: [] },
  ])("level $level lights $lit bars", ({ level, lit, unlit }) => {
    const bars = pillMeterBars(level);
    expect(bars.filter((b) => b.lit)).toHaveLength(lit);
    expect(bars.slice(0, lit).every((b) => b.lit)).toBe(true);
    bars.slice(lit).forEach((b, i) => expect(b.height).toBeCloseTo(unlit[i]!, 0));
  });
});

describe("the pill page", () => {
  test.each([
    {
      name: "a press that moves 4 px and is released opens the co-pilot",
      button: 0,
      moves: [
        [2, 0],
        [4, 0],
      ],
      drags: 0,
      opens: 1,
    },
    { name: "a press that moves 3 px by 4 px (5 px away) drags and opens nothing", button: 0, moves: [[3, 4]], drags: 1, opens: 0 },
    {
      name: "a long drag asks the shell to drag once",
      button: 0,
      moves: [
        [5, 0],
        [20, 0],
        [40, 0],
      ],
      drags: 1,
      opens: 0,
    },
    { name: "a right-button press neither drags nor opens", button: 2, moves: [[40, 0]], drags: 0, opens: 0 },
  ])("$name", async ({ button, moves, drags, opens }) => {
    const s = inShell("floating-pill").answer("current_session_meeting_id", "m-1");
    render(<FloatingPillPage />);
    const pill = screen.getByTestId("floating-pill");
    fireEvent.pointerDown(pill, { button, screenX: 100, screenY: 100 });
    for (const [dx, dy] of moves) fireEvent.pointerMove(pill, { button, screenX: 100 + dx!, screenY: 100 + dy! });
    fireEvent.pointerUp(pill, { button });
    await settle();
    expect(s.argsOf("plugin:window|start_dragging")).toHaveLength(drags);
    expect(s.argsOf("show_copilot_popout")).toEqual(Array(opens).fill({ meetingId: "m-1" }));
  });

  test("a click with no session running opens nothing", async () => {
    const s = inShell("floating-pill").answer("current_session_meeting_id", null);
    render(<FloatingPillPage />);
    const pill = screen.getByTestId("floating-pill");
    fireEvent.pointerDown(pill, { button: 0, screenX: 1, screenY: 1 });
    fireEvent.pointerUp(pill, { button: 0, screenX: 1, screenY: 1 });
    await settle();
    expect(s.argsOf("show_copilot_popout")).toEqual([]);
  });

  test("the level follows audio_level; the background is transparent while shown and restored after", async () => {
    document.body.style.background = "red";
    const s = inShell("floating-pill");
    const { unmount } = render(<FloatingPillPage />);
    expect(document.body.style.background).toBe("transparent");
    await settle();
    act(() => s.emit("audio_level", 0.25));
    expect(document.querySelectorAll("[data-lit=true]")).toHaveLength(4);
    unmount();
    expect(document.body.style.background).toBe("red");
    document.body.style.background = "";
  });
});

function banner(query: Record<string, string>) {
  window.history.replaceState({}, "", `/meeting-banner?${new URLSearchParams(query).toString()}`);
  render(<MeetingBannerPage />);
  return screen.getByTestId("meeting-banner");
}

describe("the banner page", () => {
  test.each([
    [0, "Starting now"],
    [-2, "Starting now"],
    [1, "Starts in 1 minute"],
    [7, "Starts in 7 minutes"],
  ])("%i minutes reads %j", (minutes, caption) => {
    expect(countdownCaption(minutes)).toBe(caption);
  });

  test.each([
    { name: "video with a link", query: { variant: "video", url: "https://zoom.us/j/1", source: "event" }, layout: "video", button: "Join & Record" },
    { name: "video without a link, of an event", query: { variant: "video", url: "", source: "event" }, layout: "event", button: "Start recording" },
    { name: "video without a link, of a meeting", query: { variant: "video" }, layout: "meeting", button: "Open Pendro & record" },
    { name: "a plain meeting", query: {}, layout: "meeting", button: "Open Pendro & record" },
  ])("$name uses the $layout layout", ({ query, layout, button }) => {
    inShell("meeting-banner");
    expect(banner(query as Record<string, string>).dataset.layout).toBe(layout);
    expect(screen.getByRole("button", { name: button })).toBeTruthy();
    expect(screen.queryByText("Join your meeting, then start recording in Pendro") !== null).toBe(layout === "meeting");
  });

  test("without a query it shows the defaults", () => {
    banner({});
    expect(screen.getByText("Upcoming meeting")).toBeTruthy();
    expect(screen.getByText("Starts in 5 minutes")).toBeTruthy();
  });

  test.each([
    { name: "Join & Record", menu: false, action: "join_record" },
    { name: "Just join", menu: true, action: "join" },
    { name: "Just record", menu: true, action: "record" },
  ])("video: $name sends $action", async ({ name, menu, action }) => {
    const s = inShell("meeting-banner");
    banner({ id: "e-1", title: "Weekly sync", variant: "video", url: "https://zoom.us/j/1", source: "event" });
    if (menu) fireEvent.click(screen.getByRole("button", { name: "More join options" }));
    fireEvent.click(screen.getByRole(menu ? "menuitem" : "button", { name }));
    await settle();
    expect(s.argsOf("request_meeting_action")).toEqual([{ action, title: "Weekly sync", meetingUrl: "https://zoom.us/j/1" }]);
  });

  test("video: the window is 360×140, 360×216 with the menu open, and 360×140 again after", async () => {
    const s = inShell("meeting-banner");
    banner({ variant: "video", url: "https://zoom.us/j/1" });
    const chevron = screen.getByRole("button", { name: "More join options" });
    await settle();
    fireEvent.click(chevron);
    expect(chevron.getAttribute("aria-expanded")).toBe("true");
    await settle();
    fireEvent.click(chevron);
    await settle();
    expect(s.argsOf("plugin:window|set_size")).toEqual([
      { width: 360, height: 140 },
      { width: 360, height: 216 },
      { width: 360, height: 140 },
    ]);
  });

  test("a plain event's Start recording sends record with an empty link", async () => {
    const s = inShell("meeting-banner");
    banner({ id: "e-2", title: "Quarterly review", source: "event" });
    fireEvent.click(screen.getByRole("button", { name: "Start recording" }));
    await settle();
    expect(s.argsOf("request_meeting_action")).toEqual([{ action: "record", title: "Quarterly review", meetingUrl: "" }]);
    expect(s.argsOf("plugin:window|set_size")).toEqual([]);
  });

  test("a failed action hides the banner itself", async () => {
    const s = inShell("meeting-banner").answer("request_meeting_action", () => {
      throw "no main window";
    });
    banner({ source: "event" });
    fireEvent.click(screen.getByRole("button", { name: "Start recording" }));
    await settle();
    expect(s.argsOf("hide_meeting_banner")).toHaveLength(1);
  });

  test.each([
    {
      name: "with an id opens it in the main window with the launcher offered, then hides",
      id: "m-9",
      opened: [{ meetingId: "m-9" }],
      offered: [{ action: "open_record", title: "Design crit", meetingUrl: "" }],
    },
    { name: "with an empty id only hides", id: "", opened: [], offered: [] },
  ])("Open Pendro & record $name", async ({ id, opened, offered }) => {
    const s = inShell("meeting-banner");
    banner({ id, title: "Design crit" });
    fireEvent.click(screen.getByRole("button", { name: "Open Pendro & record" }));
    await settle();
    expect(s.argsOf("focus_main_and_open_meeting")).toEqual(opened);
    expect(s.argsOf("request_meeting_action")).toEqual(offered);
    expect(s.calls.map((c) => c.cmd).filter((c) => c !== "plugin:window|set_size")).toEqual([
      ...(id ? ["focus_main_and_open_meeting", "request_meeting_action"] : []),
      "hide_meeting_banner",
    ]);
  });

  test("Dismiss hides; a primary press on the banner drags, a press on a control or with another button doesn't", async () => {
    const s = inShell("meeting-banner");
    const page = banner({});
    fireEvent.pointerDown(page, { button: 0 });
    fireEvent.pointerDown(page, { button: 2 });
    fireEvent.pointerDown(screen.getByRole("button", { name: "Dismiss" }), { button: 0 });
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    await settle();
    expect(s.argsOf("plugin:window|start_dragging")).toHaveLength(1);
    expect(s.argsOf("hide_meeting_banner")).toHaveLength(1);
  });

  test("it hides itself 60 s after the pointer left, however long it was hovered, and not while the menu is open", async () => {
    vi.useFakeTimers();
    const s = inShell("meeting-banner");
    const page = banner({ variant: "video", url: "https://zoom.us/j/1" });
    const hides = () => s.argsOf("hide_meeting_banner").length;
    fireEvent.pointerEnter(page);
    await act(() => vi.advanceTimersByTimeAsync(2 * BANNER_AUTO_HIDE_MS));
    expect(hides()).toBe(0);
    fireEvent.pointerLeave(page);
    await act(() => vi.advanceTimersByTimeAsync(BANNER_AUTO_HIDE_MS - 1));
    expect(hides()).toBe(0);
    fireEvent.click(screen.getByRole("button", { name: "More join options" }));
    await act(() => vi.advanceTimersByTimeAsync(2 * BANNER_AUTO_HIDE_MS));
    expect(hides()).toBe(0);
    fireEvent.click(screen.getByRole("button", { name: "More join options" }));
    await act(() => vi.advanceTimersByTimeAsync(BANNER_AUTO_HIDE_MS - 1));
    expect(hides()).toBe(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(hides()).toBe(1);
  });

  test("outside the shell only the timer runs, and its failing hide is ignored", async () => {
    vi.useFakeTimers();
    banner({});
    await act(() => vi.advanceTimersByTimeAsync(BANNER_AUTO_HIDE_MS));
    expect(screen.getByTestId("meeting-banner")).toBeTruthy();
  });
});
