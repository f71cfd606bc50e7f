// @vitest-environment node
import { describe, expect, test } from "vitest";
import {
  clusterEntities,
  clusterEntitiesInSlices,
  diceSimilarity,
  groupEntities,
  makeEntityIdLookup,
  nameBigrams,
  nameTokens,
  namesMatch,
  normalizeName,
  pairKey,
  pickSurvivor,
  tokensMatch,
} from "./grouping";
import type { BrainEntity } from "./records";
import { realisticEntities } from "../../bench/web/name-samples";

function entity(id: string, name: string, more: Partial<BrainEntity> = {}): BrainEntity {
  return { id, name, kind: "person", aliases: [], mentionCount: 0, facts: [], sources: [], ...more };
}
const fact = (id: string) => ({ id, predicate: "role", claim: `claim ${id}`, confidence: 0.5 });
const source = (meetingId: string, whenMs: number) => ({ meetingId, title: meetingId, whenMs });

describe("names", () => {
  test.each([
    ["ACME, Inc.", "acmeinc"],
    ["Acme Inc", "acmeinc"],
    ["Acme", "acme"],
    ["Crème Brûlée Co", "crmebrleco"],
    ["株式会社", ""],
    ["Ελληνική", ""],
  ])("normalizeName(%j) is %j", (name, normalized) => {
    expect(normalizeName(name)).toBe(normalized);
  });

  test.each([
    ["Dr. Jane O'Neil", ["dr", "jane", "oneil"]],
    ["J. R. Smith", ["smith"]],
    ["Anne-Marie Fox", ["annemarie", "fox"]],
    ["  ", []],
  ])("nameTokens(%j)", (name, tokens) => {
    expect(nameTokens(name)).toEqual(tokens);
  });

  test("bigrams keep repeats; a single letter has none", () => {
    expect(nameBigrams("anna")).toEqual(["an", "nn", "na"]);
    expect(nameBigrams("a")).toEqual([]);
  });

  test.each([
    ["johnathan", "jonathan", 0.8],
    ["philip", "phillip", 10 / 11],
    ["katherine", "katharine", 0.75],
    ["catherine", "katherine", 0.875],
    ["same", "same", 1],
    ["a", "ab", 0],
  ])("diceSimilarity(%s, %s) = %d", (a, b, dice) => {
    expect(diceSimilarity(a, b)).toBeCloseTo(dice, 10);
  });

  test.each([
    ["john", "johnson", true],
    ["jon", "jonathan", false],
    ["philip", "phillip", true],
    ["johnathan", "jonathan", true],
    ["katherine", "katharine", false],
    ["kate", "katherine", false],
    ["anna", "annaa", true],
    ["aaa", "aaaa", false],
  ])("tokensMatch(%s, %s) is %s", (a, b, matching) => {
    expect(tokensMatch(a, b)).toBe(matching);
    expect(tokensMatch(b, a)).toBe(matching);
  });

  test.each([
    ["Jane", "Jane Doe", true],
    ["Doe", "Jane Doe", false],
    ["Bob", "Bob Doe", true],
    ["Al", "Al Doe", false],
    ["J. Smith", "John Smith", false],
    ["Dr. Jane Doe", "Jane Doe", true],
    ["Philip Jones", "Phillip Jones", true],
    ["Mary Ann Smith", "Mary Smith Jones", true],
    ["Acme Corp", "Acme Inc", false],
    ["Acme", "Acme Corp", true],
    ["John Johnny Doe", "John Smith", true],
    ["John Smith", "John Johnny Doe", false],
    ["", "Jane", false],
  ])("namesMatch(%j, %j) is %s", (a, b, matching) => {
    expect(namesMatch(nameTokens(a), nameTokens(b))).toBe(matching);
  });

  test("pairKey puts the lesser id first by code unit, not by locale", () => {
    expect(pairKey("b", "a")).toBe("a|b");
    expect(pairKey("a", "B")).toBe("B|a");
    expect(pairKey("é", "z")).toBe("z|é");
  });

  test("makeEntityIdLookup answers the first record of a normalised name", () => {
    const lookup = makeEntityIdLookup([
      { id: "c1", name: "Acme, Inc." },
      { id: "c2", name: "ACME INC" },
      { id: "c3", name: "!!!" },
      { id: "c4", name: "Globex" },
    ]);
    expect(lookup("acme inc")).toBe("c1");
    expect(lookup("Globex")).toBe("c4");
    expect(lookup("")).toBeUndefined();
    expect(lookup(null)).toBeUndefined();
    expect(lookup("!!!")).toBeUndefined();
    expect(lookup("Initech")).toBeUndefined();
  });
});

