// What the insights page knows of insights: their kinds, severities,
// filters and sections, their order, and the pieces a card is built from.
import { Activity, Lightbulb, ListTodo, TrendingUp, TriangleAlert, Users, type LucideIcon } from "lucide-react";
import type { BrainInsight } from "./records";

export const INSIGHT_KINDS: Readonly<Record<string, { label: string; icon: LucideIcon }>> = {
  digest: { label: "Digest", icon: Lightbulb },
  risk: { label: "Risk", icon: TriangleAlert },
  opportunity: { label: "Opportunity", icon: TrendingUp },
  follow_up: { label: "Follow-up", icon: ListTodo },
  anomaly: { label: "Anomaly", icon: Activity },
  relationship_change: { label: "Relationship", icon: Users },
};

/** A kind the table doesn't list keeps its stored name, with the digest's bulb. */
export function insightKind(kind: string): { label: string; icon: LucideIcon } {
  return Object.hasOwn(INSIGHT_KINDS, kind) ? INSIGHT_KINDS[kind]! : { label: kind, icon: Lightbulb };
}

export const SEVERITY_RANK: Readonly<Record<string, number>> = { high: 3, medium: 2, low: 1, info: 0 };

export const SEVERITY_DOT: Readonly<Record<string, string>> = {
  high: "bg-destructive",
  medium: "bg-amber-400",
  low: "bg-pendro-spring",
  info: "bg-pendro-sage",
};

const rank = (severity: string) => (Object.hasOwn(SEVERITY_RANK, severity) ? SEVERITY_RANK[severity]! : 0);
const timeOf = (insight: BrainInsight) => {
  const ms = Date.parse(insight.created_at);
  return Number.isFinite(ms) ? ms : 0;
};

/** Higher severity first; on equal severity the newer first. */
export function compareInsights(a: BrainInsight, b: BrainInsight): number {
  return rank(b.severity) - rank(a.severity) || timeOf(b) - timeOf(a);
}

export type InsightSubjectFilter = "all" | "personal" | "account";

export const INSIGHT_SUBJECT_FILTERS: readonly { id: InsightSubjectFilter; label: string }[] = [
  { id: "all", label: "All" },
  { id: "personal", label: "About you" },
  { id: "account", label: "Accounts" },
];

export const INSIGHT_SECTIONS: readonly { id: string; heading: string; icon: LucideIcon; kinds: readonly string[] }[] = [
  { id: "attention", heading: "Needs attention", icon: TriangleAlert, kinds: ["risk", "anomaly"] },
  { id: "opportunities", heading: "Opportunities", icon: TrendingUp, kinds: ["opportunity"] },
  { id: "followups", heading: "Follow-ups", icon: ListTodo, kinds: ["follow_up"] },
  { id: "relationships", heading: "Relationship changes", icon: Users, kinds: ["relationship_change"] },
  { id: "digest", heading: "Digest", icon: Lightbulb, kinds: ["digest"] },
];

export function filterInsights(insights: readonly BrainInsight[], filter: InsightSubjectFilter): BrainInsight[] {
  return filter === "all" ? [...insights] : insights.filter((i) => i.subject === filter);
}

/** The sections that hold an insight, in table order, each ordered by `compareInsights`. */
export function insightSections(insights: readonly BrainInsight[]): { section: (typeof INSIGHT_SECTIONS)[number]; insights: BrainInsight[] }[] {
  return INSIGHT_SECTIONS.map((section) => ({ section, insights: insights.filter((i) => section.kinds.includes(i.kind)).sort(compareInsights) })).filter(
    (s) => s.insights.length > 0,
  );
}

export function newestFirst(insights: readonly BrainInsight[]): BrainInsight[] {
  return [...insights].sort((a, b) => timeOf(b) - timeOf(a));
}

/** The meetings an insight cites, in its order: items of type "meeting" whose id is a non-empty text. */
export function evidenceMeetingIds(evidence: unknown): string[] {
  if (!Array.isArray(evidence)) return [];
  return evidence.flatMap((item: unknown) => {
    if (typeof item !== "object" || item === null) return [];
    const { type, id } = item as { type?: unknown; id?: unknown };
    return type === "meeting" && typeof id === "string" && id !== "" ? [id] : [];
  });
}

/** "You", the account's name, or "Account" when the account or its name is missing. */
export function insightSubjectName(insight: BrainInsight): string {
  if (insight.subject === "personal") return "You";
  const name = insight.account?.name;
  return typeof name === "string" && name !== "" ? name : "Account";
}

/** The toast after a refresh, or null for none. */
export function refreshToast(answer: { skipped?: boolean; insights_created?: number }): { kind: "info" | "success"; title: string } | null {
  if (answer.skipped) return { kind: "info", title: "You're all caught up" };
  const n = typeof answer.insights_created === "number" ? answer.insights_created : 0;
  if (n <= 0) return null;
  return { kind: "success", title: `${n} new ${n === 1 ? "insight" : "insights"}` };
}

/**
 * A card put back after its write failed: at its former place among the
 * cards that were before it then, in the list as it is now (others may have
 * gone or come back meanwhile).
 */
export function restoreInsight(current: readonly BrainInsight[], before: readonly BrainInsight[], insight: BrainInsight): BrainInsight[] {
  if (current.some((i) => i.id === insight.id)) return [...current];
  const at = before.findIndex((i) => i.id === insight.id);
  const earlier = new Set(before.slice(0, Math.max(at, 0)).map((i) => i.id));
  let index = 0;
  current.forEach((item, i) => {
    if (earlier.has(item.id)) index = i + 1;
  });
  return [...current.slice(0, index), insight, ...current.slice(index)];
}
