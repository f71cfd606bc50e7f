import { renderHook } from "@testing-library/react";
import { expect, test } from "vitest";
import { createLatestLoad, useLatestLoad } from "./latest-load";

test("only the newest load started applies", () => {
  const loads = createLatestLoad();
  const first = loads.start();
  expect(first()).toBe(true);
  const second = loads.start();
  expect([first(), second()]).toEqual([false, true]);
});

test("a reset drops the loads in flight, and a later one applies again", () => {
  const loads = createLatestLoad();
  const inFlight = loads.start();
  loads.reset();
  expect(inFlight()).toBe(false);
  const next = loads.start();
  expect(next()).toBe(true);
});

test("two guards don't share generations", () => {
  const accounts = createLatestLoad();
  const attachments = createLatestLoad();
  const options = attachments.start();
  accounts.start();
  accounts.reset();
  expect(options()).toBe(true);
});

test("a component's guard stays the same across renders and drops what is in flight when it unmounts", () => {
  const { result, rerender, unmount } = renderHook(() => useLatestLoad());
  const guard = result.current;
  const pending = guard.start();
  rerender();
  expect(result.current).toBe(guard);
  expect(pending()).toBe(true);
  unmount();
  expect(pending()).toBe(false);
});
