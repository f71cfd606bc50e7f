import { afterEach, beforeEach, expect, test } from "vitest";
import { act, render } from "@testing-library/react";
import { useNativeEvent } from "./use-native-event";

function Listener() {
  useNativeEvent<number>("audio_level", () => undefined);
  return null;
}

const active = new Set<object>();
const flush = () => act(() => new Promise((r) => setTimeout(r, 20)));

beforeEach(() => {
  window.__PENDRO_IPC__ = {
    invoke: () => Promise.resolve(null),
    emit: () => Promise.resolve(null),
    listen: () => {
      const token = {};
      active.add(token);
      return () => active.delete(token);
    },
  };
});
afterEach(() => {
  delete window.__PENDRO_IPC__;
  active.clear();
});

test("a mounted component holds its subscription and ends it on unmount", async () => {
  const view = render(<Listener />);
  for (let i = 0; i < 100 && active.size === 0; i++) await flush();
  expect(active.size).toBe(1);
  view.unmount();
  expect(active.size).toBe(0);
});

test("a component gone before its subscription completes ends it when it arrives", async () => {
  // The event binding loads asynchronously, so the unmount comes first.
  render(<Listener />).unmount();
  for (let i = 0; i < 10; i++) await flush();
  expect(active.size).toBe(0);
});