describe("grouping", () => {
  test("the kind is part of the key; Acme and Acme Inc stay apart; a name without letters stays alone", () => {
    const groups = groupEntities([
      entity("p", "Acme", { kind: "person" }),
      entity("c", "Acme", { kind: "company" }),
      entity("c2", "Acme Inc", { kind: "company" }),
      entity("x1", "???"),
      entity("x2", "???"),
    ]);
    expect(groups.map((g) => g.memberIds)).toHaveLength(5);
  });

  test("a group: survivor, summed mentions, shared facts and meetings once, aliases in order without the survivor's name", () => {
    const [group, ...rest] = groupEntities([
      entity("a", "ACME", { kind: "company", aliases: ["Acme Corp."], mentionCount: 2, facts: [fact("f1")], sources: [source("m1", 10), source("m2", 30)] }),
      entity("b", "Acme", {
        kind: "company",
        aliases: ["ACME"],
        mentionCount: 5,
        facts: [fact("f1"), fact("f2")],
        sources: [source("m2", 30), source("m3", 20)],
      }),
      entity("c", "acme", { kind: "company", aliases: ["Acme"], mentionCount: 1 }),
    ]);
    expect(rest).toEqual([]);
    expect(group).toMatchObject({ id: "b", name: "Acme", kind: "company", mentionCount: 8, memberIds: ["a", "b", "c"], memberNames: ["ACME", "Acme", "acme"] });
    expect(group!.facts.map((f) => f.id)).toEqual(["f1", "f2"]);
    expect(group!.sources.map((s) => s.meetingId)).toEqual(["m2", "m3", "m1"]);
    expect(group!.aliases).toEqual(["Acme Corp.", "ACME", "acme"]);
  });

  test.each([
    ["most facts", [entity("a", "Jane", { mentionCount: 9 }), entity("b", "jane", { facts: [fact("f")] })], "b"],
    ["then most mentions", [entity("a", "Jane Doe"), entity("b", "jane doe", { mentionCount: 1 })], "b"],
    ["then the longest name", [entity("a", "JaneDoe"), entity("b", "Jane Doe")], "b"],
    ["then the first", [entity("a", "Jane-Doe"), entity("b", "Jane Doe")], "a"],
  ])("the survivor has %s", (_, members, id) => {
    expect(pickSurvivor(members).id).toBe(id);
    expect(groupEntities(members)[0]!.id).toBe(id);
  });

  test("groups are sorted by facts, then mentions, then name", () => {
    const groups = groupEntities([entity("z", "Zed"), entity("y", "Amy"), entity("m", "Max", { mentionCount: 3 }), entity("f", "Fay", { facts: [fact("f")] })]);
    expect(groups.map((g) => g.name)).toEqual(["Fay", "Max", "Amy", "Zed"]);
  });
});

describe("clustering", () => {
  const grouped = (list: BrainEntity[]) => list.map((e) => ({ ...e, memberIds: [e.id], memberNames: [e.name] }));

  test("likely duplicates cluster in order of their first member, each sorted; no pair, no cluster", () => {
    const list = grouped([
      entity("1", "Philip Jones"),
      entity("2", "Acme"),
      entity("3", "Jane"),
      entity("4", "Phillip Jones", { mentionCount: 4 }),
      entity("5", "Acme Inc"),
      entity("6", "Jane Doe"),
      entity("7", "Bob"),
    ]);
    expect(clusterEntities(list).map((c) => c.map((e) => e.id))).toEqual([
      ["4", "1"],
      ["2", "5"],
      ["3", "6"],
    ]);
    expect(clusterEntities(grouped([entity("1", "Ann"), entity("2", "Bob"), entity("3", "###")]))).toEqual([]);
  });

  test("a suppressed pair isn't joined directly, but still shares a cluster through a third entity", () => {
    const suppressed = new Set([pairKey("b", "a")]);
    const pair = grouped([entity("a", "Philip Jones"), entity("b", "Phillip Jones")]);
    expect(clusterEntities(pair)).toHaveLength(1);
    expect(clusterEntities(pair, suppressed)).toEqual([]);
    const three = [...pair, ...grouped([entity("c", "Philip Jones Jr")])];
    expect(clusterEntities(three, suppressed).map((c) => c.map((e) => e.id).sort())).toEqual([["a", "b", "c"]]);
  });

  test("the order of the names in a pair follows the list: the earlier one is the first argument", () => {
    const forward = grouped([entity("1", "John Johnny Doe"), entity("2", "John Smith")]);
    expect(clusterEntities(forward)).toHaveLength(1);
    expect(clusterEntities([...forward].reverse())).toEqual([]);
  });
});

