import { useMemo, useState } from "react";
import { Navigate, useNavigate } from "react-router";
import { ArrowRight, CircleCheck, ShieldCheck } from "lucide-react";
import { Button, LogoWordmark, Progress } from "../core/ui";
import { useAuthStore } from "../core/auth/store";
import type { AccountType } from "../core/auth/profile";
import { toast } from "../core/toast/store";
import { Toaster } from "../core/toast/Toaster";
import { useSingleFlight } from "../core/lib/single-flight";
import { Spinner } from "./AuthForm";
import { activeOnboardingSteps, nextOnboardingStep, onboardingProgress, type OnboardingStep } from "./onboarding";
import { OnboardingAccountStep, OnboardingLegalStep, OnboardingPrivacyStep, OnboardingWelcomeStep } from "./OnboardingSteps";
import { OnboardingContextStep, OnboardingPermissionsStep, OnboardingPlanStep, OnboardingSampleStep } from "./OnboardingSetupSteps";
import { OnboardingIntegrationsStep } from "./OnboardingIntegrationsStep";

export const COMPLETION_FAILED = "Couldn't finish setting up";

export function OnboardingDoneStep({ onEnter, entering }: { onEnter(): void; entering: boolean }) {
  return (
    <div className="flex flex-col items-center gap-5 text-center">
      <CircleCheck className="size-16 text-pendro-spring" aria-hidden />
      <h1 className="text-2xl font-semibold tracking-tight">You're set up</h1>
      <p className="max-w-md text-sm text-muted-foreground">
        Pendro is ready. Your dashboard shows today's meetings and tasks, and the record button is always one click away.
      </p>
      <Button size="lg" disabled={entering} onClick={onEnter}>
        {entering && <Spinner />}
        Enter Pendro
        <ArrowRight aria-hidden />
      </Button>
    </div>
  );
}

/** The one-page, forward-only wizard every new account passes once. */
export function OnboardingPage() {
  const navigate = useNavigate();
  const profile = useAuthStore((s) => s.profile);
  const completeOnboarding = useAuthStore((s) => s.completeOnboarding);
  const [step, setStep] = useState<OnboardingStep>("welcome");
  const [accountType, setAccountType] = useState<AccountType>(() => profile?.accountType ?? "personal");
  // Taken once, at the first render with a profile: completing from inside the wizard doesn't move the user on.
  const [alreadyCompleted, setAlreadyCompleted] = useState<boolean | null>(() => (profile ? profile.onboardingCompletedAt !== null : null));
  if (alreadyCompleted === null && profile) setAlreadyCompleted(profile.onboardingCompletedAt !== null);
  const tier = profile?.subscriptionTier;
  const active = useMemo(() => activeOnboardingSteps(tier), [tier]);
  const { pending: entering, run } = useSingleFlight();

  /**
   * Marks onboarding complete. The store reports a refusal only in lastError;
   * going on regardless would land on "/" and be sent back to a fresh wizard.
   */
  async function complete(): Promise<boolean> {
    await completeOnboarding();
    const state = useAuthStore.getState();
    if (state.profile?.onboardingCompletedAt) return true;
    toast.error(COMPLETION_FAILED, state.lastError ?? "Please try again.");
    return false;
  }

  const finish = () =>
    run(async () => {
      if (await complete()) navigate("/");
    });

  function next() {
    const following = nextOnboardingStep(step, active);
    if (following) setStep(following);
    else void finish();
  }

  if (alreadyCompleted) return <Navigate to="/" replace />;

  return (
    <main className="flex min-h-screen justify-center bg-background px-4 py-10">
      <div className="flex w-full max-w-[640px] flex-col gap-8">
        <div className="flex flex-col items-center gap-5">
          <LogoWordmark height={24} />
          <Progress value={onboardingProgress(step, active)} aria-label="Setup progress" className="h-1" />
        </div>
        <section data-step={step}>{body()}</section>
        <p className="flex items-center justify-center gap-1.5 text-xs text-muted-foreground">
          <ShieldCheck className="size-3.5" aria-hidden />
          Encrypted at rest · not for clinical / PHI use
        </p>
      </div>
      <Toaster />
    </main>
  );

  function body() {
    switch (step) {
      case "welcome":
        return <OnboardingWelcomeStep onNext={next} />;
      case "account":
        return <OnboardingAccountStep onNext={next} accountType={accountType} onAccountTypeChange={setAccountType} />;
      case "legal":
        return <OnboardingLegalStep onNext={next} />;
      case "privacy":
        return <OnboardingPrivacyStep onNext={next} />;
      case "permissions":
        return <OnboardingPermissionsStep onNext={next} />;
      case "context":
        return <OnboardingContextStep onNext={next} accountType={accountType} />;
      case "integrations":
        return <OnboardingIntegrationsStep onNext={next} accountType={accountType} />;
      case "plan":
        return <OnboardingPlanStep onNext={next} />;
      case "sample":
        return <OnboardingSampleStep onNext={next} onComplete={complete} />;
      case "done":
        return <OnboardingDoneStep onEnter={() => void finish()} entering={entering} />;
    }
  }
}
