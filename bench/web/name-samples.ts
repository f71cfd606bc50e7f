// Names as extraction leaves them, for the clustering benchmark:
// shared first names, typos, initials, titles and company suffixes.
// Deterministic for a count, so runs compare.
import type { BrainEntity } from "../../web/brain/records";

const FIRST = ["John", "Jon", "Jane", "Mary", "Philip", "Phillip", "Katherine", "Catherine", "Anna", "Michael", "Sarah", "David", "Laura", "Peter", "Emma", "Daniel", "Sophie", "Thomas", "Julia", "Robert", "Olivia", "James", "Chloe", "William", "Hannah", "Lucas", "Mia", "Noah", "Grace", "Ethan", "Zoe", "Oliver", "Isabel", "Henry", "Nora", "Samuel", "Clara", "Victor", "Elena", "Marco"];
const LAST = ["Smith", "Jones", "Johnson", "Brown", "Garcia", "Miller", "Davis", "Martinez", "Wilson", "Anderson", "Taylor", "Moore", "Jackson", "White", "Harris", "Clark", "Lewis", "Walker", "Young", "King", "Wright", "Lopez", "Hill", "Scott", "Green", "Adams", "Baker", "Nelson", "Carter", "Mitchell", "Perez", "Roberts", "Turner", "Phillips", "Campbell", "Parker", "Evans", "Edwards", "Collins", "Stewart"];
const STEMS = ["Acme", "Globex", "Initech", "Umbrella", "Stark", "Wayne", "Hooli", "Vandelay", "Soylent", "Cyberdyne", "Tyrell", "Wonka", "Gringotts", "Oscorp", "Pied Piper", "Massive Dynamic", "Aperture", "Black Mesa", "Dunder Mifflin", "Sterling Cooper", "Prestige Worldwide", "Bluth", "Monarch", "Virtucon", "Nakatomi", "Weyland", "Blue Sun", "Kruger", "Zorg", "Duff"];
const SUFFIXES = ["", " Inc", " Inc.", ", Inc.", " Corp", " LLC", " Ltd", " GmbH", " Group", " Labs", " Systems", " Holdings"];

/** A small deterministic generator, so every run sees the same names. */
function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

function typo(word: string, next: () => number): string {
  const at = 1 + Math.floor(next() * (word.length - 1));
  return next() < 0.5 ? word.slice(0, at) + word.slice(at + 1) : word.slice(0, at) + word[at - 1] + word.slice(at);
}

export function realisticName(kind: "person" | "company", next: () => number): string {
  const pick = <T>(list: readonly T[]) => list[Math.floor(next() * list.length)]!;
  const roll = next();
  if (kind === "company") {
    const stem = roll < 0.15 ? typo(pick(STEMS), next) : pick(STEMS);
    const serial = next() < 0.6 ? ` ${pick(LAST)}` : "";
    return `${stem}${serial}${pick(SUFFIXES)}`;
  }
  const first = pick(FIRST);
  const last = pick(LAST);
  if (roll < 0.1) return first;
  if (roll < 0.2) return `${first[0]}. ${last}`;
  if (roll < 0.3) return `${typo(first, next)} ${last}`;
  if (roll < 0.35) return `Dr. ${first} ${last}`;
  if (roll < 0.45) return `${first} ${pick(FIRST)} ${last}`;
  return `${first} ${last}${next() < 0.3 ? `-${pick(LAST)}` : ""}`;
}

export function realisticEntities(count: number, kind: "person" | "company", seed = 7): BrainEntity[] {
  const next = random(seed);
  return Array.from({ length: count }, (_, i) => ({
    id: `${kind}-${i}`,
    name: realisticName(kind, next),
    kind,
    aliases: [],
    mentionCount: Math.floor(next() * 20),
    facts: [],
    sources: [],
  }));
}
