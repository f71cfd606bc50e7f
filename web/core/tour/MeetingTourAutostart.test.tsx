import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import type { User } from "@supabase/supabase-js";
import { useAuthStore } from "../auth/store";
import { MeetingTourAutostart } from "./MeetingTourAutostart";
import { markTourSeen, useTourStore } from "./store";

const signIn = (id: string) => useAuthStore.setState({ user: { id } as User });
const tour = () => useTourStore.getState();
const wait = (ms: number) => act(() => vi.advanceTimersByTime(ms));

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  useTourStore.setState({ activeTour: null, stepIndex: 0, userId: null });
  signIn("u-1");
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("MeetingTourAutostart", () => {
  test("starts the meeting tour for the signed-in user 1200 ms after it appears", () => {
    const { container } = render(<MeetingTourAutostart />);
    expect(container.innerHTML).toBe("");
    wait(1199);
    expect(tour().activeTour).toBeNull();
    wait(1);
    expect(tour()).toMatchObject({ activeTour: "meeting", userId: "u-1", stepIndex: 0 });
  });

  test("a user who has seen it gets no tour", () => {
    markTourSeen("meeting", "u-1");
    render(<MeetingTourAutostart />);
    wait(5000);
    expect(tour().activeTour).toBeNull();
  });

  test("waits while another tour runs, then arms again", () => {
    tour().start("main", "u-1");
    render(<MeetingTourAutostart />);
    wait(3000);
    expect(tour().activeTour).toBe("main");
    act(() => tour().end(false));
    wait(1199);
    expect(tour().activeTour).toBeNull();
    wait(1);
    expect(tour().activeTour).toBe("meeting");
  });

  test("a tour that becomes seen during the wait is not started", () => {
    render(<MeetingTourAutostart />);
    wait(600);
    markTourSeen("meeting", "u-1");
    wait(600);
    expect(tour().activeTour).toBeNull();
  });

  test("a change of user restarts the wait for the new user", () => {
    render(<MeetingTourAutostart />);
    wait(600);
    act(() => signIn("u-2"));
    wait(600);
    expect(tour().activeTour).toBeNull();
    wait(600);
    expect(tour()).toMatchObject({ activeTour: "meeting", userId: "u-2" });
  });

  test("once per appearance: not again in the same one, again in the next", () => {
    const first = render(<MeetingTourAutostart />);
    wait(1200);
    act(() => tour().end(false));
    wait(5000);
    expect(tour().activeTour).toBeNull();
    first.unmount();
    render(<MeetingTourAutostart />);
    wait(1200);
    expect(tour().activeTour).toBe("meeting");
  });

  test("leaving the page cancels the wait", () => {
    const { unmount } = render(<MeetingTourAutostart />);
    wait(1000);
    unmount();
    wait(5000);
    expect(tour().activeTour).toBeNull();
  });
});
