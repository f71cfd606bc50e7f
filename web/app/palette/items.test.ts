// @vitest-environment node
import { describe, expect, test, vi } from "vitest";
import { buildPaletteItems, documentSubtitle, groupByCategory, type PaletteSources } from "./items";

const meetings = Array.from({ length: 60 }, (_, i) => ({ id: `id${i}`, title: i === 3 ? "" : `Weekly sync ${i}` }));
const sources: PaletteSources = {
  meetings,
  documents: [
    { id: "d1", name: "Budget 2027.xlsx", summary_text: null, state: "analyzing" },
    { id: "d2", name: "Offer letter", summary_text: "", state: "needs_review" },
    { id: "d3", name: "Roadmap", summary_text: "Plans for the budget year", state: "ready" },
  ],
  tasks: [
    { id: "t1", title: "Send the budget deck", sourceLabel: "Weekly sync 1" },
    { id: "t2", title: "Book a room", sourceLabel: null, sourceActionItemId: "ai/7" },
  ],
};
const few: PaletteSources = { ...sources, meetings: meetings.slice(0, 5) };

function actions() {
  return { openRecordLauncher: vi.fn(), sendAndOpen: vi.fn() };
}

const titles = (query: string, from: PaletteSources = sources) => buildPaletteItems(query, from, actions()).map((i) => i.title);
const categories = (query: string, from: PaletteSources = sources) => groupByCategory(buildPaletteItems(query, from, actions())).map((g) => g.category);

describe("the list for a query", () => {
  const fixed = [
    "Start a new recording",
    "Ask Pendro",
    "Dashboard",
    "Tasks",
    "Meetings",
    "Relationships",
    "Accounts",
    "Documents",
    "Calendar",
    "Notifications",
    "Workspace",
    "Settings",
    "Apps & Skills",
  ];

  test.each(["", "   "])("%j shows exactly the thirteen fixed entries in Actions, Navigate, Admin", (query) => {
    expect(titles(query)).toEqual(fixed);
    expect(categories(query)).toEqual(["Actions", "Navigate", "Admin"]);
  });

  test.each([
    ["admin", ['Ask Pendro: "admin"', "Workspace", "Settings", "Apps & Skills"], ["Actions", "Admin"]],
    ["skills", ['Ask Pendro: "skills"', "Apps & Skills"], ["Actions", "Admin"]],
    ["PEOPLE", ['Ask Pendro: "people"', "Relationships"], ["Actions", "Navigate"]],
    ["  Budget  ", ['Ask Pendro: "budget"', "Budget 2027.xlsx", "Roadmap", "Send the budget deck"], ["Actions", "Documents", "Tasks"]],
    ["review", ['Ask Pendro: "review"', "Offer letter"], ["Actions", "Documents"]],
    [
      "sync 1",
      ['Ask Pendro: "sync 1"', "Weekly sync 1", ...[10, 11, 12, 13, 14, 15, 16, 17, 18, 19].map((n) => `Weekly sync ${n}`), "Send the budget deck"],
      ["Actions", "Meetings", "Tasks"],
    ],
    ["zzz nothing", ['Ask Pendro: "zzz nothing"'], ["Actions"]],
  ])("%j", (query, want, groups) => {
    expect(titles(query)).toEqual(want);
    expect(categories(query)).toEqual(groups);
  });

  test('"meetings" lists the ask entry, the Meetings page and the loaded meetings, 40 at most', () => {
    const all = buildPaletteItems("meetings", sources, actions());
    expect(all).toHaveLength(40);
    expect(all.slice(0, 3).map((i) => i.id)).toEqual(["action-ask", "nav-meetings", "m-id0"]);
    expect(all.slice(2).map((i) => i.id)).toEqual(meetings.slice(0, 38).map((m) => `m-${m.id}`));
    expect(all[5]).toMatchObject({ title: "Untitled meeting", href: "/meeting/id3", category: "Meetings" });

    expect(buildPaletteItems("meetings", few, actions()).map((i) => i.id)).toEqual(["action-ask", "nav-meetings", ...few.meetings.map((m) => `m-${m.id}`)]);
  });

  test("each group holds its entries with their flat indexes, in list order", () => {
    const list = buildPaletteItems("budget", sources, actions());
    const flat = groupByCategory(list).flatMap((g) => g.entries);
    expect(flat.map((e) => e.index)).toEqual(list.map((_, i) => i));
    expect(flat.map((e) => e.item)).toEqual(list);
  });

  test("data entries carry their routes and subtitles", () => {
    const byId = new Map(buildPaletteItems("s", few, actions()).map((i) => [i.id, i]));
    expect(byId.get("doc-d1")).toMatchObject({ href: "/documents/d1", subtitle: "analyzing" });
    expect(byId.get("doc-d3")).toMatchObject({ subtitle: "Plans for the budget year" });
    // A task opens the tasks page at its row: the action item it came from, else its own.
    expect(byId.get("tsk-t1")).toMatchObject({ href: "/tasks?highlight=t1", subtitle: "Weekly sync 1", category: "Tasks" });
    expect(byId.get("tsk-t2")).toMatchObject({ href: "/tasks?highlight=ai%2F7", subtitle: undefined });
    expect(byId.get("nav-accounts")?.href).toBe("/relationships?tab=accounts");
  });
});

describe("running the actions", () => {
  test.each([
    ["  Budget  ", "budget"],
    ["", "What should I work on today?"],
  ])("the ask entry for %j sends %j", (query, question) => {
    const a = actions();
    const ask = buildPaletteItems(query, sources, a).find((i) => i.id === "action-ask")!;
    expect(ask.href).toBeUndefined();
    ask.onRun!();
    expect(a.sendAndOpen).toHaveBeenCalledExactlyOnceWith(question);
    expect(a.openRecordLauncher).not.toHaveBeenCalled();
  });

  test("the record entry opens the launcher", () => {
    const a = actions();
    buildPaletteItems("", sources, a)[0]!.onRun!();
    expect(a.openRecordLauncher).toHaveBeenCalledOnce();
    expect(a.sendAndOpen).not.toHaveBeenCalled();
  });
});

test.each([
  [{ summary_text: null, state: "analyzing" }, "analyzing"],
  [{ summary_text: null, state: "needs_review" }, "needs review"],
  [{ summary_text: null, state: "not_yet_read" }, "not yet_read"],
  [{ summary_text: "", state: "ready" }, "ready"],
  [{ summary_text: "Two pages", state: "needs_review" }, "Two pages"],
])("document subtitle of %j is %j", (doc, want) => {
  expect(documentSubtitle(doc)).toBe(want);
});
