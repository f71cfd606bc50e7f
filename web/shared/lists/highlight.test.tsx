// The highlight key of the address: scroll, flash, then drop it in place.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import { useState } from "react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { HIGHLIGHT_CLASS, HIGHLIGHT_DURATION_MS, useHighlightParam } from "./highlight";

/** A list's rows; none while it is still reading. */
function Rows({ ids }: { ids: string[] | null }) {
  const { register } = useHighlightParam(ids ? (id) => ids.includes(id) : null);
  return (
    <ul>
      {(ids ?? []).map((id) => (
        <li key={id} ref={register(id)} data-id={id}>
          {id}
        </li>
      ))}
    </ul>
  );
}

let showRows: (ids: string[]) => void = () => undefined;
/** Rows that arrive later, as a list's do after its load. */
function LateRows() {
  const [ids, setIds] = useState<string[] | null>(null);
  showRows = setIds;
  return <Rows ids={ids} />;
}

const scrolls: { id: string | undefined; options: ScrollIntoViewOptions }[] = [];

function open(at: string, ids = ["a", "b"]) {
  const router = createMemoryRouter(
    [
      { path: "/list", element: <Rows ids={ids} /> },
      { path: "/elsewhere", element: null },
    ],
    { initialEntries: ["/elsewhere", at], initialIndex: 1 },
  );
  render(<RouterProvider router={router} />);
  const row = (id: string) => document.querySelector(`[data-id=${id}]`) as HTMLElement;
  return { router, row, at: () => router.state.location.pathname + router.state.location.search };
}

function prefersReducedMotion(reduce: boolean) {
  vi.stubGlobal("matchMedia", (query: string) => ({ matches: reduce && query === "(prefers-reduced-motion: reduce)", media: query }));
}

beforeEach(() => {
  vi.useFakeTimers();
  scrolls.length = 0;
  Element.prototype.scrollIntoView = function (this: Element, options?: boolean | ScrollIntoViewOptions) {
    scrolls.push({ id: (this as HTMLElement).dataset.id, options: options as ScrollIntoViewOptions });
  };
  prefersReducedMotion(false);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("useHighlightParam", () => {
  test.each([
    { name: "smoothly", reduce: false, behavior: "smooth" },
    { name: "at once under reduced motion", reduce: true, behavior: "auto" },
  ])("the named row is centred $name, flashed for 1.5 s, and the key dropped in place", ({ reduce, behavior }) => {
    prefersReducedMotion(reduce);
    const { router, row, at } = open("/list?highlight=b&tab=x");
    expect(scrolls).toEqual([{ id: "b", options: { block: "center", behavior } }]);
    expect(row("b").classList.contains(HIGHLIGHT_CLASS)).toBe(true);
    expect(row("a").classList.contains(HIGHLIGHT_CLASS)).toBe(false);

    act(() => vi.advanceTimersByTime(HIGHLIGHT_DURATION_MS - 1));
    expect(row("b").classList.contains(HIGHLIGHT_CLASS)).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(row("b").classList.contains(HIGHLIGHT_CLASS)).toBe(false);
    expect(at()).toBe("/list?tab=x");
    // Replaced, not pushed: one step back is still the page before.
    expect(router.state.historyAction).toBe("REPLACE");
    act(() => void router.navigate(-1));
    expect(at()).toBe("/elsewhere");
    expect(scrolls).toHaveLength(1);
  });

  test("an id the read list holds no row for is dropped at once, in place, and nothing flashes", () => {
    const { router, at } = open("/list?highlight=zzz&tab=x");
    expect(at()).toBe("/list?tab=x");
    expect(router.state.historyAction).toBe("REPLACE");
    expect(scrolls).toEqual([]);
  });

  test("however long the list takes to read, its row is flashed when it comes, and only then is the key dropped", () => {
    const router = createMemoryRouter([{ path: "/list", element: <LateRows /> }], { initialEntries: ["/list?highlight=late&tab=x"] });
    render(<RouterProvider router={router} />);
    // A slow machine: a minute before the first rows.
    act(() => vi.advanceTimersByTime(60_000));
    expect(router.state.location.search).toBe("?highlight=late&tab=x");
    act(() => showRows(["early", "late"]));
    expect(scrolls.map((s) => s.id)).toEqual(["late"]);
    expect(document.querySelector("[data-id=late]")!.classList.contains(HIGHLIGHT_CLASS)).toBe(true);
    act(() => vi.advanceTimersByTime(HIGHLIGHT_DURATION_MS - 1));
    expect(router.state.location.search).toBe("?highlight=late&tab=x");
    act(() => vi.advanceTimersByTime(1));
    expect(router.state.location.search).toBe("?tab=x");
  });

  test("rows read without the id drop it: a list read after a slow start that doesn't hold it", () => {
    const router = createMemoryRouter([{ path: "/list", element: <LateRows /> }], { initialEntries: ["/list?highlight=gone"] });
    render(<RouterProvider router={router} />);
    act(() => vi.advanceTimersByTime(60_000));
    expect(router.state.location.search).toBe("?highlight=gone");
    act(() => showRows(["early"]));
    expect(router.state.location.search).toBe("");
    expect(scrolls).toEqual([]);
  });
});
