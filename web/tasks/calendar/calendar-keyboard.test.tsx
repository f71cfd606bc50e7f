// The calendar by keyboard and screen reader: the mini-month is one Tab stop
// moved by the arrow keys, and each view is shown inside its own tab panel.
process.env.TZ = "America/New_York";

import { afterEach, describe, expect, test, vi } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { MemoryRouter } from "react-router";
import { Tabs } from "../../core/ui";
import { CalendarHeader, CalendarSidebar, miniMonthKeyTarget } from "./CalendarPage";

afterEach(cleanup);

const WED = new Date(2026, 2, 4);
const day = (d: Date) => [d.getMonth() + 1, d.getDate()];

describe("the mini-month's keys", () => {
  test.each([
    ["ArrowLeft", [3, 3]],
    ["ArrowRight", [3, 5]],
    ["ArrowUp", [2, 25]],
    ["ArrowDown", [3, 11]],
    ["Home", [3, 1]],
    ["End", [3, 7]],
    ["PageUp", [2, 4]],
    ["PageDown", [4, 4]],
  ])("%s from Wednesday 4 March goes to %j", (key, to) => expect(day(miniMonthKeyTarget(key, WED)!)).toEqual(to));

  test("the 31st a month on lands on the last day of the shorter month; other keys are not the mini-month's", () => {
    expect(day(miniMonthKeyTarget("PageUp", new Date(2026, 2, 31))!)).toEqual([2, 28]);
    expect(miniMonthKeyTarget("Enter", WED)).toBeNull();
    expect(miniMonthKeyTarget("n", WED)).toBeNull();
  });
});

function Sidebar({ onPick }: { onPick: (d: Date) => void }) {
  const [selected, setSelected] = useState(WED);
  return (
    <MemoryRouter>
      <CalendarSidebar
        cursor={selected}
        selected={selected}
        view="week"
        now={WED}
        onPick={(d) => {
          setSelected(d);
          onPick(d);
        }}
        shown={new Set(["pendro"])}
        onToggle={() => undefined}
        counts={{ recording: 0, pendro: 0, google: 0, outlook: 0 }}
        items={[]}
      />
    </MemoryRouter>
  );
}

describe("the mini-month", () => {
  const month = () => screen.getByRole("group", { name: /2026$/ });
  const stops = () =>
    within(month())
      .getAllByRole("button")
      .filter((b) => b.tabIndex === 0);

  test("is one Tab stop, the selected day, and the arrows move it without stepping the page", () => {
    const onPick = vi.fn();
    const pageKeys = vi.fn();
    window.addEventListener("keydown", pageKeys);
    render(<Sidebar onPick={onPick} />);
    expect(month().getAttribute("aria-label")).toBe("March 2026");
    expect(stops().map((b) => b.textContent)).toEqual(["4"]);
    // Each day is named with its month and year, the days of the month after too.
    expect(stops().map((b) => b.getAttribute("aria-label"))).toEqual(["March 4, 2026"]);
    expect(within(month()).getAllByRole("button")).toHaveLength(42);
    expect(within(month()).getByRole("button", { name: "April 11, 2026" })).toBeTruthy();

    stops()[0]!.focus();
    fireEvent.keyDown(document.activeElement!, { key: "ArrowRight" });
    expect(document.activeElement?.textContent).toBe("5");
    expect(stops()).toEqual([document.activeElement]);
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(document.activeElement?.textContent).toBe("12");
    // Moving focus picks nothing; Enter on a button does, as a click.
    expect(onPick).not.toHaveBeenCalled();
    expect(pageKeys).not.toHaveBeenCalled();
    fireEvent.click(document.activeElement!);
    expect(day(onPick.mock.calls[0]![0] as Date)).toEqual([3, 12]);
    expect(stops()[0]!.getAttribute("aria-pressed")).toBe("true");
    window.removeEventListener("keydown", pageKeys);
  });

  test("an arrow past the month's edge shows the next month with focus on that day", () => {
    render(<Sidebar onPick={() => undefined} />);
    stops()[0]!.focus();
    for (let i = 0; i < 4; i++) fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(month().getAttribute("aria-label")).toBe("April 2026");
    expect(document.activeElement?.textContent).toBe("1");
    expect(stops()).toEqual([document.activeElement]);
  });

  test("a month shown without the selected day keeps one stop, on its 1st", () => {
    render(<Sidebar onPick={() => undefined} />);
    fireEvent.click(screen.getByRole("button", { name: "Next month" }));
    fireEvent.click(screen.getByRole("button", { name: "Next month" }));
    expect(month().getAttribute("aria-label")).toBe("May 2026");
    expect(stops().map((b) => b.textContent)).toEqual(["1"]);
  });
});

test("the header's view tabs and New event show their keys", () => {
  render(
    <Tabs value="week">
      <CalendarHeader
        view="week"
        cursor={WED}
        onPrevious={() => undefined}
        onNext={() => undefined}
        onToday={() => undefined}
        onNewEvent={() => undefined}
        onSidebar={() => undefined}
      />
    </Tabs>,
  );
  expect(screen.getAllByRole("tab").map((t) => [t.textContent, t.getAttribute("title"), t.getAttribute("aria-keyshortcuts")])).toEqual([
    ["Day", "Day (D)", "d"],
    ["Week", "Week (W)", "w"],
    ["Month", "Month (M)", "m"],
  ]);
  const add = screen.getByRole("button", { name: "New event" });
  expect([add.getAttribute("title"), add.getAttribute("aria-keyshortcuts")]).toEqual(["New event (N)", "n"]);
});
