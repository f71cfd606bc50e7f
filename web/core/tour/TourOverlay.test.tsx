import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useAuthStore } from "../auth/store";
import type { Profile } from "../auth/profile";
import { TourOverlay } from "./TourOverlay";
import { isTourSeen, useTourStore } from "./store";
import { mainTourSteps } from "./steps";
import { enterFakeShell } from "../../testing/fake-shell";

const wait = (ms: number) => act(() => vi.advanceTimersByTime(ms));
const counter = () => screen.getByTestId("tour-counter").textContent;
const tour = () => useTourStore.getState();

function addTarget(value: string, rect = { left: 20, top: 100, width: 200, height: 36 }): HTMLElement {
  const element = document.createElement("div");
  element.setAttribute("data-tour", value);
  element.getBoundingClientRect = () => DOMRect.fromRect({ x: rect.left, y: rect.top, width: rect.width, height: rect.height });
  document.body.appendChild(element);
  return element;
}

function start(tourId: "main" | "meeting", step = 0) {
  act(() => {
    tour().start(tourId, "u-1");
    for (let i = 0; i < step; i += 1) tour().next();
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  Element.prototype.scrollIntoView = vi.fn();
  useTourStore.setState({ activeTour: null, stepIndex: 0, userId: null });
  useAuthStore.setState({ profile: { subscriptionTier: "free" } as Profile });
});
const matchMedia = window.matchMedia;
afterEach(() => {
  window.matchMedia = matchMedia;
  cleanup();
  document.body.innerHTML = "";
  vi.useRealTimers();
});

describe("TourOverlay", () => {
  test("shows nothing without a tour, and a modal card with its controls during one", () => {
    render(<TourOverlay />);
    expect(screen.queryByRole("dialog")).toBeNull();
    start("main");
    expect(screen.getByRole("dialog", { name: "Pendro guided tour" }).getAttribute("aria-modal")).toBe("true");
    expect(counter()).toBe("1 / 17");
    expect(screen.getByRole("heading").textContent).toBe("Welcome to Pendro");
    expect(screen.queryByRole("button", { name: "Back" })).toBeNull();
    expect(screen.getByTestId("tour-scrim")).toBeTruthy();
    expect(parseFloat(screen.getByTestId("tour-progress").style.width)).toBeCloseTo(100 / 17, 6);

    const next = screen.getByRole("button", { name: "Next" });
    expect(next.hasAttribute("data-tour-next")).toBe(true);
    wait(59);
    expect(document.activeElement).not.toBe(next);
    wait(1);
    expect(document.activeElement).toBe(next);
  });

  test("keys step through the tour and the last one ends it with the seen mark", () => {
    render(<TourOverlay />);
    start("meeting");
    const press = (key: string) => fireEvent.keyDown(window, { key });
    expect(press("ArrowLeft")).toBe(false);
    expect(counter()).toBe("1 / 8");
    expect(press("ArrowRight")).toBe(false);
    expect(counter()).toBe("2 / 8");
    press("ArrowLeft");
    expect(counter()).toBe("1 / 8");
    for (let i = 0; i < 7; i += 1) press("ArrowRight");
    expect(counter()).toBe("8 / 8");
    expect(screen.getByRole("button", { name: "Done" }).hasAttribute("data-tour-next")).toBe(true);
    expect(press("a")).toBe(true);
    press("ArrowRight");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(isTourSeen("meeting", "u-1")).toBe(true);
  });

  test.each([
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
    ["Skip", () => fireEvent.click(screen.getByRole("button", { name: "Skip" }))],
    ["Skip tour", () => fireEvent.click(screen.getByRole("button", { name: "Skip tour" }))],
  ])("%s ends the tour with the seen mark", (_name, leave) => {
    render(<TourOverlay />);
    start("main", 4);
    act(leave);
    expect(tour().activeTour).toBeNull();
    expect(isTourSeen("main", "u-1")).toBe(true);
  });

  test.each([
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
    ["Done", () => fireEvent.click(screen.getByRole("button", { name: "Done" }))],
  ])("after %s focus is back on the button that started the tour", (_name, leave) => {
    const opener = document.createElement("button");
    opener.textContent = "Take the tour";
    document.body.appendChild(opener);
    render(<TourOverlay />);
    opener.focus();
    start("main", 16);
    wait(60);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Done" }));
    act(leave);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  test("the card takes the focus back from a page that arrives after it, and keeps a choice made inside it", () => {
    const heading = document.createElement("h1");
    heading.tabIndex = -1;
    document.body.appendChild(heading);
    render(<TourOverlay />);
    start("main");
    wait(60);
    const next = screen.getByRole("button", { name: "Next" });
    expect(document.activeElement).toBe(next);
    // A page arriving late focuses its heading behind the modal card.
    heading.focus();
    wait(60);
    expect(document.activeElement).toBe(next);
    // Moved within the card, the focus stays where it was put.
    const skip = screen.getByRole("button", { name: "Skip" });
    skip.focus();
    wait(60 * 20);
    expect(document.activeElement).toBe(skip);
    heading.remove();
  });

  test("a tour that started on its own gives focus to the page's heading when it ends", () => {
    const heading = document.createElement("h1");
    heading.tabIndex = -1;
    heading.textContent = "Good morning";
    document.body.appendChild(heading);
    render(<TourOverlay />);
    start("main", 16);
    wait(60);
    act(() => fireEvent.keyDown(window, { key: "Escape" }));
    expect(document.activeElement).toBe(heading);
    heading.remove();
  });

  test("Next and Back buttons move between steps", () => {
    render(<TourOverlay />);
    start("main");
    fireEvent.click(screen.getByRole("button", { name: "Next" }));
    fireEvent.click(screen.getByRole("button", { name: "Next" }));
    expect(counter()).toBe("3 / 17");
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(counter()).toBe("2 / 17");
  });

  test("the spotlight surrounds the first matching target, grown by the padding", () => {
    addTarget("meeting-end", { left: 500, top: 700, width: 120, height: 40 });
    addTarget("meeting-end", { left: 10, top: 10, width: 50, height: 50 });
    render(<TourOverlay />);
    start("meeting", 6);
    const spotlight = screen.getByTestId("tour-spotlight");
    expect([spotlight.style.left, spotlight.style.top, spotlight.style.width, spotlight.style.height]).toEqual(["492px", "692px", "136px", "56px"]);
    expect(screen.queryByTestId("tour-scrim")).toBeNull();
    expect(Element.prototype.scrollIntoView).toHaveBeenCalledWith(expect.objectContaining({ block: "nearest", inline: "nearest" }));
  });

  test.each([
    [1525, true],
    [1575, false],
  ])("a target that appears after %i ms is found: %s", (after, found) => {
    render(<TourOverlay />);
    start("main", 2);
    expect(screen.getByTestId("tour-scrim")).toBeTruthy();
    wait(after);
    addTarget("nav-dashboard");
    wait(1000);
    expect(screen.queryByTestId("tour-spotlight") !== null).toBe(found);
  });

  test("the spotlight follows the target every 250 ms", () => {
    const target = addTarget("nav-dashboard");
    render(<TourOverlay />);
    start("main", 2);
    expect(screen.getByTestId("tour-spotlight").style.top).toBe("92px");
    target.getBoundingClientRect = () => DOMRect.fromRect({ x: 20, y: 300, width: 200, height: 36 });
    wait(250);
    expect(screen.getByTestId("tour-spotlight").style.top).toBe("292px");
    target.remove();
    wait(250);
    expect(screen.getByTestId("tour-scrim")).toBeTruthy();
  });

  test("scrolling anywhere and resizing re-measure the target at once", () => {
    const target = addTarget("nav-dashboard");
    render(<TourOverlay />);
    start("main", 2);
    target.getBoundingClientRect = () => DOMRect.fromRect({ x: 20, y: 40, width: 200, height: 36 });
    act(() => void document.body.dispatchEvent(new Event("scroll")));
    expect(screen.getByTestId("tour-spotlight").style.top).toBe("32px");
    target.getBoundingClientRect = () => DOMRect.fromRect({ x: 60, y: 40, width: 200, height: 36 });
    act(() => void window.dispatchEvent(new Event("resize")));
    expect(screen.getByTestId("tour-spotlight").style.left).toBe("52px");
  });

  test.each([
    [false, "smooth"],
    [true, "auto"],
  ])("with reduced motion %s the target scrolls %s", (reduced, behavior) => {
    window.matchMedia = vi.fn((query: string) => ({ matches: reduced && query === "(prefers-reduced-motion: reduce)" }) as MediaQueryList);
    addTarget("nav-dashboard");
    render(<TourOverlay />);
    start("main", 2);
    expect(Element.prototype.scrollIntoView).toHaveBeenCalledWith({ block: "nearest", inline: "nearest", behavior });
    expect(screen.getByTestId("tour-spotlight").style.transition === "none").toBe(reduced);
    expect(screen.getByTestId("tour-card").className.includes("animate-in")).toBe(!reduced);
  });

  test("a change of tier switches the bodies at once", () => {
    render(<TourOverlay />);
    start("main");
    const body = (isBeta: boolean) => mainTourSteps({ isBeta })[0]!.body;
    expect(screen.getByText(body(false))).toBeTruthy();
    act(() => useAuthStore.setState({ profile: { subscriptionTier: "beta" } as Profile }));
    expect(screen.getByText(body(true))).toBeTruthy();
  });

  test.each([
    ["linux", "Ctrl+K"],
    ["macos", "⌘K"],
  ])("on %s the search step names %s", async (platform, key) => {
    const shell = enterFakeShell("main").answer("plugin:os|platform", platform);
    try {
      render(<TourOverlay />);
      start(
        "main",
        mainTourSteps({ isBeta: false }).findIndex((s) => s.id === "search"),
      );
      await act(async () => {
        for (let i = 0; i < 5; i += 1) await Promise.resolve();
      });
      await vi.waitFor(() => expect(screen.getByTestId("tour-card").textContent).toContain(`Press ${key} anywhere`));
      expect(screen.getByTestId("tour-card").textContent).not.toContain("Windows");
    } finally {
      shell.leave();
    }
  });
});
