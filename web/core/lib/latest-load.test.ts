import { expect, test } from "vitest";
import { createLatestLoad } from "./latest-load";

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
