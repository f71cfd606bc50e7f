// @vitest-environment node
// The ask drawer while an answer streams: 2,000 text deltas into the answer
// under a conversation of 100 earlier messages, drawn by React each time.
//   cd web && npx vitest bench --run --dir ../bench
import { bench, describe, vi } from "vitest";
import { populateGlobal } from "vitest/environments";
import { JSDOM } from "jsdom";
import { act, cleanup, render } from "@testing-library/react";
import { createElement } from "react";
import { MemoryRouter } from "react-router";
import type { AskStreamHandlers } from "../../web/shared/answer-stream/ask-stream";

let handlers: AskStreamHandlers | null = null;
vi.mock("../../web/shared/answer-stream/ask-stream", () => ({
  startAskStream: (_q: string, _m: unknown, h: AskStreamHandlers) => {
    handlers = h;
    return { abort: () => undefined };
  },
}));
// A browser document for React, as the jsdom test environment gives one (the bench runner serves only Node files from here).
populateGlobal(globalThis, new JSDOM("<!doctype html><html><body></body></html>", { url: "http://localhost/" }).window, { bindFunctions: true });
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const { useAskStore } = await import("../../web/ask/store");
const { AskDrawerSheet } = await import("../../web/ask/Overlays");

const EARLIER = Array.from({ length: 100 }, (_, i) => ({ role: i % 2 ? ("assistant" as const) : ("user" as const), text: `Message ${i} `.repeat(20) }));
const DELTAS = 2_000;

describe("ask drawer", () => {
  bench(
    `${DELTAS} deltas into a 100-message conversation`,
    () => {
      for (let i = 0; i < DELTAS; i++) act(() => handlers!.onDelta("word "));
    },
    {
      iterations: 5,
      setup: () => {
        cleanup();
        useAskStore.setState({ open: true, busy: false, messages: EARLIER });
        render(createElement(MemoryRouter, null, createElement(AskDrawerSheet)));
        act(() => useAskStore.getState().send("Go"));
      },
      teardown: () => {
        act(() => handlers!.onDone?.());
        cleanup();
      },
    },
  );
});
