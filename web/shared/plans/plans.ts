// What each plan offers, the plan cards and the plan switch. Settings shows
// them; onboarding's plan step switches plan through the same `setTier`.
import { supabase } from "../../core/backend/client";
import { readWholeBodyError } from "../../core/backend/edge-error";
import { useAuthStore } from "../../core/auth/store";
import { tierAtLeast, type SubscriptionTier } from "../../core/auth/profile";

export interface PlanLimits {
  transcriptionMinutes: number;
  monthlyAiBudgetUsd: number;
  aiPrompts: number;
  liveAssistantPromptsPerMeeting: number;
  documentFills: number;
  askPendroHistoryDays: number;
  activeShares: number;
  peopleContacts: number;
  apiAccess: boolean;
  webhooks: boolean;
  teamFeatures: boolean;
  apiRequestsPerDay: number;
  sso: boolean;
  scim: boolean;
}

const U = Infinity;

const UNLIMITED: PlanLimits = {
  transcriptionMinutes: U,
  monthlyAiBudgetUsd: U,
  aiPrompts: U,
  liveAssistantPromptsPerMeeting: U,
  documentFills: U,
  askPendroHistoryDays: U,
  activeShares: U,
  peopleContacts: U,
  apiAccess: true,
  webhooks: true,
  teamFeatures: true,
  apiRequestsPerDay: U,
  sso: true,
  scim: true,
};

/** Unlimited is Infinity: a consumer asks Number.isFinite. */
export const PLAN_LIMITS: Readonly<Record<SubscriptionTier, Readonly<PlanLimits>>> = {
  free: {
    transcriptionMinutes: 90,
    monthlyAiBudgetUsd: 1.5,
    aiPrompts: 50,
    liveAssistantPromptsPerMeeting: 10,
    documentFills: 0,
    askPendroHistoryDays: 7,
    activeShares: 5,
    peopleContacts: 100,
    apiAccess: false,
    webhooks: false,
    teamFeatures: false,
    apiRequestsPerDay: 0,
    sso: false,
    scim: false,
  },
  student: {
    transcriptionMinutes: 600,
    monthlyAiBudgetUsd: 7.5,
    aiPrompts: 500,
    liveAssistantPromptsPerMeeting: U,
    documentFills: 10,
    askPendroHistoryDays: 30,
    activeShares: 25,
    peopleContacts: U,
    apiAccess: false,
    webhooks: false,
    teamFeatures: false,
    apiRequestsPerDay: 0,
    sso: false,
    scim: false,
  },
  pro: {
    transcriptionMinutes: 1200,
    monthlyAiBudgetUsd: 15,
    aiPrompts: 2000,
    liveAssistantPromptsPerMeeting: U,
    documentFills: 30,
    askPendroHistoryDays: 90,
    activeShares: 100,
    peopleContacts: U,
    apiAccess: true,
    webhooks: false,
    teamFeatures: false,
    apiRequestsPerDay: 1000,
    sso: false,
    scim: false,
  },
  business: {
    transcriptionMinutes: 3000,
    monthlyAiBudgetUsd: 37.5,
    aiPrompts: U,
    liveAssistantPromptsPerMeeting: U,
    documentFills: 150,
    askPendroHistoryDays: U,
    activeShares: U,
    peopleContacts: U,
    apiAccess: true,
    webhooks: true,
    teamFeatures: true,
    apiRequestsPerDay: 10000,
    sso: false,
    scim: false,
  },
  enterprise: UNLIMITED,
  beta: UNLIMITED,
};

export interface SkillDef {
  id: string;
  label: string;
  description: string;
  icon: string;
  minTier: SubscriptionTier;
  output: "intents" | "note";
  autoRunnable: boolean;
  needsCrm?: true;
}

