import { afterEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import { drawNext, keyChanges, LARGE_CHANGE, plan, useStaggeredDays, type Staggered } from "./staggered-days";

type Item = { key: string; v?: number };
const items = (prefix: string, n: number, v = 0): Item[] => Array.from({ length: n }, (_, i) => ({ key: `${prefix}${i}`, v }));

describe("keyChanges", () => {
  test.each([
    { name: "the same list", from: items("a", 3), to: null, changes: 0 },
    { name: "new objects of the same keys (edited in place)", from: items("a", 3), to: items("a", 3, 1), changes: 0 },
    { name: "two added", from: items("a", 3), to: items("a", 5), changes: 2 },
    { name: "one removed", from: items("a", 3), to: items("a", 2), changes: 1 },
    { name: "all replaced", from: items("a", 3), to: items("b", 3), changes: 6 },
  ])("$name: $changes", ({ from, to, changes }) => {
    expect(keyChanges(from, to ?? from)).toBe(changes);
  });
});

describe("plan and drawNext", () => {
  const week = (n: number, prefix = "e") => Array.from({ length: 7 }, (_, day) => items(`${prefix}${day}.`, n));

  test("a small change is drawn whole at once, a large one keeps the changed columns until their turn", () => {
    const start = plan<Item>(null, "w1", week(2));
    expect(start.drawn).toBe(start.wanted);

    // One event added: at once.
    const one = week(2).map((day, i) => (i === 3 ? [...day, { key: "new" }] : start.wanted[i]!));
    expect(plan(start, "w1", one).drawn).toBe(one);

    // A burst into every day, with the first day's items only edited in place.
    const burst = week(2 + Math.ceil(LARGE_CHANGE / 6) + 1).map((day, i) => (i === 0 ? items("e0.", 2, 9) : day));
    let state: Staggered<Item> = plan(start, "w1", burst);
    // The edited day at once, the others as they were.
    expect(state.drawn[0]).toBe(burst[0]);
    for (let i = 1; i < 7; i++) expect(state.drawn[i]).toBe(start.drawn[i]);
    // Then a column a step, left to right, until all are drawn.
    for (let step = 1; step < 7; step++) {
      state = drawNext(state);
      expect(state.drawn.filter((day, i) => day === burst[i])).toHaveLength(step + 1);
      expect(state.drawn[step]).toBe(burst[step]);
    }
    expect(drawNext(state)).toBe(state);
  });

  test("another range starts from empty columns; a heavy first load is drawn a column at a time", () => {
    const heavy = week(LARGE_CHANGE);
    const first = plan<Item>(null, "w1", heavy);
    expect(first.drawn.every((day) => day.length === 0)).toBe(true);
    const next = plan(drawNext(first), "w2", week(1, "x"));
    expect(next.drawn).toBe(next.wanted);
  });
});

describe("useStaggeredDays", () => {
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  function Probe({ wanted, seen }: { wanted: Item[][]; seen: (counts: number[], behind: boolean) => void }) {
    const { drawn, behind } = useStaggeredDays(wanted, "w1");
    seen(
      drawn.map((day) => day.length),
      behind,
    );
    return null;
  }

  test("draws a large change one column each painted frame and a small one in the same render", async () => {
    vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame", "setTimeout", "clearTimeout"] });
    const log: { counts: number[]; behind: boolean }[] = [];
    const seen = (counts: number[], behind: boolean) => log.push({ counts, behind });
    const small = Array.from({ length: 7 }, (_, d) => items(`d${d}.`, 1));
    const { rerender } = render(<Probe wanted={small} seen={seen} />);
    expect(log.at(-1)).toEqual({ counts: [1, 1, 1, 1, 1, 1, 1], behind: false });

    const large = Array.from({ length: 7 }, (_, d) => items(`d${d}.`, 20));
    rerender(<Probe wanted={large} seen={seen} />);
    expect(log.at(-1)).toEqual({ counts: [1, 1, 1, 1, 1, 1, 1], behind: true });
    for (let day = 0; day < 7; day++) {
      await act(async () => {
        vi.advanceTimersToNextFrame();
        await vi.advanceTimersByTimeAsync(1);
      });
      expect(log.at(-1)!.counts).toEqual(large.map((_, i) => (i <= day ? 20 : 1)));
    }
    expect(log.at(-1)!.behind).toBe(false);

    // A user's own single change lands in the very render that brings it.
    const edited = large.map((d, i) => (i === 5 ? d.slice(1) : d));
    rerender(<Probe wanted={edited} seen={seen} />);
    expect(log.at(-1)).toEqual({ counts: [20, 20, 20, 20, 20, 19, 20], behind: false });
  });
});