test("over generated names, clustering finds the clusters that comparing every pair with namesMatch gives", () => {
  for (const [kind, count] of [
    ["person", 40],
    ["person", 400],
    ["company", 60],
    ["company", 400],
  ] as const) {
    const list = groupEntities(realisticEntities(count, kind, 11));
    const tokens = list.map((e) => nameTokens(e.name));
    const parent = list.map((_, i) => i);
    const root = (i: number): number => (parent[i] === i ? i : (parent[i] = root(parent[i]!)));
    for (let i = 0; i < list.length; i++) for (let j = i + 1; j < list.length; j++) if (namesMatch(tokens[i]!, tokens[j]!)) parent[root(i)] = root(j);
    const expected = new Map<number, string[]>();
    list.forEach((e, i) => expected.set(root(i), [...(expected.get(root(i)) ?? []), e.id]));
    const reference = [...expected.values()].filter((c) => c.length > 1).map((c) => [...c].sort());
    const found = clusterEntities(list).map((c) => c.map((e) => e.id).sort());
    expect(found.length, `${count} ${kind}`).toBeGreaterThan(0);
    expect(found).toEqual(reference);
  }
});

describe("clustering meets only entities with a matching token, and finds what comparing every pair finds", () => {
  // Every pair in list order, as clustering once did, through the public name match.
  function everyPair(list: ReturnType<typeof groupEntities>, suppressed: ReadonlySet<string>): string[][] {
    const tokens = list.map((e) => nameTokens(e.name));
    const parent = list.map((_, i) => i);
    const root = (i: number): number => (parent[i] === i ? i : (parent[i] = root(parent[i]!)));
    for (let i = 0; i < list.length; i++)
      for (let j = i + 1; j < list.length; j++)
        if (namesMatch(tokens[i]!, tokens[j]!) && !suppressed.has(pairKey(list[i]!.id, list[j]!.id))) parent[root(i)] = root(j);
    const clusters = new Map<number, string[]>();
    list.forEach((e, i) => clusters.set(root(i), [...(clusters.get(root(i)) ?? []), e.id]));
    return [...clusters.values()].filter((c) => c.length > 1);
  }
  // Tokens that match by a shared start, by character pairs (repeated ones among them), or only when equal.
  const tricky = [
    "Anna Hannah",
    "Hanna Anna",
    "Lulu Lu",
    "Lulul Lu",
    "Mississippi Co",
    "Misisippi Co",
    "Mississipi",
    "Abab Baba",
    "Ababa",
    "Jo Jo",
    "Jo",
    "Al Bo",
    "Al Bo Cy",
    "Bob Roberts",
    "Rob Robertson",
    "Robert Robertson",
    "Katherine Zeta",
    "Catherine Zeta",
    "Kathrine",
    "Christopher Lee",
    "Chris Lee",
    "Christoph Lee",
    "aaaa bbbb",
    "aaaaa bbbb",
    "aaa",
    "###",
    "",
    "Dr. John Smith",
    "J. Smith",
    "John Smith-Jones",
    "Jon Smith",
    "Smith John",
    "Johnathan Smithers",
  ];
  const cases = [
    { name: "people as extraction leaves them, paged 150 at a time", list: groupEntities(realisticEntities(450, "person", 3)), pages: 150 },
    { name: "companies, paged 200 at a time", list: groupEntities(realisticEntities(400, "company", 9)), pages: 200 },
    { name: "tokens that match in every way and in none", list: groupEntities(tricky.map((n, i) => entity(`t${i}`, n, { mentionCount: i % 5 }))), pages: 10 },
  ];
  test.each(cases)("$name", ({ list, pages }) => {
    // Some matching pairs told apart by the user.
    const suppressed = new Set<string>();
    for (const cluster of everyPair(list, new Set()).slice(0, 5)) suppressed.add(pairKey(cluster[0]!, cluster[1]!));
    for (let loaded = pages; loaded < list.length + pages; loaded += pages) {
      const shown = list.slice(0, loaded);
      for (const told of [new Set<string>(), suppressed]) {
        const found = clusterEntities(shown, told).map((c) => c.map((e) => e.id).sort());
        expect(found, `${loaded} loaded`).toEqual(everyPair(shown, told).map((c) => c.sort()));
      }
    }
    expect(clusterEntities(list).length).toBeGreaterThan(0);
  });
});

test("clustering in slices yields between them and ends with what clustering at once gives", () => {
  const list = groupEntities(realisticEntities(300, "person", 5));
  const steps = clusterEntitiesInSlices(list, new Set(), 0);
  let slices = 0;
  let step = steps.next();
  for (; !step.done; step = steps.next()) slices += 1;
  expect(slices).toBeGreaterThan(1);
  expect(step.value).toEqual(clusterEntities(list));
});
