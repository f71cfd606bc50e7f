// The knowledge brain's records as the screens receive them.

export type EntityKind = "person" | "company" | "product" | "deal" | "project" | "topic" | "commitment";

export interface EntityFact {
  id: string;
  predicate: string;
  claim: string;
  confidence: number;
}

export interface EntitySource {
  meetingId: string;
  title: string;
  /** Milliseconds since the epoch; 0 when the meeting has no time at all. */
  whenMs: number;
}

export interface BrainEntity {
  id: string;
  name: string;
  /** One of `EntityKind`; other values are shown as they come. */
  kind: string;
  aliases: string[];
  mentionCount: number;
  /** Highest confidence first. */
  facts: EntityFact[];
  /** Newest first. */
  sources: EntitySource[];
}

/** Every entity of one kind whose names normalise alike, under its survivor's id, name and kind. */
export interface GroupedEntity extends BrainEntity {
  memberIds: string[];
  memberNames: string[];
}

export interface BrainRelationship {
  from: string;
  to: string;
  kind: string;
  from_id: string;
  to_id: string;
}

export interface BrainSnapshot {
  entities: BrainEntity[];
  relationships: BrainRelationship[];
  entityCount: number;
  factCount: number;
}

export interface AccountFact {
  id: string;
  predicate: string;
  claim: string;
  confidence: number;
  source_type: string | null;
  source_id: string | null;
  entity: string;
  entity_id: string;
  entity_kind: string;
}

export interface AccountBrainData {
  facts: AccountFact[];
  relationships: BrainRelationship[];
  entityCount: number;
}

export const EMPTY_ACCOUNT_BRAIN: AccountBrainData = Object.freeze({ facts: [], relationships: [], entityCount: 0 }) as AccountBrainData;

export interface EntityName {
  id: string;
  name: string;
  kind: string;
}

export interface MeetingEntity {
  id: string;
  name: string;
  kind: string;
  mentionCount: number;
}

export type InsightStatus = "new" | "acted" | "dismissed";

export interface BrainInsight {
  id: string;
  account_id: string | null;
  subject: "personal" | "account" | string;
  kind: string;
  title: string;
  body: string | null;
  severity: "high" | "medium" | "low" | "info" | string;
  evidence: { type: string; id: string }[] | null;
  period_start: string | null;
  period_end: string | null;
  status: InsightStatus | string;
  created_at: string;
  account: { name: string } | null;
}

export interface SynthesisResult {
  skipped?: boolean;
  insights_created?: number;
}

export interface EmailExtractResult {
  skipped?: boolean;
  emails_processed?: number;
}
