// The onboarding wizard's steps and progression, apart from the pages.
import type { SubscriptionTier } from "../core/auth/profile";

export const ONBOARDING_STEPS = ["welcome", "account", "legal", "privacy", "permissions", "context", "integrations", "plan", "sample", "done"] as const;
export type OnboardingStep = (typeof ONBOARDING_STEPS)[number];

/** The steps a user walks: every one, but no plan for the beta tier. */
export function activeOnboardingSteps(tier: SubscriptionTier | null | undefined): OnboardingStep[] {
  return ONBOARDING_STEPS.filter((step) => !(step === "plan" && tier === "beta"));
}

/**
 * The step after `current`, or null when it is the last. A current step that
 * has left the list (the tier became beta on the plan step) goes on to the
 * next listed step after its place in the full order.
 */
export function nextOnboardingStep(current: OnboardingStep, active: readonly OnboardingStep[]): OnboardingStep | null {
  const place = ONBOARDING_STEPS.indexOf(current);
  return active.find((step) => ONBOARDING_STEPS.indexOf(step) > place) ?? null;
}

/** The progress bar's value, 0 at the first step to 100 at the last. */
export function onboardingProgress(current: OnboardingStep, active: readonly OnboardingStep[]): number {
  if (active.length < 2) return 100;
  const place = ONBOARDING_STEPS.indexOf(current);
  // A step that has left the list counts as the listed one before it.
  const index = active.filter((step) => ONBOARDING_STEPS.indexOf(step) <= place).length - 1;
  return (Math.max(0, index) / (active.length - 1)) * 100;
}

export interface ContextQuestion {
  /** Where the answer is stored in `profile_facts`. */
  key: string;
  label: string;
  placeholder: string;
}

export const BUSINESS_CONTEXT_QUESTIONS: readonly ContextQuestion[] = [
  {
    key: "what_you_do",
    label: "What do you sell or do for clients?",
    placeholder: "e.g. I'm a fractional CFO for early-stage SaaS startups. I do month-end close, board prep, and fundraise modeling.",
  },
  {
    key: "target_customer",
    label: "Who's your typical customer?",
    placeholder: "e.g. seed → Series A SaaS founders, ARR $500k–$5M, no full-time finance hire yet.",
  },
  {
    key: "sales_motion",
    label: "What's your sales motion / deal cycle?",
    placeholder: "e.g. inbound from podcast referrals; one discovery call, one scoping call, send proposal, close in ~2 weeks. $4–8k/month retainer.",
  },
  {
    key: "common_objections",
    label: "What objections come up most often?",
    placeholder: "e.g. 'we're too early to need a CFO' (counter: I scale with you), 'we already have a bookkeeper' (counter: bookkeeper ≠ strategic finance).",
  },
];

export const PERSONAL_CONTEXT_QUESTIONS: readonly ContextQuestion[] = [
  {
    key: "what_you_do",
    label: "What do you do?",
    placeholder: "e.g. I'm a product manager at a fintech startup. Most of my meetings are with engineering, design, and partners.",
  },
  {
    key: "what_matters",
    label: "What should Pendro pay attention to in your meetings?",
    placeholder: "e.g. decisions, who owns what, deadlines, and anything I commit to following up on.",
  },
];

export function contextQuestions(accountType: string | null | undefined): readonly ContextQuestion[] {
  return accountType === "business" ? BUSINESS_CONTEXT_QUESTIONS : PERSONAL_CONTEXT_QUESTIONS;
}

export type ContextAnswers = Record<string, string>;

/** The stored answers to these questions; a question without a stored text starts empty. */
export function answersFromFacts(questions: readonly ContextQuestion[], facts: Record<string, unknown>): ContextAnswers {
  const answers: ContextAnswers = {};
  for (const q of questions) {
    const value = facts[q.key];
    answers[q.key] = typeof value === "string" ? value : "";
  }
  return answers;
}

/** The answered questions, in list order, with their trimmed answers. */
export function answeredQuestions(questions: readonly ContextQuestion[], answers: ContextAnswers): { question: ContextQuestion; answer: string }[] {
  return questions.flatMap((question) => {
    const answer = (answers[question.key] ?? "").trim();
    return answer ? [{ question, answer }] : [];
  });
}

/** Each answered question's label over its answer, the pieces an empty line apart. */
export function composeBusinessContext(questions: readonly ContextQuestion[], answers: ContextAnswers): string {
  return answeredQuestions(questions, answers)
    .map(({ question, answer }) => `${question.label}\n${answer}`)
    .join("\n\n");
}

/** The stored facts with each answered key set; unanswered keys keep what they held. */
export function mergeContextFacts(facts: Record<string, string>, questions: readonly ContextQuestion[], answers: ContextAnswers): Record<string, string> {
  const merged = { ...facts };
  for (const { question, answer } of answeredQuestions(questions, answers)) merged[question.key] = answer;
  return merged;
}
