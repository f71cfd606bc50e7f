// @vitest-environment node
// The insights page's order, sections, card pieces and the put-back of a failed write.
import { describe, expect, test } from "vitest";
import {
  compareInsights,
  evidenceMeetingIds,
  filterInsights,
  insightKind,
  insightSections,
  insightSubjectName,
  newestFirst,
  refreshToast,
  restoreInsight,
} from "./insights";
import type { BrainInsight } from "./records";

const DAY = 86_400_000;
const NOW = Date.parse("2026-12-16T12:00:00Z");

function insight(id: string, over: Partial<BrainInsight> = {}): BrainInsight {
  return {
    id,
    account_id: null,
    subject: "personal",
    kind: "risk",
    title: id,
    body: null,
    severity: "info",
    evidence: [],
    period_start: null,
    period_end: null,
    status: "new",
    created_at: new Date(NOW).toISOString(),
    account: null,
    ...over,
  };
}
const ago = (days: number) => new Date(NOW - days * DAY).toISOString();
const ids = (list: BrainInsight[]) => list.map((i) => i.id);

describe("compareInsights", () => {
  test.each<[string, Partial<BrainInsight>, Partial<BrainInsight>, "a" | "b"]>([
    ["a high one of last month before a medium one of today", { severity: "high", created_at: ago(30) }, { severity: "medium", created_at: ago(0) }, "a"],
    ["two highs: the newer first", { severity: "high", created_at: ago(3) }, { severity: "high", created_at: ago(1) }, "b"],
    ["low before info", { severity: "info" }, { severity: "low" }, "b"],
    ["an unknown severity ranks as info, then by time", { severity: "urgent", created_at: ago(2) }, { severity: "info", created_at: ago(1) }, "b"],
  ])("%s", (_, a, b, first) => {
    const sorted = [insight("a", a), insight("b", b)].sort(compareInsights);
    expect(sorted[0]!.id).toBe(first);
  });
});

describe("sections and views", () => {
  const list = [
    insight("r1", { kind: "risk", severity: "medium" }),
    insight("o1", { kind: "opportunity", subject: "account" }),
    insight("a1", { kind: "anomaly", severity: "high", created_at: ago(5) }),
    insight("x1", { kind: "weather", created_at: ago(-1) }),
    insight("d1", { kind: "digest", created_at: ago(2) }),
  ];

  test("a section only where it has insights, in table order, each ordered; an unknown kind in none", () => {
    const sections = insightSections(list);
    expect(sections.map((s) => [s.section.heading, ids(s.insights)])).toEqual([
      ["Needs attention", ["a1", "r1"]],
      ["Opportunities", ["o1"]],
      ["Digest", ["d1"]],
    ]);
  });

  test("the recent view is newest first, the unknown kind included", () => {
    expect(ids(newestFirst(list))).toEqual(["x1", "r1", "o1", "d1", "a1"]);
  });

  test.each([
    ["all", ["r1", "o1", "a1", "x1", "d1"]],
    ["personal", ["r1", "a1", "x1", "d1"]],
    ["account", ["o1"]],
  ] as const)("the filter %s", (filter, expected) => {
    expect(ids(filterInsights(list, filter))).toEqual(expected);
  });

  test("a kind outside the table keeps its stored name with the bulb; a listed one its label", () => {
    expect(insightKind("weather").label).toBe("weather");
    expect(insightKind("weather").icon).toBe(insightKind("digest").icon);
    expect(insightKind("follow_up").label).toBe("Follow-up");
    expect(insightKind("constructor").label).toBe("constructor");
  });
});

describe("card pieces", () => {
  test.each<[string, unknown, string[]]>([
    [
      "three meeting references in order",
      [
        { type: "meeting", id: "m1" },
        { type: "meeting", id: "m2" },
        { type: "meeting", id: "m3" },
      ],
      ["m1", "m2", "m3"],
    ],
    [
      "other types and empty or missing ids give none",
      [{ type: "email", id: "e1" }, { type: "meeting", id: "" }, { type: "meeting" }, { type: "meeting", id: 7 }, null, "m9"],
      [],
    ],
    ["an id holding a slash is kept whole", [{ type: "meeting", id: "a/b" }], ["a/b"]],
    ["evidence that is no list", { type: "meeting", id: "m1" }, []],
  ])("evidence: %s", (_, evidence, expected) => {
    expect(evidenceMeetingIds(evidence)).toEqual(expected);
  });

  test.each<[string, Partial<BrainInsight>, string]>([
    ["personal", { subject: "personal" }, "You"],
    ["an account with a name", { subject: "account", account: { name: "ACME, Inc." } }, "ACME, Inc."],
    ["an account without its row", { subject: "account", account: null }, "Account"],
    ["an account with an empty name", { subject: "account", account: { name: "" } }, "Account"],
  ])("subject: %s", (_, over, name) => {
    expect(insightSubjectName(insight("i", over))).toBe(name);
  });

  test.each<[string, { skipped?: boolean; insights_created?: number }, ReturnType<typeof refreshToast>]>([
    ["skipped", { skipped: true, insights_created: 0 }, { kind: "info", title: "You're all caught up" }],
    ["one", { skipped: false, insights_created: 1 }, { kind: "success", title: "1 new insight" }],
    ["three", { insights_created: 3 }, { kind: "success", title: "3 new insights" }],
    ["none", { skipped: false, insights_created: 0 }, null],
    ["no count at all", {}, null],
  ])("refresh answer %s", (_, answer, expected) => {
    expect(refreshToast(answer)).toEqual(expected);
  });
});

describe("restoreInsight", () => {
  const [a, b, c, d] = ["a", "b", "c", "d"].map((id) => insight(id));
  test.each<[string, BrainInsight[], BrainInsight[], BrainInsight, string[]]>([
    ["back at its place", [a!, b!, c!, d!], [a!, c!, d!], b!, ["a", "b", "c", "d"]],
    ["a card dismissed meanwhile stays away", [a!, b!, c!, d!], [a!, d!], b!, ["a", "b", "d"]],
    ["its neighbour before it gone: after the one before that", [a!, b!, c!, d!], [a!, d!], c!, ["a", "c", "d"]],
    ["first of all", [a!, b!], [b!], a!, ["a", "b"]],
    ["into a reloaded list", [a!, b!], [c!, d!], b!, ["b", "c", "d"]],
    ["already back: not twice", [a!, b!], [a!, b!], b!, ["a", "b"]],
  ])("%s", (_, before, current, card, expected) => {
    expect(ids(restoreInsight(current, before, card))).toEqual(expected);
  });
});
