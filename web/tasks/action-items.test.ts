// @vitest-environment node
// Due groups, filters, search, order and counters of the tasks page, over
// fixed clocks in a fixed UTC−5 zone and in a zone with daylight saving.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { ActionItem } from "../shared/tasks/action-items";
import { actionItemCounts, actionItemDueGroup, groupActionItems, isActionItemDueToday, isActionItemOverdue } from "./action-items";

let zoneBefore: string | undefined;
const inZone = (zone: string) => {
  beforeAll(() => {
    zoneBefore = process.env.TZ;
    process.env.TZ = zone;
  });
  afterAll(() => {
    if (zoneBefore === undefined) delete process.env.TZ;
    else process.env.TZ = zoneBefore;
  });
};

let ids = 0;
const item = (state: ActionItem["state"], due: Date | string | null, extra: Partial<ActionItem> = {}): ActionItem => ({
  id: `i${++ids}`,
  meeting_id: "m1",
  title: `Item ${ids}`,
  state,
  accepted_at: null,
  dismissed_at: null,
  proposed_due_at: due === null ? null : typeof due === "string" ? due : due.toISOString(),
  proposed_owner: null,
  priority: "medium",
  created_at: "2026-03-01T00:00:00.000Z",
  action_type: null,
  source_quote: null,
  task_id: null,
  recipient_name: null,
  recipient_email: null,
  meetings: { title: "Weekly sync", owner_id: "u1" },
  ...extra,
});

describe("at UTC−5, seen at 15:00 on 9 March 2026", () => {
  inZone("Etc/GMT+5");
  const local = (day: number, hour: number, minute = 0) => new Date(2026, 2, day, hour, minute);
  const afternoon = () => local(9, 15);

  test.each([
    ["accepted, due 09:00 today", () => item("accepted", local(9, 9)), "Overdue", { today: true, overdue: true }],
    ["accepted, due tomorrow 00:30", () => item("accepted", local(10, 0, 30)), "Tomorrow", { today: false, overdue: false }],
    ["accepted, due in 6 days", () => item("accepted", local(15, 12)), "This week", { today: false, overdue: false }],
    ["accepted, due in 29 days", () => item("accepted", local(9 + 29, 12)), "Later this month", { today: false, overdue: false }],
    ["accepted, due in 30 days", () => item("accepted", local(9 + 30, 12)), "Further out", { today: false, overdue: false }],
    ["pending, past due", () => item("pending", local(8, 9)), "Awaiting your call", { today: false, overdue: false }],
    ["pending, due today", () => item("pending", local(9, 18)), "Awaiting your call", { today: false, overdue: false }],
    ["accepted, midnight UTC of 10 March", () => item("accepted", "2026-03-10T00:00:00.000Z"), "Today", { today: true, overdue: false }],
    ["accepted, no due date", () => item("accepted", null), "No due date", { today: false, overdue: false }],
    ["dismissed, past due", () => item("dismissed", local(8, 9)), "Dismissed", { today: false, overdue: false }],
  ])("%s: %s", (_, make, group, tests) => {
    const it = make();
    expect(actionItemDueGroup(it, afternoon())).toBe(group);
    expect({ today: isActionItemDueToday(it, afternoon()), overdue: isActionItemOverdue(it, afternoon()) }).toEqual(tests);
  });

  test("midnight UTC of 10 March is due 19:00 on 9 March: overdue from then on", () => {
    const it = item("accepted", "2026-03-10T00:00:00.000Z");
    expect(actionItemDueGroup(it, local(9, 18, 59))).toBe("Today");
    expect(actionItemDueGroup(it, local(9, 19, 30))).toBe("Overdue");
    expect(isActionItemDueToday(it, local(10, 9))).toBe(false);
  });

  test("counters count all items; filters pass what they name; groups come in order without empty ones", () => {
    const dueThisMorning = item("accepted", local(9, 9));
    const pendingLate = item("pending", local(1, 9));
    const dismissed = item("dismissed", null);
    const later = item("accepted", local(20, 9));
    const all = [dueThisMorning, pendingLate, dismissed, later];
    expect(actionItemCounts(all, afternoon())).toEqual({ open: 3, today: 1, overdue: 1, dismissed: 1 });
    const shown = (filter: Parameters<typeof groupActionItems>[1], search = "") =>
      groupActionItems(all, filter, search, afternoon()).map((g) => [g.group, g.items.map((i) => i.id)]);
    expect(shown("open")).toEqual([
      ["Overdue", [dueThisMorning.id]],
      ["Awaiting your call", [pendingLate.id]],
      ["Later this month", [later.id]],
    ]);
    expect(shown("today")).toEqual([["Overdue", [dueThisMorning.id]]]);
    expect(shown("overdue")).toEqual([["Overdue", [dueThisMorning.id]]]);
    expect(shown("dismissed")).toEqual([["Dismissed", [dismissed.id]]]);
  });

  test("search covers the title and the meeting's title, ignoring case and the spaces around it", () => {
    const roadmap = item("accepted", null, { title: "Send slides", meetings: { title: "Roadmap Review", owner_id: "u1" } });
    const other = item("accepted", null, { title: "Book the ROADMAP room", meetings: null });
    const unrelated = item("accepted", null, { title: "Call Bob" });
    const found = (text: string) => groupActionItems([roadmap, other, unrelated], "open", text, afternoon()).flatMap((g) => g.items.map((i) => i.id));
    expect(found("  roadMAP ")).toEqual([roadmap.id, other.id]);
    expect(found("review")).toEqual([roadmap.id]);
    expect(found("   ")).toEqual([roadmap.id, other.id, unrelated.id]);
    expect(found("nothing like it")).toEqual([]);
  });

  test("within a group the earliest due comes first, undated items last, ties in load order", () => {
    const undatedA = item("pending", null);
    const late = item("pending", local(20, 9));
    const undatedB = item("pending", null);
    const early = item("pending", local(2, 9));
    const tieA = item("pending", local(12, 9));
    const tieB = item("pending", local(12, 9));
    const [group] = groupActionItems([undatedA, late, undatedB, tieA, early, tieB], "open", "", afternoon());
    expect(group!.items.map((i) => i.id)).toEqual([early.id, tieA.id, tieB.id, late.id, undatedA.id, undatedB.id]);
  });
});

describe("across the start of daylight saving (New York, 8 March 2026)", () => {
  inZone("America/New_York");
  const now = () => new Date(2026, 2, 7, 12);

  test.each([
    // The night of the change has 23 hours: still one day apart.
    [[2026, 2, 8, 12], "Tomorrow"],
    // Six days and seven days minus the lost hour: rounded, not cut.
    [[2026, 2, 13, 23, 30], "This week"],
    [[2026, 2, 14, 0, 30], "Later this month"],
  ] as const)("due %j (local) falls in %s", ([y, m, d, h, min = 0], group) => {
    // Made inside the test: the zone is set before it runs, not when the table is read.
    expect(actionItemDueGroup(item("accepted", new Date(y, m, d, h, min)), now())).toBe(group);
  });
});
