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
  // Plain loops, no closure or pair made a call: clustering calls this for every pair it meets.
  const swapped = second.length < first.length;
  const short = swapped ? second : first;
  const long = swapped ? first : second;
  if (short.length === 1) {
    const only = short[0]!;
    return length(only) >= 3 && match(only, long[0]!);
  }
  let every = true;
  for (let i = 0; i < short.length && every; i++) every = matchesSome(short[i]!, long, match);
  if (every) return true;
  // Counted over the first list: the answer may depend on the order of the arguments.
  let count = 0;
  for (let i = 0; i < first.length; i++) if (matchesSome(first[i]!, second, match) && ++count >= 2) return true;
  return false;
}

function matchesSome<T>(token: T, among: readonly T[], match: (a: T, b: T) => boolean): boolean {
  for (let i = 0; i < among.length; i++) if (match(token, among[i]!)) return true;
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
  // Names share most of their words, so each distinct token gets a number and its character pairs are
  // taken once; the token pairs that match are found once (`tokenMatches`) and looked up after.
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
  const n = words.length;
  const length = (n: number) => words[n]!.length;

  // Two names can match only if some token of one matches some token of the other, so each entity is
  // compared only with those holding a token that matches one of its own (`tokenMatches`): the same pairs
  // that match, met without comparing every pair.
  const alike = tokenMatches(words, pairs, (a, b) => tokensMatchWith(words[a]!, words[b]!, bigrams));
  // Which token pairs match, by pair: past 4,096 distinct tokens a set of the matching ones.
  const table = n <= 4096 ? new Uint8Array(n * n) : null;
  const known = new Set<number>();
  alike.forEach((list, a) => {
    for (const b of list) {
      if (table) table[a * n + b] = 1;
      else known.add(a * n + b);
    }
  });
  const match = table ? (a: number, b: number) => table[a * n + b] === 1 : (a: number, b: number) => known.has(a * n + b);
  const holders = words.map((): number[] => []);
  tokens.forEach((list, i) => {
    for (const t of new Set(list)) holders[t]!.push(i);
  });
  const met = new Int32Array(entities.length).fill(-1);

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
    // Each later one once, the earlier one first as every pair was once taken (the answer may depend on
    // the order); the clusters don't depend on the order in which pairs are joined.
    for (const t of tokens[i]!)
      for (const u of alike[t]!) {
        const held = holders[u]!;
        for (let at = firstAfter(held, i); at < held.length; at++) {
          const j = held[at]!;
          if (met[j] === i) continue;
          met[j] = i;
          if (!namesMatchBy(tokens[i]!, tokens[j]!, match, length)) continue;
          if (suppressed.has(pairKey(entities[i]!.id, entities[j]!.id))) continue;
          parent[root(i)] = root(j);
        }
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

/** The index of the first number in the ascending list greater than `value`. */
function firstAfter(list: readonly number[], value: number): number {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (list[mid]! > value) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/**
 * For each token (by number), the tokens it matches (itself among them), found without comparing every
 * pair. A token shorter than 4 matches only itself. Longer ones match when one starts the other (so both
 * start alike for 4 letters), or when their character pairs' Dice coefficient is at least 0.8: then they
 * share at least 2/3 of either's pairs, so, with every token's pairs ordered rarest first, the first
 * p - ceil(2p/3) + 1 of each (p its number of pairs, a repeated pair counted as another) hold a pair in common.
 */
function tokenMatches(words: readonly string[], pairs: readonly (readonly string[])[], match: (a: number, b: number) => boolean): number[][] {
  const candidates = new Map<string, number[]>();
  const add = (key: string, token: number) => {
    const list = candidates.get(key);
    if (list) list.push(token);
    else candidates.set(key, [token]);
  };
  // A pair's n-th occurrence in a token is an element of its own.
  const elements = pairs.map((list) => {
    const seen = new Map<string, number>();
    return list.map((pair) => {
      const n = (seen.get(pair) ?? 0) + 1;
      seen.set(pair, n);
      return `${pair}${n}`;
    });
  });
  const frequency = new Map<string, number>();
  words.forEach((word, t) => {
    if (word.length >= 4) for (const e of elements[t]!) frequency.set(e, (frequency.get(e) ?? 0) + 1);
  });
  words.forEach((word, t) => {
    if (word.length < 4) return;
    add(`^${word.slice(0, 4)}`, t);
    const ordered = [...elements[t]!].sort((a, b) => frequency.get(a)! - frequency.get(b)! || (a < b ? -1 : a > b ? 1 : 0));
    const p = ordered.length;
    for (const e of ordered.slice(0, p - Math.ceil((2 * p) / 3) + 1)) add(`~${e}`, t);
  });
  const found = words.map((_, t) => new Set<number>([t]));
  for (const [key, list] of candidates)
    for (let x = 0; x < list.length; x++)
      for (let y = x + 1; y < list.length; y++) {
        const a = list[x]!;
        const b = list[y]!;
        // Met through a pair, they match only by the coefficient, which two lengths so far apart can't reach.
        const p = pairs[a]!.length;
        const q = pairs[b]!.length;
        if (key[0] === "~" && 3 * Math.min(p, q) < 2 * Math.max(p, q)) continue;
        if (found[a]!.has(b) || !match(a, b)) continue;
        found[a]!.add(b);
        found[b]!.add(a);
      }
  return found.map((set) => [...set]);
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
