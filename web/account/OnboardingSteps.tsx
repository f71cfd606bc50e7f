// The wizard's first steps: welcome, account type, legal and privacy.
import { useState } from "react";
import { ArrowRight, Bot, Briefcase, FileText, ListChecks, Mic, Shield, Sparkles, TriangleAlert, User, type LucideIcon } from "lucide-react";
import { Button, LogoMark } from "../core/ui";
import { supabase } from "../core/backend/client";
import { useAuthStore } from "../core/auth/store";
import type { AccountType } from "../core/auth/profile";
import { toast } from "../core/toast/store";
import { errorMessage } from "../core/lib/errors";
import { useSingleFlight } from "../core/lib/single-flight";
import { Spinner } from "./AuthForm";
import { acceptAllDocuments } from "./legal";
import { LegalAcceptanceList } from "./LegalList";
import { OnboardingStepHeader, OptionCard, StepFooter } from "./OnboardingParts";

export interface StepProps {
  onNext(): void;
}

const WELCOME_TILES: { icon: LucideIcon; title: string; text: string }[] = [
  { icon: Mic, title: "Record + transcribe", text: "Mic and the other side of the call, captured locally." },
  { icon: Bot, title: "Live AI co-pilot", text: "Ask questions and surface what you missed during the call." },
  { icon: FileText, title: "Fill documents", text: "Pull contracts, NDAs, and intake forms from your conversation." },
  { icon: ListChecks, title: "Action items, handled", text: "Decisions and to-dos straight into your calendar and tasks." },
];

export function OnboardingWelcomeStep({ onNext }: StepProps) {
  return (
    <div className="flex flex-col items-center gap-6 text-center">
      <div className="rounded-full bg-pendro-spring/10 p-5 shadow-[0_0_60px_-10px_var(--color-pendro-spring)]">
        <LogoMark size={68} />
      </div>
      <div className="flex flex-col gap-2">
        <h1 className="text-3xl font-semibold tracking-tight">Welcome to Pendro</h1>
        <p className="text-sm text-muted-foreground">
          A calm desktop companion for the work around your meetings — the recording, the recap, the follow-ups, and the paperwork.
        </p>
      </div>
      <div className="grid w-full grid-cols-2 gap-3 text-left">
        {WELCOME_TILES.map(({ icon: Icon, title, text }) => (
          <div key={title} className="flex flex-col gap-1.5 rounded-xl border border-border bg-card p-4">
            <Icon className="size-4 text-pendro-spring" aria-hidden />
            <span className="text-sm font-semibold">{title}</span>
            <span className="text-xs text-muted-foreground">{text}</span>
          </div>
        ))}
      </div>
      <p className="text-sm text-muted-foreground">A couple of minutes to set up the basics.</p>
      <Button size="lg" onClick={onNext}>
        Let's go
        <ArrowRight aria-hidden />
      </Button>
    </div>
  );
}

const ACCOUNT_OPTIONS: { id: AccountType; icon: LucideIcon; title: string; text: string; points: string[] }[] = [
  {
    id: "personal",
    icon: User,
    title: "Personal",
    text: "For your own meetings, notes, and follow-ups.",
    points: ["Calendar + email reminders", "Personal task list", "Lighter setup"],
  },
  {
    id: "business",
    icon: Briefcase,
    title: "Business",
    text: "For client work, sales, and deals you run a CRM around.",
    points: ["Connect HubSpot / Salesforce", "Auto-build a brain from your CRM", "Account + deal context on every call"],
  },
];

export function OnboardingAccountStep({
  onNext,
  accountType,
  onAccountTypeChange,
}: StepProps & { accountType: AccountType; onAccountTypeChange(type: AccountType): void }) {
  const setAccountType = useAuthStore((s) => s.setAccountType);
  const { pending: saving, run } = useSingleFlight();

  // A refused write stays in the auth store's lastError; the wizard goes on.
  const next = () =>
    run(async () => {
      await setAccountType(accountType);
      onNext();
    });

  return (
    <div className="flex flex-col gap-6">
      <OnboardingStepHeader
        badge="Step 1 of 8"
        title="How will you use Pendro?"
        description="This just tailors your setup — you can connect everything either way. You're a single-user workspace for now; teams are coming later."
      />
      <div className="flex flex-col gap-3 sm:flex-row">
        {ACCOUNT_OPTIONS.map((option) => (
          <OptionCard key={option.id} {...option} selected={accountType === option.id} onSelect={() => onAccountTypeChange(option.id)} />
        ))}
      </div>
      <StepFooter>
        <Button disabled={saving} onClick={() => void next()}>
          {saving && <Spinner />}
          Continue
          <ArrowRight aria-hidden />
        </Button>
      </StepFooter>
    </div>
  );
}

