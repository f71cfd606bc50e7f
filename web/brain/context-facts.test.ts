// @vitest-environment node
// One pure step per edit of the user's context: the whole columns each writes.
import { describe, expect, test } from "vitest";
import type { PendingFact } from "../core/auth/profile";
import { allowAgain, dismissAll, dropSuggestion, keepSuggestion, removeFact, saveBusinessContext, saveFact, type ContextColumns } from "./context-facts";

const NOW = "2026-12-16T18:00:00.000Z";
const suggestion = (id: string, key: string, value: string): PendingFact => ({
  id,
  key,
  value,
  source_meeting_id: null,
  source_doc_id: null,
  created_at: "2026-12-01T00:00:00.000Z",
});
const columns = (over: Partial<ContextColumns> = {}): ContextColumns => ({ businessContext: null, facts: {}, pending: [], dismissed: [], ...over });
const entry = (key: string, value: string, at = "2026-12-02T00:00:00.000Z") => ({ key, value, dismissed_at: at });

describe("context edits", () => {
  test.each<[string, () => unknown, unknown]>([
    [
      "keeping replaces a confirmed fact of the same key, in its place",
      () => keepSuggestion(columns({ facts: { role: "Engineer", city: "Oslo" }, pending: [suggestion("s1", "role", "Founder")] }), "s1"),
      { profile_facts: { role: "Founder", city: "Oslo" }, profile_facts_pending: [] },
    ],
    [
      "keeping after an edit stores the trimmed edit",
      () => keepSuggestion(columns({ pending: [suggestion("s1", "role", "Founder"), suggestion("s2", "city", "Oslo")] }), "s1", "  Co-founder "),
      { profile_facts: { role: "Co-founder" }, profile_facts_pending: [suggestion("s2", "city", "Oslo")] },
    ],
    ["keeping a suggestion no longer queued writes nothing", () => keepSuggestion(columns({ pending: [suggestion("s2", "city", "Oslo")] }), "s1"), null],
    [
      "dropping records the suggested value, not an edit",
      () => dropSuggestion(columns({ pending: [suggestion("s1", "role", "Founder")], dismissed: [entry("a", "b")] }), "s1", NOW),
      { profile_facts_pending: [], profile_facts_dismissed: [entry("a", "b"), entry("role", "Founder", NOW)] },
    ],
    [
      "removing a fact adds it, with its value, to the dropped list",
      () => removeFact(columns({ facts: { role: "Founder", city: "Oslo" } }), "role", NOW),
      { profile_facts: { city: "Oslo" }, profile_facts_dismissed: [entry("role", "Founder", NOW)] },
    ],
    ["removing a fact that is gone writes nothing", () => removeFact(columns({ facts: { city: "Oslo" } }), "role", NOW), null],
    ["saving a fact stores the trimmed text", () => saveFact(columns({ facts: { role: "Founder" } }), "role", " CEO  "), { profile_facts: { role: "CEO" } }],
    [
      "Allow again on the second of two identical entries removes the second",
      () => allowAgain(columns({ dismissed: [entry("role", "CEO"), entry("role", "CEO"), entry("x", "y")] }), 1, entry("role", "CEO")),
      { profile_facts_dismissed: [entry("role", "CEO"), entry("x", "y")] },
    ],
    [
      "Allow again after the list moved: the first entry equal to the one shown",
      () => allowAgain(columns({ dismissed: [entry("x", "y"), entry("role", "CEO")] }), 0, entry("role", "CEO")),
      { profile_facts_dismissed: [entry("x", "y")] },
    ],
    ["Allow again for an entry gone meanwhile writes nothing", () => allowAgain(columns({ dismissed: [entry("x", "y")] }), 0, entry("role", "CEO")), null],
    [
      "Dismiss all of three moves them in queue order",
      () => dismissAll(columns({ pending: [suggestion("s1", "a", "1"), suggestion("s2", "b", "2"), suggestion("s3", "c", "3")] }), ["s3", "s1", "s2"], NOW),
      { profile_facts_pending: [], profile_facts_dismissed: [entry("a", "1", NOW), entry("b", "2", NOW), entry("c", "3", NOW)] },
    ],
    [
      "Dismiss all leaves a suggestion that arrived after the list was shown",
      () => dismissAll(columns({ pending: [suggestion("s1", "a", "1"), suggestion("new", "n", "9")] }), ["s1"], NOW),
      { profile_facts_pending: [suggestion("new", "n", "9")], profile_facts_dismissed: [entry("a", "1", NOW)] },
    ],
    ["a business context of spaces is null", () => saveBusinessContext("  \n\t "), { business_context: null }],
    ["padded business context is trimmed", () => saveBusinessContext("  We sell boats.\n"), { business_context: "We sell boats." }],
  ])("%s", (_, run, expected) => {
    expect(run()).toEqual(expected);
  });
});