/** In catalogue order. */
export const SKILLS: readonly SkillDef[] = [
  {
    id: "followup_email",
    label: "Follow-up email",
    description: "Draft a follow-up email capturing the outcomes and next steps to send after this meeting.",
    icon: "Mail",
    minTier: "free",
    output: "intents",
    autoRunnable: true,
  },
  {
    id: "meeting_recap",
    label: "Recap & next steps",
    description: "A shareable recap of what was discussed, decided, and what happens next.",
    icon: "FileText",
    minTier: "free",
    output: "note",
    autoRunnable: true,
  },
  {
    id: "tasks_extract",
    label: "Tasks & reminders",
    description: "Pull the commitments from this meeting into Pendro tasks and calendar holds.",
    icon: "ListTodo",
    minTier: "free",
    output: "intents",
    autoRunnable: true,
  },
  {
    id: "crm_autofill",
    label: "CRM autofill",
    description: "Propose the contact, company, and deal updates this meeting warrants for your connected CRM.",
    icon: "Database",
    minTier: "pro",
    output: "intents",
    autoRunnable: false,
    needsCrm: true,
  },
  {
    id: "competitor_intel",
    label: "Competitor intel",
    description: "Track every competitor mentioned and how you were positioned against each — a running competitive picture across your meetings.",
    icon: "Swords",
    minTier: "business",
    output: "note",
    autoRunnable: true,
  },
  {
    id: "next_agenda",
    label: "Next-meeting agenda",
    description: "A suggested agenda, the open questions to resolve, and who to involve for the follow-up — built from this meeting.",
    icon: "ClipboardList",
    minTier: "free",
    output: "note",
    autoRunnable: true,
  },
  {
    id: "our_commitments",
    label: "Your commitments",
    description: "Everything YOU promised in this meeting, so nothing you owe slips through the cracks.",
    icon: "Handshake",
    minTier: "free",
    output: "note",
    autoRunnable: true,
  },
  {
    id: "sales_coach",
    label: "Sales coaching",
    description: "Honest coaching on how you ran the call — what worked, what to improve, and your talk-time.",
    icon: "GraduationCap",
    minTier: "pro",
    output: "note",
    autoRunnable: true,
  },
];

export const listSkills = (): SkillDef[] => SKILLS.slice();

export function skillsForTier(tier: SubscriptionTier | string): SkillDef[] {
  return SKILLS.filter((skill) => tierAtLeast(tier, skill.minTier));
}

export type PaidPlanTier = Exclude<SubscriptionTier, "beta">;

export interface PlanCard {
  id: PaidPlanTier;
  name: string;
  price: string;
  priceSubtext?: string;
  privacyPrice?: string;
  /** One text per compare-row key; "—" is not included. */
  features: Record<string, string>;
}

export const PLAN_ORDER: readonly PaidPlanTier[] = ["free", "student", "pro", "business", "enterprise"];

/** Each row's label, key and the feature text of every plan in PLAN_ORDER. */
const COMPARE: readonly [label: string, key: string, texts: readonly string[]][] = [
  ["Transcription", "transcriptionMinutes", ["90 min / month", "600 min / month", "1,200 min / month", "3,000 min / seat", "Custom"]],
  ["AI prompts", "aiPrompts", ["50 / month", "500 / month", "2,000 / month", "Unlimited", "Custom"]],
  ["Live in-meeting assistant", "liveAssistant", ["10 prompts / meeting", "Unlimited", "Unlimited", "Unlimited", "Unlimited"]],
  ["Document fill-in", "documentFill", ["—", "10 / month", "30 / month", "150 / month", "Unlimited"]],
  ["Ask Pendro · history window", "askPendroHistory", ["Last 7 days", "Last 30 days", "Last 90 days", "Unlimited", "Unlimited"]],
  ["People & companies", "peopleContacts", ["Up to 100", "Unlimited", "Unlimited", "Unlimited", "Unlimited"]],
  [
    "Integrations",
    "integrations",
    ["Google Calendar", "Google Calendar + Gmail", "Calendar + Gmail", "Calendar + Gmail + HubSpot", "Custom · vendor selection per contract"],
  ],
  ["Developer API + webhooks", "api", ["—", "—", "1,000 req/day", "10,000 req/day · webhooks", "Custom rate + SLA · webhooks"]],
  ["Team workspaces", "teamFeatures", ["—", "—", "—", "Workspaces · audit log · policies", "SSO · SCIM · custom data residency · DPA"]],
  [
    "LLM model tier",
    "llmModel",
    ["Fast model", "Fast + balanced for summaries", "Balanced model", "Balanced + advanced for long meetings", "Custom routing · fine-tunes"],
  ],
  ["Support", "support", ["Community", "Email", "Email", "Priority", "Dedicated success manager · SLA"]],
];

