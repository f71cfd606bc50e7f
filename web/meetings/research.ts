// Research findings of a meeting as the panel reads them: rows the backend's
// research agent writes, their sources and the cost line.
import { isRecord } from "../core/lib/is-record";
import { replaceById } from "../core/backend/realtime";

export type ResearchSource = "open_question" | "custom";
export type ResearchDepth = "quick" | "deep";

export interface ResearchFinding {
  id: string;
  meeting_id: string;
  question: string;
  source: ResearchSource;
  depth: ResearchDepth;
  /** "pending" while the agent works, "failed" when it gave up; anything else is answered. */
  state: string;
  answer: string | null;
  citations: unknown;
  web_search_count: number | null;
  billed_cents: number | null;
  error_message: string | null;
  created_at: string;
}

export interface Citation {
  url: string;
  title: string;
  cited_text: string;
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

/** The sources of a finding; anything that is not a list of objects with a url gives nothing. */
export function parseCitations(value: unknown): Citation[] {
  if (!Array.isArray(value)) return [];
  const out: Citation[] = [];
  for (const entry of value) {
    if (!isRecord(entry)) continue;
    const citation = { url: text(entry.url), title: text(entry.title), cited_text: text(entry.cited_text) };
    if (citation.url !== "") out.push(citation);
  }
  return out;
}

/** "<1¢" below a cent, else the cents; null when the cost is unknown. */
export function billedLabel(cents: number | null | undefined): string | null {
  if (cents === null || cents === undefined || !Number.isFinite(cents)) return null;
  return cents < 1 ? "<1¢" : `${cents}¢`;
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** The answered finding's line after its depth badge: searches, sources and cost, each after "· ". */
export function findingFacts(finding: Pick<ResearchFinding, "web_search_count" | "citations" | "billed_cents">): string[] {
  const facts: string[] = [];
  if ((finding.web_search_count ?? 0) > 0) facts.push(plural(finding.web_search_count!, "search", "searches"));
  const sources = parseCitations(finding.citations).length;
  if (sources > 0) facts.push(plural(sources, "source", "sources"));
  const cost = billedLabel(finding.billed_cents);
  if (cost) facts.push(cost);
  return facts;
}

export interface FindingChange {
  gone: boolean;
  row: ResearchFinding;
}

/** A deletion removes by id; an insertion or update replaces in place, or goes first when new. */
export function applyFindingChange(list: ResearchFinding[], { gone, row }: FindingChange): ResearchFinding[] {
  return gone ? list.filter((f) => f.id !== row.id) : replaceById(list, row);
}

export const requestKey = (source: ResearchSource, question: string) => `${source}:${question}`;
