// @vitest-environment node
import { describe, expect, test } from "vitest";
import {
  BUSINESS_CONTEXT_QUESTIONS,
  ONBOARDING_STEPS,
  PERSONAL_CONTEXT_QUESTIONS,
  activeOnboardingSteps,
  answersFromFacts,
  composeBusinessContext,
  contextQuestions,
  mergeContextFacts,
  nextOnboardingStep,
  onboardingProgress,
  type OnboardingStep,
} from "./onboarding";
import type { SubscriptionTier } from "../core/auth/profile";

const ALL: OnboardingStep[] = [...ONBOARDING_STEPS];
const without = (...gone: OnboardingStep[]) => ALL.filter((s) => !gone.includes(s));

describe("the active steps", () => {
  test.each<[string, SubscriptionTier | null, OnboardingStep[]]>([
    ["every step for a free tier", "free", ALL],
    ["no profile yet: every step", null, ALL],
    ["no plan for the beta tier", "beta", without("plan")],
    ["pro keeps the plan", "pro", ALL],
  ])("%s", (_, tier, steps) => {
    expect(activeOnboardingSteps(tier)).toEqual(steps);
  });

  test("the connect step comes between context and plan", () => {
    expect(activeOnboardingSteps("free")).toEqual([
      "welcome",
      "account",
      "legal",
      "privacy",
      "permissions",
      "context",
      "integrations",
      "plan",
      "sample",
      "done",
    ]);
    expect(activeOnboardingSteps("beta")).toEqual(["welcome", "account", "legal", "privacy", "permissions", "context", "integrations", "sample", "done"]);
  });
});

describe("progress", () => {
  const all = activeOnboardingSteps("free");
  const beta = activeOnboardingSteps("beta");
  test.each<[string, OnboardingStep, OnboardingStep[], number]>([
    ["welcome is 0", "welcome", all, 0],
    ["done is 100", "done", all, 100],
    ["each step adds 100/9", "legal", all, 200 / 9],
    ["sample of ten steps", "sample", all, 800 / 9],
    ["beta: sample is 87.5", "sample", beta, 87.5],
    ["beta: each step adds 12.5", "privacy", beta, 37.5],
    ["beta: done is 100", "done", beta, 100],
    ["integrations", "integrations", all, (6 / 9) * 100],
    ["a step that left the list counts as the one before it", "plan", beta, (6 / 8) * 100],
  ])("%s", (_, step, steps, value) => {
    expect(onboardingProgress(step, steps)).toBeCloseTo(value, 10);
  });
});

describe("next", () => {
  const all = activeOnboardingSteps("free");
  const beta = activeOnboardingSteps("beta");
  test.each<[OnboardingStep, OnboardingStep[], OnboardingStep | null]>([
    ["welcome", all, "account"],
    ["integrations", all, "plan"],
    ["integrations", beta, "sample"],
    ["plan", beta, "sample"],
    ["context", all, "integrations"],
    ["context", beta, "integrations"],
    ["sample", all, "done"],
    ["done", all, null],
  ])("after %s: %s", (step, steps, next) => {
    expect(nextOnboardingStep(step, steps)).toBe(next);
  });

  test("walking the beta list never meets the plan; its badges jump from 6 to 8", () => {
    const walked: OnboardingStep[] = ["welcome"];
    for (let next = nextOnboardingStep("welcome", activeOnboardingSteps("beta")); next; next = nextOnboardingStep(next, activeOnboardingSteps("beta")))
      walked.push(next);
    expect(walked).toEqual(without("plan"));
  });
});

describe("the context questions", () => {
  const [what, customer, motion, objections] = BUSINESS_CONTEXT_QUESTIONS;

  test("a business account gets the business list, any other the personal one", () => {
    expect(contextQuestions("business")).toBe(BUSINESS_CONTEXT_QUESTIONS);
    expect(contextQuestions("personal")).toBe(PERSONAL_CONTEXT_QUESTIONS);
    expect(contextQuestions(null)).toBe(PERSONAL_CONTEXT_QUESTIONS);
  });

  test("the stored answers: texts under the list's keys, others empty", () => {
    expect(answersFromFacts(BUSINESS_CONTEXT_QUESTIONS, { what_you_do: "Audits", unrelated: "x", target_customer: 3 })).toEqual({
      what_you_do: "Audits",
      target_customer: "",
      sales_motion: "",
      common_objections: "",
    });
  });

  test.each<[string, Record<string, string>, string]>([
    [
      "two of four answered: two label-and-answer pieces an empty line apart, in list order",
      { sales_motion: "  Referrals, two calls.  ", what_you_do: "Fractional CFO" },
      `${what!.label}\nFractional CFO\n\n${motion!.label}\nReferrals, two calls.`,
    ],
    ["an answer of spaces counts as none", { what_you_do: "   ", target_customer: "Founders" }, `${customer!.label}\nFounders`],
    [
      "every one answered",
      { what_you_do: "a", target_customer: "b", sales_motion: "c", common_objections: "d" },
      `${what!.label}\na\n\n${customer!.label}\nb\n\n${motion!.label}\nc\n\n${objections!.label}\nd`,
    ],
    ["none answered", {}, ""],
    ["an answer's own line breaks stay", { common_objections: "too early\ntoo pricey" }, `${objections!.label}\ntoo early\ntoo pricey`],
  ])("business context: %s", (_, answers, text) => {
    expect(composeBusinessContext(BUSINESS_CONTEXT_QUESTIONS, answers)).toBe(text);
  });

  test.each<[string, Record<string, string>, Record<string, string>, Record<string, string>]>([
    [
      "answered keys set, trimmed; other stored facts kept",
      { company: "Acme", what_you_do: "old" },
      { what_you_do: " new ", target_customer: "SMBs" },
      { company: "Acme", what_you_do: "new", target_customer: "SMBs" },
    ],
    ["an answer emptied by the user leaves its stored fact", { what_you_do: "kept" }, { what_you_do: "  " }, { what_you_do: "kept" }],
    ["a key the list doesn't ask is never written", {}, { not_a_question: "x", sales_motion: "inbound" }, { sales_motion: "inbound" }],
  ])("profile facts: %s", (_, facts, answers, merged) => {
    expect(mergeContextFacts(facts, BUSINESS_CONTEXT_QUESTIONS, answers)).toEqual(merged);
  });

  test("merging leaves the stored facts object alone", () => {
    const facts = { what_you_do: "old" };
    mergeContextFacts(facts, BUSINESS_CONTEXT_QUESTIONS, { what_you_do: "new" });
    expect(facts).toEqual({ what_you_do: "old" });
  });
});
