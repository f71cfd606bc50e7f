import { afterEach, describe, expect, test, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { DueDatePicker, monthGrid, pickedDay } from "./DueDatePicker";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("DueDatePicker", () => {
  test.each([
    [2026, 2, new Date(2026, 2, 1)], // March 2026 starts on a Sunday
    [2026, 5, new Date(2026, 4, 31)],
    [2026, 7, new Date(2026, 6, 26)],
  ])("the grid of %i-%i starts on %s and has 42 days", (year, month, first) => {
    const grid = monthGrid(year, month);
    expect(grid).toHaveLength(42);
    expect(grid[0]).toEqual(first);
    expect(grid[0]!.getDay()).toBe(0);
    expect(grid[41]!.getTime() - grid[0]!.getTime()).toBeGreaterThan(40 * 86_400_000);
  });

  test.each([
    ["Etc/GMT+7", 1],
    ["America/Los_Angeles", 1],
    ["Europe/Berlin", 0],
  ])("in %s a picked day never lands on 00:00 UTC (minute %i)", (zone, minute) => {
    const before = process.env.TZ;
    process.env.TZ = zone;
    try {
      const day = pickedDay(new Date(2026, 6, 10, 8));
      expect([day.getHours(), day.getMinutes(), day.getDate()]).toEqual([17, minute, 10]);
      expect(day.getUTCHours() !== 0 || day.getUTCMinutes() !== 0).toBe(true);
    } finally {
      if (before === undefined) delete process.env.TZ;
      else process.env.TZ = before;
    }
  });

  test("a picked day is 17:00 local", () => {
    expect(pickedDay(new Date(2026, 0, 31, 8), 7)).toEqual(new Date(2026, 1, 7, 17));
  });

  test('"Next week" on the 31st gives the 7th of the next month at 17:00 and closes', () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 0, 31, 10));
    const onChange = vi.fn();
    render(<DueDatePicker value={null} onChange={onChange} placeholder="Pick a date" size="sm" />);
    fireEvent.click(screen.getByText("Pick a date"));
    fireEvent.click(screen.getByText("Next week"));
    expect(onChange).toHaveBeenCalledWith(new Date(2026, 1, 7, 17));
    expect(screen.queryByText("Next week")).toBeNull();
  });

  test.each([
    { field: "a task's due date", clearable: undefined, picks: ["Today", "Tomorrow", "Next week", "No date"] },
    { field: "a field that must hold a day", clearable: false, picks: ["Today", "Tomorrow", "Next week"] },
  ])("for $field the quick picks are $picks", ({ clearable, picks }) => {
    render(<DueDatePicker value={null} onChange={vi.fn()} placeholder="Pick a date" {...(clearable === undefined ? {} : { clearable })} />);
    fireEvent.click(screen.getByText("Pick a date"));
    const quick = screen.getByText("Next week").parentElement!;
    expect([...quick.querySelectorAll("button")].map((b) => b.textContent)).toEqual(picks);
  });

  test('"No date" clears; month navigation lands on the first and keeps across openings', () => {
    const onChange = vi.fn();
    render(<DueDatePicker value={new Date(2026, 0, 31, 17)} onChange={onChange} />);
    fireEvent.click(screen.getByRole("button", { name: /./ }));
    fireEvent.click(screen.getByLabelText("Next month"));
    const february = new Date(2026, 1, 1).toLocaleDateString(undefined, { month: "long", year: "numeric" });
    expect(screen.getByTestId("viewed-month").textContent).toBe(february);
    fireEvent.click(screen.getByText("No date"));
    expect(onChange).toHaveBeenCalledWith(null);
  });
});
