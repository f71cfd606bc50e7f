// @vitest-environment node
import { describe, expect, test } from "vitest";
import {
  conflictDescription,
  defaultHoldStart,
  fallbackEmailDraft,
  freshState,
  hasTimeOfDay,
  holdStart,
  matchParticipantEmail,
  rebuildStates,
  soloCapturedDescription,
} from "./action-items";
import type { ActionItem } from "../shared/tasks/action-items";

const item = (over: Partial<ActionItem>): ActionItem =>
  ({ id: crypto.randomUUID(), title: "Do it", priority: "medium", state: "pending", proposed_due_at: null, ...over }) as ActionItem;

describe("action-item rules", () => {
  test.each([
    ["2026-03-04T00:00:00.000Z", false],
    ["2026-03-04T00:00:30.000Z", false],
    ["2026-03-04T00:01:00.000Z", true],
    ["2026-03-04T17:00:00.000Z", true],
  ])("hasTimeOfDay(%s) is %j", (at, timed) => expect(hasTimeOfDay(new Date(at))).toBe(timed));

  test("defaultHoldStart is 09:00 local of the due day, else of tomorrow", () => {
    const due = new Date(2026, 5, 10, 15, 30);
    expect(defaultHoldStart(due)).toEqual(new Date(2026, 5, 10, 9));
    const now = new Date(2026, 5, 10, 23, 0);
    expect(defaultHoldStart(null, now)).toEqual(new Date(2026, 5, 11, 9));
    expect(holdStart(due)).toEqual(due);
  });

  test.each([
    [[{ name: "Ada Lovelace", email: " ADA@Example.COM " }], "ada", "ada@example.com"],
    [[{ name: "Ada", email: "a@x.io" }], "Ada Lovelace", "a@x.io"],
    [[{ name: "Ada" }, { name: "Bob", email: "b@x.io" }], "bob", "b@x.io"],
    [[{ name: "Ada", email: "  " }], "ada", null],
    [[{ name: "Ada", email: "a@x.io" }], "  ", null],
    [null, "ada", null],
    [[{ name: "Ada", email: "a@x.io" }], null, null],
  ])("matchParticipantEmail(%j, %j) is %j", (participants, name, email) => expect(matchParticipantEmail(participants, name)).toBe(email));

  test.each([
    ["  Ada Lovelace ", "Hi Ada,\n\nSend deck\n\nBest,"],
    [null, "Hi,\n\nSend deck\n\nBest,"],
  ])("the fallback draft for %j", (name, body) => expect(fallbackEmailDraft({ title: "Send deck", recipient_name: name })).toBe(body));

  test.each([
    [["A"], '"A" overlap this slot.'],
    [["A", "B"], '"A", "B" overlap this slot.'],
    [["A", "B", "C"], '"A", "B" (+more) overlap this slot.'],
  ])("conflict %j", (titles, text) => expect(conflictDescription(titles)).toBe(text));

  test.each([
    [2, 1, "2 tasks · 1 reminder"],
    [1, 0, "1 task"],
    [3, 2, "3 tasks · 2 reminders"],
  ])("%i tasks and %i reminders read %j", (t, r, text) => expect(soloCapturedDescription(t, r)).toBe(text));

  test("the calendar destination starts on exactly for high items; a reload keeps known working states", () => {
    const high = item({ priority: "high" });
    const low = item({ priority: "low" });
    expect(freshState(high).destinations).toEqual({ task: true, calendar: true });
    expect(freshState(low).destinations).toEqual({ task: true, calendar: false });
    const edited = { ...freshState(high), priority: "low" as const };
    const added = item({ title: "new" });
    const next = rebuildStates([edited, freshState(low)], [added, { ...high, title: "renamed" }]);
    expect(next[0]!.item).toBe(added);
    expect(next[1]).toBe(edited);
    expect(next).toHaveLength(2);
  });
});