export function OnboardingLegalStep({ onNext }: StepProps) {
  const { pending: saving, run } = useSingleFlight();

  const agree = () =>
    run(async () => {
      try {
        await acceptAllDocuments("onboarding", "onboarding");
      } catch (error) {
        // A warning here, where the legal acceptance page shows an error.
        toast.warning("Couldn't record your agreement", errorMessage(error));
        return;
      }
      onNext();
    });

  return (
    <div className="flex flex-col gap-6">
      <OnboardingStepHeader
        badge="Step 2 of 8"
        title="Your agreements"
        description="A few things to review and accept before we set up recording. Tap any document to read the full text."
      />
      <div className="flex gap-3 rounded-xl border border-amber-500/40 bg-amber-500/10 p-4" role="note">
        <TriangleAlert className="mt-0.5 size-4 shrink-0 text-amber-400" aria-hidden />
        <div className="flex flex-col gap-1">
          <p className="text-sm font-semibold text-amber-300">Pendro is not HIPAA-compliant (v1)</p>
          <p className="text-sm text-muted-foreground">
            Don't use Pendro with protected health information (PHI) or clinical content. You're responsible for obtaining any recording consent your
            jurisdiction requires — several U.S. states and the EU/UK require all parties to consent.
          </p>
        </div>
      </div>
      <LegalAcceptanceList saving={saving} onAgree={() => void agree()} />
    </div>
  );
}

type PrivacyChoice = "private" | "standard";

const PRIVACY_OPTIONS: { id: PrivacyChoice; privacyMode: boolean; icon: LucideIcon; title: string; text: string; points: string[] }[] = [
  {
    id: "private",
    privacyMode: true,
    icon: Shield,
    title: "Zero third-party training",
    text: "Keep your meetings out of third-party AI training entirely.",
    points: ["Your transcription provider won't train on your audio", "Privacy-plan pricing (a little more)"],
  },
  {
    id: "standard",
    privacyMode: false,
    icon: Sparkles,
    title: "Standard",
    text: "Let your transcription provider learn from audio, for a lower price.",
    points: ["Lower plan price", "Provider may use audio to improve its models", "Your data still lives only in your workspace"],
  },
];

export function OnboardingPrivacyStep({ onNext }: StepProps) {
  const profile = useAuthStore((s) => s.profile);
  const refreshProfile = useAuthStore((s) => s.refreshProfile);
  const stored: PrivacyChoice | null = profile ? (profile.privacyMode ? "private" : "standard") : null;
  const [choice, setChoice] = useState<PrivacyChoice | null>(stored);
  // A profile that arrives after the step selects its card, unless the user chose already.
  if (choice === null && stored !== null) setChoice(stored);
  const { pending: saving, run } = useSingleFlight();

  const next = () =>
    run(async () => {
      const option = PRIVACY_OPTIONS.find((o) => o.id === choice);
      const id = useAuthStore.getState().profile?.id;
      if (!option || !id) return;
      let message: string | null;
      try {
        message = (await supabase.from("profiles").update({ privacy_mode: option.privacyMode }).eq("id", id)).error?.message ?? null;
      } catch (error) {
        message = errorMessage(error);
      }
      if (message !== null) return void toast.error("Couldn't save your choice", message);
      await refreshProfile();
      onNext();
    });

  return (
    <div className="flex flex-col gap-6">
      <OnboardingStepHeader
        badge="Step 3 of 8"
        title="Choose your privacy level"
        description="Pendro can keep your meetings out of third-party AI training, or run on a lower-cost plan that lets your transcription provider learn from audio. You can change this anytime in Settings."
      />
      <div className="flex flex-col gap-3 sm:flex-row">
        {PRIVACY_OPTIONS.map((option) => (
          <OptionCard key={option.id} {...option} selected={choice === option.id} onSelect={() => setChoice(option.id)} />
        ))}
      </div>
      <StepFooter>
        <Button disabled={choice === null || saving} onClick={() => void next()}>
          {saving && <Spinner />}
          Continue
          <ArrowRight aria-hidden />
        </Button>
      </StepFooter>
    </div>
  );
}
