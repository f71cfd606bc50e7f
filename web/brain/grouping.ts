// Entities extracted meeting by meeting come back as several rows for one
// real person or company. Grouping folds the rows whose names normalise alike
// (silently); clustering proposes likely duplicates among the groups for the
// user to merge or dismiss. Both are pure: nothing here reads or writes.
import type { BrainEntity, EntityFact, EntitySource, GroupedEntity } from "./records";

/** Lower case, then only a-z and 0-9 kept: punctuation, accents and other scripts all drop out. */
export function normalizeName(name: string): string {
  return name.toLowerCase().replace(/[^a-z0-9]/g, "");
}

const characters = (text: string) => Array.from(text).length;

export function compareEntities(a: BrainEntity, b: BrainEntity): number {
  return b.facts.length - a.facts.length || b.mentionCount - a.mentionCount || a.name.localeCompare(b.name);
}

/** Most facts, then most mentions, then the longest name, then the first. */
export function pickSurvivor<T extends BrainEntity>(group: readonly T[]): T {
  let best = group[0]!;
  for (const member of group.slice(1)) {
    const better = member.facts.length - best.facts.length || member.mentionCount - best.mentionCount || characters(member.name) - characters(best.name);
    if (better > 0) best = member;
  }
  return best;
}

function groupOf(members: BrainEntity[]): GroupedEntity {
  const survivor = pickSurvivor(members);
  const factIds = new Set<string>();
  const facts: EntityFact[] = [];
  const meetingIds = new Set<string>();
  const sources: EntitySource[] = [];
  const aliases: string[] = [];
  const addAlias = (alias: string) => {
    if (!aliases.includes(alias)) aliases.push(alias);
  };
  for (const member of members) {
    for (const fact of member.facts)
      if (!factIds.has(fact.id)) {
        factIds.add(fact.id);
        facts.push(fact);
      }
    for (const source of member.sources)
      if (!meetingIds.has(source.meetingId)) {
        meetingIds.add(source.meetingId);
        sources.push(source);
      }
    member.aliases.forEach(addAlias);
    if (member !== survivor) addAlias(member.name);
  }
  return {
    id: survivor.id,
    name: survivor.name,
    kind: survivor.kind,
    aliases: aliases.filter((alias) => alias !== survivor.name),
    mentionCount: members.reduce((sum, m) => sum + m.mentionCount, 0),
    facts,
    sources: sources.sort((a, b) => b.whenMs - a.whenMs),
    memberIds: members.map((m) => m.id),
    memberNames: members.map((m) => m.name),
  };
}

/** One entry per kind and normalised name; a name that normalises to nothing stays alone. */
export function groupEntities(entities: readonly BrainEntity[]): GroupedEntity[] {
  const groups = new Map<string, BrainEntity[]>();
  for (const entity of entities) {
    const normalized = normalizeName(entity.name);
    const key = normalized === "" ? `id:${entity.id}` : `${entity.kind}|${normalized}`;
    const group = groups.get(key);
    if (group) group.push(entity);
    else groups.set(key, [entity]);
  }
  return [...groups.values()].map(groupOf).sort(compareEntities);
}

/** Lower-case words of at least two letters or digits; white space and full stops split, a hyphen doesn't. */
export function nameTokens(name: string): string[] {
  return name
    .toLowerCase()
    .split(/[\s.]+/)
    .map((piece) => piece.replace(/[^a-z0-9]/g, ""))
    .filter((token) => token.length >= 2);
}

export function nameBigrams(token: string): string[] {
  const pairs: string[] = [];
  for (let i = 0; i + 1 < token.length; i++) pairs.push(token.slice(i, i + 2));
  return pairs;
}

function diceOfBigrams(first: readonly string[], second: readonly string[]): number {
  if (first.length === 0 || second.length === 0) return 0;
  const taken = new Array<boolean>(second.length).fill(false);
  let matches = 0;
  for (const pair of first) {
    for (let j = 0; j < second.length; j++)
      if (!taken[j] && second[j] === pair) {
        taken[j] = true;
        matches++;
        break;
      }
  }
  return (2 * matches) / (first.length + second.length);
}

/** The Dice coefficient over the two tokens' character pairs, counted as bags. */
export function diceSimilarity(a: string, b: string): number {
  if (a === b) return 1;
  return diceOfBigrams(nameBigrams(a), nameBigrams(b));
}

function tokensMatchWith(a: string, b: string, bigrams: (token: string) => readonly string[]): boolean {
  if (a === b) return true;
  const [short, long] = b.length < a.length ? [b, a] : [a, b];
  if (short.length < 4) return false;
  if (long.startsWith(short)) return true;
  return diceOfBigrams(bigrams(a), bigrams(b)) >= 0.8;
}

export function tokensMatch(a: string, b: string): boolean {
  return tokensMatchWith(a, b, nameBigrams);
}

