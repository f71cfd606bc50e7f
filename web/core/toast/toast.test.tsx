import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { eventually, installFakeBackend } from "../../testing/fake-backend";

const { backend } = await installFakeBackend();
// The app layer hands each error and warning toast to crash reporting.
await import("../../app/wiring");
const { toast, useToastStore, DEFAULT_TOAST_DURATION } = await import("./store");
const { Toaster } = await import("./Toaster");

const toasts = () => useToastStore.getState().toasts;

beforeEach(() => {
  useToastStore.setState({ toasts: [] });
  backend.crashReports.length = 0;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("push", () => {
  test("ids carry the creation time and four base-36 characters", () => {
    vi.useFakeTimers({ toFake: ["Date", "setTimeout", "clearTimeout"] });
    vi.setSystemTime(1_767_225_600_123);
    const first = toast.info("Saved");
    const second = toast.info("Saved");
    expect(first).toMatch(/^tst_1767225600123_[0-9a-z]{4}$/);
    expect(second).toMatch(/^tst_1767225600123_[0-9a-z]{4}$/);
    expect(second).not.toBe(first);
    expect(toasts().map((t) => [t.id, t.createdAt, t.duration])).toEqual([
      [first, 1_767_225_600_123, 4000],
      [second, 1_767_225_600_123, 4000],
    ]);
  });

  test("a toast leaves after its duration; duration 0 stays", async () => {
    vi.useFakeTimers({ toFake: ["Date", "setTimeout", "clearTimeout"] });
    const timed = toast.success("Meeting saved", "Summary on its way.");
    const kept = useToastStore.getState().push({ title: "Mic is on", variant: "info", duration: 0 });
    const short = useToastStore.getState().push({ title: "Copied", variant: "info", duration: 1500 });
    await vi.advanceTimersByTimeAsync(1500);
    expect(toasts().map((t) => t.id)).toEqual([timed, kept]);
    await vi.advanceTimersByTimeAsync(DEFAULT_TOAST_DURATION - 1501);
    expect(toasts().map((t) => t.id)).toEqual([timed, kept]);
    await vi.advanceTimersByTimeAsync(1);
    expect(toasts().map((t) => t.id)).toEqual([kept]);
    await vi.advanceTimersByTimeAsync(3_600_000);
    expect(toasts().map((t) => t.id)).toEqual([kept]);
    expect(short).not.toBe(kept);
  });

  test("dismissing by hand leaves the others, and the later timer does nothing", async () => {
    vi.useFakeTimers({ toFake: ["Date", "setTimeout", "clearTimeout"] });
    const a = toast.info("A");
    await vi.advanceTimersByTimeAsync(1000);
    const b = toast.info("B");
    useToastStore.getState().dismiss(a);
    useToastStore.getState().dismiss("tst_0_none");
    expect(toasts().map((t) => t.id)).toEqual([b]);
    await vi.advanceTimersByTimeAsync(3000);
    expect(toasts().map((t) => t.id)).toEqual([b]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(toasts()).toEqual([]);
  });
});

describe("Toaster", () => {
  test("stacks oldest first and the sixth nearest the corner", () => {
    render(<Toaster />);
    act(() => {
      for (let i = 1; i <= 6; i++) toast.info(`Toast ${i}`);
    });
    expect(screen.getAllByRole("status").map((el) => el.textContent)).toEqual(["Toast 1", "Toast 2", "Toast 3", "Toast 4", "Toast 5", "Toast 6"]);
  });

  test("the one action button runs its handler and then dismisses the toast", () => {
    const onClick = vi.fn(() => expect(toasts().map((t) => t.title)).toContain("Mic is on"));
    render(<Toaster />);
    act(() => {
      useToastStore.getState().push({ title: "Mic is on", variant: "info", duration: 0, action: { label: "Start recording", onClick } });
      toast.info("Other");
    });
    expect(screen.getAllByRole("button", { name: "Start recording" })).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Start recording" }));
    expect(onClick).toHaveBeenCalledOnce();
    expect(toasts().map((t) => t.title)).toEqual(["Other"]);
  });

  test("the dismiss button removes its toast", () => {
    render(<Toaster />);
    act(() => void useToastStore.getState().push({ title: "Sticky", variant: "warning", duration: 0 }));
    fireEvent.click(screen.getByRole("button", { name: "dismiss" }));
    expect(toasts()).toEqual([]);
  });
});

describe("hand-off to crash reporting", () => {
  test("error and warning toasts are reported; info and success never", async () => {
    toast.success("Saved");
    toast.info("Heads up");
    toast.error("Couldn't send feedback", "Network unreachable.");
    toast.warning("Low credit");
    const messages = () => backend.crashReports.map((r) => (r.body as { message: string }).message);
    await eventually(() => messages().includes("Low credit") && messages().includes("Couldn't send feedback — Network unreachable."), "both reports");
    await new Promise((r) => setTimeout(r, 50));
    expect(messages()).not.toContain("Saved");
    expect(messages()).not.toContain("Heads up");
    expect(backend.crashReports.map((r) => r.body)).toEqual(
      expect.arrayContaining([
        expect.objectContaining({
          source: "renderer.manual",
          level: "error",
          message: "Couldn't send feedback — Network unreachable.",
          metadata: { kind: "toast" },
        }),
        expect.objectContaining({ source: "renderer.manual", level: "warning", message: "Low credit", metadata: { kind: "toast" } }),
      ]),
    );
  });

  test("a failing report leaves the toast alone", async () => {
    backend.injectFault({ path: "/functions/v1/report-crash", drop: true });
    const id = toast.error("Couldn't save", "Disk full.");
    await eventually(() => backend.requestsTo("/functions/v1/report-crash").some((r) => r.body.includes("Disk full.")), "the report attempt");
    expect(toasts().map((t) => t.id)).toEqual([id]);
    backend.clearFaults();
  });
});
