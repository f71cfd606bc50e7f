import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { isTourSeen, markTourSeen, tourSeenKey, useTourStore } from "./store";

beforeEach(() => {
  localStorage.clear();
  useTourStore.setState({ activeTour: null, stepIndex: 0, userId: null });
});
afterEach(() => vi.restoreAllMocks());

describe("seen marks", () => {
  test.each([
    ["main", "u-1", "pendro.tour.main.seen.u-1"],
    ["meeting", "u-1", "pendro.tour.meeting.seen.u-1"],
    ["main", null, "pendro.tour.main.seen.anon"],
    ["meeting", "", "pendro.tour.meeting.seen.anon"],
  ] as const)("%s for %s is stored under %s", (tour, user, key) => {
    expect(tourSeenKey(tour, user)).toBe(key);
    expect(isTourSeen(tour, user)).toBe(false);
    markTourSeen(tour, user);
    expect(localStorage.getItem(key)).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(isTourSeen(tour, user)).toBe(true);
    expect(isTourSeen(tour === "main" ? "meeting" : "main", user)).toBe(false);
    expect(isTourSeen(tour, "someone-else")).toBe(false);
  });

  test("any stored value counts", () => {
    localStorage.setItem("pendro.tour.main.seen.u-1", "");
    expect(isTourSeen("main", "u-1")).toBe(true);
  });

  test("storage that can't be read counts as unseen", () => {
    markTourSeen("main", "u-1");
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect(isTourSeen("main", "u-1")).toBe(false);
  });

  test("storage that can't be written leaves the tour unmarked, quietly", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    useTourStore.getState().start("main", "u-1");
    expect(() => useTourStore.getState().end(true)).not.toThrow();
    expect(useTourStore.getState().activeTour).toBeNull();
    vi.restoreAllMocks();
    expect(isTourSeen("main", "u-1")).toBe(false);
  });
});

describe("useTourStore", () => {
  test("start, next, back and end", () => {
    const tour = useTourStore.getState();
    tour.start("main", "u-1");
    expect(useTourStore.getState()).toMatchObject({ activeTour: "main", stepIndex: 0, userId: "u-1" });
    tour.next();
    tour.next();
    expect(useTourStore.getState().stepIndex).toBe(2);
    tour.back();
    tour.back();
    tour.back();
    expect(useTourStore.getState().stepIndex).toBe(0);
    tour.next();
    tour.end(false);
    expect(useTourStore.getState()).toMatchObject({ activeTour: null, stepIndex: 0 });
    expect(isTourSeen("main", "u-1")).toBe(false);
  });

  test("a new start replaces the running tour from its first step", () => {
    const tour = useTourStore.getState();
    tour.start("main", "u-1");
    tour.next();
    tour.start("meeting", "u-2");
    expect(useTourStore.getState()).toMatchObject({ activeTour: "meeting", stepIndex: 0, userId: "u-2" });
  });

  test("end(true) marks the running tour for the user it started with", () => {
    useTourStore.getState().start("meeting", "u-7");
    useTourStore.getState().end(true);
    expect(isTourSeen("meeting", "u-7")).toBe(true);
    expect(isTourSeen("main", "u-7")).toBe(false);
  });

  test("a tour started without a user is marked under anon", () => {
    useTourStore.getState().start("main", null);
    useTourStore.getState().end(true);
    expect(localStorage.getItem("pendro.tour.main.seen.anon")).not.toBeNull();
  });

  test("end(true) with no tour running marks nothing", () => {
    useTourStore.getState().end(true);
    expect(localStorage.length).toBe(0);
  });
});
