// @vitest-environment node
import { describe, expect, test } from "vitest";
import { formatDueDay } from "./due-day";

const now = new Date(2026, 5, 10, 12);
const at = (y: number, m: number, d: number) => new Date(y, m, d, 9);

describe("formatDueDay", () => {
  test.each([
    [null, "No date"],
    [at(2026, 5, 10), "Today"],
    [at(2026, 5, 11), "Tomorrow"],
    [at(2026, 5, 7), at(2026, 5, 7).toLocaleDateString(undefined, { weekday: "short" })],
    [at(2026, 5, 16), at(2026, 5, 16).toLocaleDateString(undefined, { weekday: "short" })],
    [at(2026, 5, 17), at(2026, 5, 17).toLocaleDateString(undefined, { month: "short", day: "numeric" })],
    [at(2026, 5, 3), at(2026, 5, 3).toLocaleDateString(undefined, { month: "short", day: "numeric" })],
    [at(2027, 0, 2), at(2027, 0, 2).toLocaleDateString(undefined, { month: "short", day: "numeric", year: "numeric" })],
  ])("%j reads %j", (value, label) => expect(formatDueDay(value, now)).toBe(label));

  test("the labels differ in kind: weekday, month and day, and the year", () => {
    expect(formatDueDay(at(2026, 5, 17), now)).not.toMatch(/2026/);
    expect(formatDueDay(at(2027, 0, 2), now)).toMatch(/2027/);
  });
});
