// While an answer streams, only its own message draws again.
import { memo, type ComponentProps } from "react";
import { describe, expect, test, vi } from "vitest";
import { act, render } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import type { AskStreamHandlers } from "../shared/answer-stream/ask-stream";

const draws = new Map<string, number>();
let handlers: AskStreamHandlers | null = null;

vi.mock("../shared/answer-stream/ask-stream", () => ({
  startAskStream: (_q: string, _m: unknown, h: AskStreamHandlers) => {
    handlers = h;
    return { abort: () => undefined };
  },
}));
// Counts the real component's draws, under the real component's own memo rule.
vi.mock("./AskMessage", async (importOriginal) => {
  const real = await importOriginal<typeof import("./AskMessage")>();
  const inner = (real.AskMessage as unknown as { type: (p: ComponentProps<typeof real.AskMessage>) => React.ReactNode; compare: null }).type;
  return {
    AskMessage: memo(
      (props: ComponentProps<typeof real.AskMessage>) => {
        draws.set(props.m.text, (draws.get(props.m.text) ?? 0) + 1);
        return inner(props);
      },
      (real.AskMessage as unknown as { compare: null }).compare ?? undefined,
    ),
  };
});

const { useAskStore } = await import("./store");
const { AskDrawerSheet } = await import("./Drawer");

describe("AskMessage while streaming", () => {
  test("100 earlier messages draw once; each delta draws only the answer", async () => {
    const earlier = Array.from({ length: 100 }, (_, i) => ({ role: i % 2 ? ("assistant" as const) : ("user" as const), text: `m${i}` }));
    useAskStore.setState({ open: true, messages: earlier });
    render(
      <MemoryRouter>
        <AskDrawerSheet />
      </MemoryRouter>,
    );
    act(() => useAskStore.getState().send("Go"));
    for (let i = 0; i < 20; i++) act(() => handlers!.onDelta("x"));
    act(() => handlers!.onDone?.());
    expect(earlier.map((m) => draws.get(m.text))).toEqual(earlier.map(() => 1));
    expect(draws.get("Go")).toBe(1);
    expect(useAskStore.getState().messages.at(-1)).toEqual({ role: "assistant", text: "x".repeat(20), streaming: false });
  });
});