export const PLAN_COMPARE_ROWS: readonly { label: string; key: string }[] = COMPARE.map(([label, key]) => ({ label, key }));

const featuresOf = (column: number): Record<string, string> => Object.fromEntries(COMPARE.map(([, key, texts]) => [key, texts[column]!]));

export const PLANS: readonly PlanCard[] = [
  { id: "free", name: "Free", price: "$0", priceSubtext: "forever", features: featuresOf(0) },
  { id: "student", name: "Student", price: "$12", priceSubtext: "/ month", privacyPrice: "$15 / month", features: featuresOf(1) },
  { id: "pro", name: "Pro", price: "$25", priceSubtext: "/ month", privacyPrice: "$30 / month", features: featuresOf(2) },
  { id: "business", name: "Business", price: "$75", priceSubtext: "/ seat / month", privacyPrice: "$90 / seat / month", features: featuresOf(3) },
  { id: "enterprise", name: "Enterprise", price: "Contact sales", features: featuresOf(4) },
];

export const planCard = (tier: string): PlanCard | undefined => PLANS.find((card) => card.id === tier);

/** The backend's error.message, its raw answer text, the invocation's own message, or "Couldn't change plan". */
export async function readSetTierError(error: unknown): Promise<Error> {
  return new Error((await readWholeBodyError(error, "Couldn't change plan")).message);
}

export interface SetTierAnswer {
  previousTier?: string;
  [key: string]: unknown;
}

/** Switches the signed-in user's plan; the refreshed profile carries the new tier everywhere. */
export async function setTier(tier: SubscriptionTier): Promise<SetTierAnswer> {
  let data: unknown;
  let error: unknown;
  try {
    ({ data, error } = await supabase.functions.invoke("set-tier", { body: { tier } }));
  } catch (thrown) {
    error = thrown;
  }
  if (error || data === null || data === undefined) throw await readSetTierError(error ?? null);
  await useAuthStore.getState().refreshProfile();
  return data as SetTierAnswer;
}

export interface ActiveSubscription {
  id: string;
  tier: string;
  status: string;
  billing_interval: string | null;
  price_cents: number | null;
  current_period_end: string | null;
  cancel_at: string | null;
  comped_until_at: string | null;
}

/** The active subscription row, or null (none, or a failed read). */
export async function loadActiveSubscription(): Promise<ActiveSubscription | null> {
  try {
    const { data, error } = await supabase
      .from("subscriptions")
      .select("id, tier, status, billing_interval, price_cents, current_period_end, cancel_at, comped_until_at")
      .eq("status", "active")
      .limit(1)
      .maybeSingle<ActiveSubscription>();
    return error ? null : data;
  } catch {
    return null;
  }
}

/** Local midnight of the month's first day, in UTC ISO form: the key of this month's usage row. */
export function currentMonthStart(now = new Date()): string {
  return new Date(now.getFullYear(), now.getMonth(), 1).toISOString();
}

/** This month's transcribed minutes; throws on a failed read (a missing row is 0). */
export async function loadMonthUsageMinutes(): Promise<number> {
  const { data, error } = await supabase
    .from("usage_counters")
    .select("transcription_minutes")
    .eq("period_start", currentMonthStart())
    .limit(1)
    .maybeSingle<{ transcription_minutes: number | null }>();
  if (error) throw new Error(error.message);
  return Number(data?.transcription_minutes ?? 0) || 0;
}
