// The user's profiles row as the front end reads it: every field normalised,
// so the rest of the front end never meets a malformed value.

export const SUBSCRIPTION_TIERS = ["free", "beta", "student", "pro", "business", "enterprise"] as const;
export type SubscriptionTier = (typeof SUBSCRIPTION_TIERS)[number];
export type AccountType = "personal" | "business";

/** The tiers' order: beta above every paid tier. */
export const TIER_RANK: Readonly<Record<SubscriptionTier, number>> = { free: 0, student: 1, pro: 2, business: 3, enterprise: 4, beta: 5 };

const rankOf = (tier: string): number => (Object.hasOwn(TIER_RANK, tier) ? TIER_RANK[tier as SubscriptionTier] : 0);

/** Whether `tier` reaches `minimum`; a name outside the table ranks as "free". */
export function tierAtLeast(tier: SubscriptionTier | string, minimum: SubscriptionTier): boolean {
  return rankOf(tier) >= rankOf(minimum);
}

export interface PendingFact {
  id: string;
  key: string;
  value: string;
  source_meeting_id: string | null;
  source_doc_id: string | null;
  created_at: string;
}

export interface DismissedFact {
  key: string;
  value: string;
  dismissed_at: string;
}

export interface Profile {
  id: string;
  email: string | null;
  fullName: string | null;
  avatarUrl: string | null;
  subscriptionTier: SubscriptionTier;
  timeZone: string | null;
  businessContext: string | null;
  profileFacts: Record<string, string>;
  profileFactsPending: PendingFact[];
  profileFactsDismissed: DismissedFact[];
  accountType: AccountType | null;
  onboardingCompletedAt: string | null;
  privacyMode: boolean;
  emailSignature: string | null;
}

export const PROFILE_COLUMNS =
  "id, email, full_name, avatar_url, subscription_tier, time_zone, business_context, profile_facts, profile_facts_pending, profile_facts_dismissed, account_type, onboarding_completed_at, privacy_mode, email_signature";

const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value) && Object.getPrototypeOf(value) === Object.prototype;

const text = (value: unknown): value is string => typeof value === "string";

export function normalizeTier(value: unknown): SubscriptionTier {
  return (SUBSCRIPTION_TIERS as readonly unknown[]).includes(value) ? (value as SubscriptionTier) : "free";
}

export function normalizeProfileFacts(value: unknown): Record<string, string> {
  if (!isPlainObject(value)) return {};
  const out: Record<string, string> = {};
  for (const [key, v] of Object.entries(value)) {
    if (v === null || v === undefined) continue;
    out[key] = text(v) ? v : JSON.stringify(v);
  }
  return out;
}

export function normalizePendingFacts(value: unknown): PendingFact[] {
  if (!Array.isArray(value)) return [];
  const out: PendingFact[] = [];
  for (const entry of value) {
    if (!isPlainObject(entry) || !text(entry.id) || !text(entry.key) || !text(entry.value)) continue;
    out.push({
      id: entry.id,
      key: entry.key,
      value: entry.value,
      source_meeting_id: text(entry.source_meeting_id) ? entry.source_meeting_id : null,
      source_doc_id: text(entry.source_doc_id) ? entry.source_doc_id : null,
      created_at: text(entry.created_at) ? entry.created_at : new Date().toISOString(),
    });
  }
  return out;
}

export function normalizeDismissedFacts(value: unknown): DismissedFact[] {
  if (!Array.isArray(value)) return [];
  const out: DismissedFact[] = [];
  for (const entry of value) {
    if (!isPlainObject(entry) || !text(entry.key) || !text(entry.value)) continue;
    out.push({ key: entry.key, value: entry.value, dismissed_at: text(entry.dismissed_at) ? entry.dismissed_at : new Date().toISOString() });
  }
  return out;
}

const orNull = <T>(value: T | undefined | null): T | null => (value === undefined ? null : value);

export function toProfile(row: Record<string, unknown>): Profile {
  return {
    id: row.id as string,
    email: orNull(row.email as string | null),
    fullName: orNull(row.full_name as string | null),
    avatarUrl: orNull(row.avatar_url as string | null),
    subscriptionTier: normalizeTier(row.subscription_tier),
    timeZone: orNull(row.time_zone as string | null),
    businessContext: orNull(row.business_context as string | null),
    profileFacts: normalizeProfileFacts(row.profile_facts),
    profileFactsPending: normalizePendingFacts(row.profile_facts_pending),
    profileFactsDismissed: normalizeDismissedFacts(row.profile_facts_dismissed),
    accountType: row.account_type === "personal" || row.account_type === "business" ? row.account_type : null,
    onboardingCompletedAt: text(row.onboarding_completed_at) ? row.onboarding_completed_at : null,
    privacyMode: typeof row.privacy_mode === "boolean" ? row.privacy_mode : false,
    emailSignature: text(row.email_signature) ? row.email_signature : null,
  };
}
