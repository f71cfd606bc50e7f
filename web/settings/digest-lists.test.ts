// @vitest-environment node
import { describe, expect, test } from "vitest";
import type { DigestPolicy } from "../shared/workspaces/digest";
import type { RosterMember } from "../shared/workspaces/roster";
import { digestLists } from "./digest-lists";

const person = (user_id: string, role = "member"): RosterMember => ({
  user_id,
  role,
  joined_at: "",
  name: user_id,
  email: `${user_id}@x.io`,
  billed_by_user_id: null,
});
const roster = [person("own", "owner"), person("adm", "admin"), person("me"), person("mo")];
const policy = (categories: string[], sources: string[]): DigestPolicy => ({
  workspace_id: "w",
  member_user_id: "me",
  allowed_categories: categories,
  allowed_source_user_ids: sources,
  set_by: "own",
  updated_at: null,
});
const ALL = ["risk", "opportunity", "follow_up", "anomaly", "relationship_change"];

describe("digestLists", () => {
  test.each<[string, string, DigestPolicy | null, string[], string[], string[], string[], [number, number]]>([
    ["owner: everything but themselves", "owner", null, [], [], ALL, ["adm", "me", "mo"], [5, 3]],
    ["admin, a policy of theirs ignored", "admin", policy(["risk"], []), [], [], ALL, ["own", "me", "mo"], [5, 3]],
    ["owner muting", "owner", null, ["risk", "anomaly"], ["mo"], ALL, ["adm", "me", "mo"], [3, 2]],
    ["member without a policy: nothing", "member", null, ["risk"], ["own"], [], [], [0, 0]],
    [
      "member with a policy, stored order, roster order",
      "member",
      policy(["anomaly", "risk"], ["mo", "own"]),
      [],
      [],
      ["anomaly", "risk"],
      ["own", "mo"],
      [2, 2],
    ],
    [
      "a mute of a category no longer allowed isn't counted",
      "member",
      policy(["risk", "follow_up"], []),
      ["opportunity", "follow_up"],
      [],
      ["risk", "follow_up"],
      [],
      [1, 0],
    ],
    ["a source outside the roster isn't listed", "member", policy([], ["gone", "adm"]), [], ["gone"], [], ["adm"], [0, 1]],
    ["no role counts as member", "", policy(["risk"], []), [], [], ["risk"], [], [1, 0]],
  ])("%s", (_, role, given, mutedCategories, mutedSources, categories, sources, [categoriesOn, sourcesOn]) => {
    const userId = role === "owner" ? "own" : role === "admin" ? "adm" : "me";
    const lists = digestLists({
      role: role || undefined,
      policy: given,
      roster,
      userId,
      mutedCategories: new Set(mutedCategories),
      mutedSources: new Set(mutedSources),
    });
    expect([lists.categories, lists.sources.map((m) => m.user_id), lists.categoriesOn, lists.sourcesOn, lists.privileged]).toEqual([
      categories,
      sources,
      categoriesOn,
      sourcesOn,
      role === "owner" || role === "admin",
    ]);
  });
});
