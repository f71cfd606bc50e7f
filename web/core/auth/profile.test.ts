// @vitest-environment node
import { describe, expect, test } from "vitest";
import { normalizeDismissedFacts, normalizePendingFacts, normalizeProfileFacts, normalizeTier, toProfile } from "./profile";

describe("profile normalisers", () => {
  test.each([
    ["beta", "beta"],
    ["enterprise", "enterprise"],
    ["platinum", "free"],
    ["", "free"],
    [undefined, "free"],
    [3, "free"],
  ])("tier %j reads as %s", (stored, tier) => expect(normalizeTier(stored)).toBe(tier));

  test("facts keep texts, write other values as JSON and drop nulls", () => {
    expect(normalizeProfileFacts({ role: "CTO", seats: 3, tags: ["a"], gone: null, missing: undefined, on: true })).toEqual({
      role: "CTO",
      seats: "3",
      tags: '["a"]',
      on: "true",
    });
    for (const other of [["x"], "text", null, 4, undefined]) expect(normalizeProfileFacts(other)).toEqual({});
  });

  test("pending facts without an id, key or value text are dropped; a missing date is now", () => {
    const before = Date.now();
    const facts = normalizePendingFacts([
      { id: "f1", key: "k", value: "v", source_meeting_id: "m1", source_doc_id: 7, created_at: "2026-01-01T00:00:00Z" },
      { key: "k", value: "v" },
      { id: "f3", key: "k", value: 3 },
      "text",
      null,
      { id: "f2", key: "k2", value: "v2" },
    ]);
    expect(facts.map((f) => f.id)).toEqual(["f1", "f2"]);
    expect(facts[0]).toEqual({ id: "f1", key: "k", value: "v", source_meeting_id: "m1", source_doc_id: null, created_at: "2026-01-01T00:00:00Z" });
    expect(Date.parse(facts[1]!.created_at)).toBeGreaterThanOrEqual(before - 1000);
    expect(normalizePendingFacts({ id: "x" })).toEqual([]);
  });

  test("dismissed facts without a date get the current time", () => {
    const facts = normalizeDismissedFacts([{ key: "k", value: "v" }, { key: "k2" }, { key: "k3", value: "v3", dismissed_at: "2026-02-02T00:00:00Z" }]);
    expect(facts.map((f) => f.key)).toEqual(["k", "k3"]);
    expect(Number.isNaN(Date.parse(facts[0]!.dismissed_at))).toBe(false);
    expect(facts[1]!.dismissed_at).toBe("2026-02-02T00:00:00Z");
  });

  test.each([
    [{ account_type: "personal" }, "personal", false],
    [{ account_type: "business", privacy_mode: true }, "business", true],
    [{ account_type: "agency" }, null, false],
    [{}, null, false],
  ])("row %j reads account type %s and privacy %s", (row, accountType, privacy) => {
    const profile = toProfile({ id: "u1", ...row });
    expect(profile.accountType).toBe(accountType);
    expect(profile.privacyMode).toBe(privacy);
    expect(profile.emailSignature).toBeNull();
  });
});