/** `namesMatch` over any token form, given how two tokens match and a token's length. */
function namesMatchBy<T>(first: readonly T[], second: readonly T[], match: (a: T, b: T) => boolean, length: (token: T) => number): boolean {
  if (first.length === 0 || second.length === 0) return false;
  const [short, long] = second.length < first.length ? [second, first] : [first, second];
  const matchesSome = (token: T, among: readonly T[]) => among.some((other) => match(token, other));
  if (short.length === 1) {
    const only = short[0]!;
    return length(only) >= 3 && match(only, long[0]!);
  }
  if (short.every((token) => matchesSome(token, long))) return true;
  // Counted over the first list: the answer may depend on the order of the arguments.
  let count = 0;
  for (const token of first) if (matchesSome(token, second) && ++count >= 2) return true;
  return false;
}

export function namesMatch(first: readonly string[], second: readonly string[]): boolean {
  return namesMatchBy(first, second, tokensMatch, (token) => token.length);
}

/** The two ids joined by "|", the lesser first by code unit, as the backend stores a suppressed pair. */
export function pairKey(a: string, b: string): string {
  return a < b ? `${a}|${b}` : `${b}|${a}`;
}

/** Groups of likely duplicates (two entities or more); a suppressed pair is never joined directly. */
export function clusterEntities<T extends BrainEntity>(entities: readonly T[], suppressed: ReadonlySet<string> = new Set()): T[][] {
  const steps = clusterEntitiesInSlices(entities, suppressed);
  let step = steps.next();
  while (!step.done) step = steps.next();
  return step.value;
}

/**
 * `clusterEntities` in slices: each `next()` compares pairs for about `sliceMs` and the last one
 * answers the clusters, so a screen can yield between slices instead of holding a long task.
 */
export function* clusterEntitiesInSlices<T extends BrainEntity>(
  entities: readonly T[],
  suppressed: ReadonlySet<string> = new Set(),
  sliceMs = Infinity,
): Generator<void, T[][]> {
  // Names share most of their words, so each distinct token gets a number, its
  // pairs are taken once, and each pair of tokens is compared once.
  const numbers = new Map<string, number>();
  const words: string[] = [];
  const tokens = entities.map((e) =>
    nameTokens(e.name).map((token) => {
      let n = numbers.get(token);
      if (n === undefined) {
        numbers.set(token, (n = words.length));
        words.push(token);
      }
      return n;
    }),
  );
  const pairs = words.map(nameBigrams);
  const bigrams = (token: string) => pairs[numbers.get(token)!]!;
  // Answers by token pair: 0 not yet compared, 1 no, 2 yes; a map past 4,096 distinct tokens.
  const n = words.length;
  const table = n <= 4096 ? new Uint8Array(n * n) : null;
  const known = new Map<number, number>();
  const match = (a: number, b: number) => {
    const key = a * n + b;
    let answer = table ? table[key]! : (known.get(key) ?? 0);
    if (answer === 0) {
      answer = tokensMatchWith(words[a]!, words[b]!, bigrams) ? 2 : 1;
      if (table) table[key] = answer;
      else known.set(key, answer);
    }
    return answer === 2;
  };
  const length = (n: number) => words[n]!.length;

  const parent = entities.map((_, i) => i);
  const root = (i: number): number => {
    let top = i;
    while (parent[top] !== top) top = parent[top]!;
    while (parent[i] !== top) {
      const next = parent[i]!;
      parent[i] = top;
      i = next;
    }
    return top;
  };
  let deadline = performance.now() + sliceMs;
  for (let i = 0; i < entities.length; i++) {
    if (performance.now() >= deadline) {
      yield;
      deadline = performance.now() + sliceMs;
    }
    if (tokens[i]!.length === 0) continue;
    for (let j = i + 1; j < entities.length; j++) {
      if (!namesMatchBy(tokens[i]!, tokens[j]!, match, length)) continue;
      if (suppressed.has(pairKey(entities[i]!.id, entities[j]!.id))) continue;
      parent[root(i)] = root(j);
    }
  }
  const clusters = new Map<number, T[]>();
  entities.forEach((entity, i) => {
    const top = root(i);
    const cluster = clusters.get(top);
    if (cluster) cluster.push(entity);
    else clusters.set(top, [entity]);
  });
  return [...clusters.values()].filter((c) => c.length >= 2).map((c) => c.sort(compareEntities));
}

/** A lookup from a name to the id of the first record whose name normalises alike. */
export function makeEntityIdLookup(records: readonly { id: string; name: string }[]): (name: string | null | undefined) => string | undefined {
  const ids = new Map<string, string>();
  for (const record of records) {
    const key = normalizeName(record.name);
    if (key !== "" && !ids.has(key)) ids.set(key, record.id);
  }
  return (name) => (name ? ids.get(normalizeName(name)) : undefined);
}
