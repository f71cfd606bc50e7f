// The wizard's later steps: permissions, context, the plan and the sample
// recording. Connecting accounts, between context and plan, is in
// OnboardingIntegrationsStep.tsx.
import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { ArrowRight, Bell, Check, ExternalLink, Mic, Play, Volume2, type LucideIcon } from "lucide-react";
import { Badge, Button, Card } from "../core/ui";
import { supabase } from "../core/backend/client";
import { useAuthStore } from "../core/auth/store";
import type { AccountType, SubscriptionTier } from "../core/auth/profile";
import { setTier } from "../shared/plans/plans";
import { loadBinding } from "../core/native/bridge";
import { isDesktopRuntime } from "../core/native/ipc";
import { openMicPrivacySettings, probeMic } from "../core/native/desktop";
import { useMeetingsStore } from "../shared/meetings/meetings-store";
import { toast } from "../core/toast/store";
import { cn } from "../core/lib/cn";
import { errorMessage } from "../core/lib/errors";
import { useSingleFlight } from "../core/lib/single-flight";
import { Spinner } from "./AuthForm";
import { OnboardingStepHeader, StepFooter } from "./OnboardingParts";
import type { StepProps } from "./OnboardingSteps";
import { answeredQuestions, answersFromFacts, composeBusinessContext, contextQuestions, mergeContextFacts, type ContextAnswers } from "./onboarding";

// ---- permissions ----

export type PermissionId = "mic" | "system" | "notifications";

interface PermissionRow {
  granted: boolean;
  requesting: boolean;
  message: string;
}

export const MIC_UNCONFIRMED = "Couldn't confirm microphone access — click Grant to try again.";
export const SYSTEM_NEEDS_MIC = "Grant the microphone above first — system audio is captured with the same permission, no separate prompt.";
export const NOTIFICATIONS_DENIED = "Permission denied. You can enable later in System Settings.";

export function micBlockedMessage(platform: string): string {
  return platform === "windows"
    ? 'Microphone access is blocked. Open Settings → Privacy & security → Microphone, turn on "Let desktop apps access your microphone", then click Grant again.'
    : "Microphone access denied. Open System Settings → Privacy & Security → Microphone, enable Pendro, then click Grant again.";
}

export function systemAudioDescription(platform: string): string {
  if (platform === "macos") return "Captured with your microphone — no separate permission";
  if (platform === "windows") return "WASAPI loopback — auto-granted on Windows";
  return "Captures the speakers' output";
}

const PERMISSIONS: { id: PermissionId; icon: LucideIcon; label: string; required: boolean }[] = [
  { id: "mic", icon: Mic, label: "Microphone", required: true },
  { id: "system", icon: Volume2, label: "System audio (other side of call)", required: true },
  { id: "notifications", icon: Bell, label: "Desktop notifications", required: false },
];

const ungranted = (): PermissionRow => ({ granted: false, requesting: false, message: "" });

export function OnboardingPermissionsStep({ onNext }: StepProps) {
  const [rows, setRows] = useState<Record<PermissionId, PermissionRow>>(() => ({ mic: ungranted(), system: ungranted(), notifications: ungranted() }));
  const [platform, setPlatform] = useState("");
  const [micBlocked, setMicBlocked] = useState(false);
  const update = (id: PermissionId, change: Partial<PermissionRow>) => setRows((r) => ({ ...r, [id]: { ...r[id], ...change } }));

  useEffect(() => {
    if (!isDesktopRuntime()) return;
    let shown = true;
    void (async () => {
      try {
        const name = await (await loadBinding("os")).platform();
        if (!shown) return;
        setPlatform(name);
        // Loopback capture needs no permission there.
        if (name === "windows") update("system", { granted: true });
      } catch (error) {
        console.warn("onboarding: the platform is unknown", error);
      }
      try {
        if ((await (await loadBinding("notification")).isPermissionGranted()) && shown) update("notifications", { granted: true });
      } catch (error) {
        console.warn("onboarding: couldn't read the notification permission", error);
      }
    })();
    return () => {
      shown = false;
    };
  }, []);

  async function grantMic() {
    if (!isDesktopRuntime()) return update("mic", { granted: true });
    update("mic", { requesting: true, message: "" });
    setMicBlocked(false);
    try {
      const answer: string = await probeMic();
      if (answer === "authorized") {
        update("mic", { granted: true });
        if (platform === "macos") update("system", { granted: true });
      } else if (answer === "denied" || answer === "restricted") {
        setMicBlocked(true);
        update("mic", { message: micBlockedMessage(platform) });
      } else update("mic", { message: MIC_UNCONFIRMED });
    } catch (error) {
      update("mic", { message: errorMessage(error) });
    }
    update("mic", { requesting: false });
  }

  function grantSystem() {
    if (!isDesktopRuntime() || platform !== "macos") return update("system", { granted: true });
    if (rows.mic.granted) update("system", { granted: true, message: "" });
    else update("system", { message: SYSTEM_NEEDS_MIC });
  }

  async function grantNotifications() {
    if (!isDesktopRuntime()) return update("notifications", { granted: true });
    update("notifications", { requesting: true, message: "" });
    try {
      const answer = await (await loadBinding("notification")).requestPermission();
      if (answer === "granted") update("notifications", { granted: true });
      else update("notifications", { message: NOTIFICATIONS_DENIED });
    } catch (error) {
      update("notifications", { message: errorMessage(error) });
    }
    update("notifications", { requesting: false });
  }

  const grant: Record<PermissionId, () => void> = {
    mic: () => void grantMic(),
    system: grantSystem,
    notifications: () => void grantNotifications(),
  };
  const descriptions: Record<PermissionId, string> = {
    mic: "Record your side of conversations",
    system: systemAudioDescription(platform),
    notifications: "Meeting reminders, summaries ready, urgent tasks",
  };

  return (
    <div className="flex flex-col gap-6">
      <OnboardingStepHeader
        badge="Step 4 of 8"
        title="Grant system permissions"
        description="Pendro needs these to record and transcribe meetings. Click Grant to trigger the system prompt."
      />
      <div className="flex flex-col gap-3">
        {PERMISSIONS.map(({ id, icon: Icon, label, required }) => {
          const row = rows[id];
          return (
            <Card key={id} data-permission={id} className={cn("flex flex-col gap-3 p-4", row.granted && "border-primary/50 bg-primary/5")}>
              <div className="flex items-center gap-3">
                <span className="flex size-9 shrink-0 items-center justify-center rounded-lg bg-pendro-surface-2 text-pendro-spring">
                  <Icon className="size-4" aria-hidden />
                </span>
                <div className="flex min-w-0 flex-1 flex-col gap-0.5">
                  <div className="flex flex-wrap items-center gap-2">
                    <span className="text-sm font-semibold">{label}</span>
                    {required && (
                      <Badge variant="outline" className="px-1.5 py-0 text-[10px]">
                        Required
                      </Badge>
                    )}
                  </div>
                  <span className="text-xs text-muted-foreground">{descriptions[id]}</span>
                </div>
                {row.granted ? (
                  <span className="flex items-center gap-1.5 text-sm text-pendro-spring">
                    <Check className="size-4" aria-hidden />
                    Granted
                  </span>
                ) : (
                  <Button variant="outline" size="sm" disabled={row.requesting} onClick={grant[id]}>
                    {row.requesting && <Spinner />}
                    {row.requesting ? "Requesting…" : "Grant"}
                  </Button>
                )}
              </div>
              {row.message && (
                <p role="alert" className="rounded-lg border border-amber-500/40 bg-amber-500/10 px-3 py-2 text-xs text-amber-300">
                  {row.message}
                </p>
              )}
              {id === "mic" && micBlocked && (
                // This shell opens no settings pages; the failure is ignored and the message says where to go.
                <Button variant="outline" className="w-full" onClick={() => void openMicPrivacySettings()}>
                  <ExternalLink aria-hidden />
                  Open Microphone settings
                </Button>
              )}
            </Card>
          );
        })}
      </div>
      <StepFooter>
        <Button variant="ghost" onClick={onNext}>
          Skip for now
        </Button>
        <Button disabled={!rows.mic.granted || !rows.system.granted} onClick={onNext}>
          Continue
          <ArrowRight aria-hidden />
        </Button>
      </StepFooter>
    </div>
  );
}

// ---- context ----

export function OnboardingContextStep({ onNext, accountType }: StepProps & { accountType: AccountType }) {
  const questions = contextQuestions(accountType);
  const facts = useAuthStore((s) => s.profile?.profileFacts);
  const refreshProfile = useAuthStore((s) => s.refreshProfile);
  // The stored answers by content: a re-read profile with the same facts keeps what is typed.
  const stored = JSON.stringify(answersFromFacts(questions, facts ?? {}));
  const [answers, setAnswers] = useState<ContextAnswers>(() => JSON.parse(stored) as ContextAnswers);
  const { pending: saving, run } = useSingleFlight();

  useEffect(() => {
    setAnswers(JSON.parse(stored) as ContextAnswers);
  }, [stored]);

  const filled = answeredQuestions(questions, answers).length;

  const save = (skip: boolean) =>
    run(async () => {
      const profile = useAuthStore.getState().profile;
      if (!profile || skip || answeredQuestions(questions, answers).length === 0) return onNext();
      let message: string | null;
      try {
        const { error } = await supabase
          .from("profiles")
          .update({ business_context: composeBusinessContext(questions, answers), profile_facts: mergeContextFacts(profile.profileFacts, questions, answers) })
          .eq("id", profile.id);
        message = error?.message ?? null;
      } catch (error) {
        message = errorMessage(error);
      }
      if (message !== null) return void toast.warning("Couldn't save your context", message);
      void refreshProfile();
      onNext();
    });

  const business = accountType === "business";
  return (
    <div className="flex flex-col gap-6">
      <OnboardingStepHeader
        badge="Step 5 of 8"
        title={business ? "Tell Pendro about your business" : "Tell Pendro a little about you"}
        description={
          business
            ? "Short prompts. Fill the ones that apply, skip the rest. Pendro uses these on every summary, suggested question, and live answer."
            : "A couple of quick prompts so summaries and the live assistant are oriented to your work. Optional."
        }
      />
      <div className="flex flex-col gap-3">
        {questions.map((q) => (
          <Card key={q.key} className="flex flex-col gap-2 p-4">
            <label htmlFor={`context-${q.key}`} className="text-sm font-medium">
              {q.label}
            </label>
            <textarea
              id={`context-${q.key}`}
              spellCheck
              placeholder={q.placeholder}
              value={answers[q.key] ?? ""}
              onChange={(event) => setAnswers((a) => ({ ...a, [q.key]: event.target.value }))}
              className="min-h-20 resize-y rounded-lg border border-input bg-background px-3 py-2 text-sm placeholder:text-muted-foreground focus-visible:ring-2 focus-visible:ring-ring focus-visible:outline-none"
            />
          </Card>
        ))}
      </div>
      <div className="flex flex-wrap items-center justify-between gap-3">
        <p className="text-xs text-muted-foreground">
          {filled} of {questions.length} filled · edit any of this in Settings → Profile.
        </p>
        <StepFooter>
          <Button variant="ghost" disabled={saving} onClick={() => void save(true)}>
            Skip for now
          </Button>
          <Button disabled={saving} onClick={() => void save(false)}>
            {saving && <Spinner />}
            Save and continue
            <ArrowRight aria-hidden />
          </Button>
        </StepFooter>
      </div>
    </div>
  );
}

// ---- sample recording ----

export function OnboardingSampleStep({ onNext, onComplete }: StepProps & { onComplete(): Promise<boolean> }) {
  const navigate = useNavigate();
  const { pending: opening, run } = useSingleFlight();

  const start = () =>
    run(async () => {
      try {
        // Completed before anything is recorded; a completion that failed has said so and stops here.
        if (!(await onComplete())) return;
        const meeting = await useMeetingsStore.getState().createMeeting({ title: "Sample recording" });
        navigate(`/meeting/${meeting.id}`);
      } catch (error) {
        toast.warning("Couldn't start the recording", errorMessage(error));
      }
    });

  return (
    <div className="flex flex-col gap-6">
      <OnboardingStepHeader
        badge="Step 8 of 8"
        title="Try your first recording"
        description="Optional — start a real recording to see live transcription and the assistant. Say a few sentences, then stop to get a summary + action items."
      />
      <Card className="flex flex-col items-center gap-3 p-8 text-center">
        <button
          type="button"
          disabled={opening}
          onClick={() => void start()}
          aria-label={opening ? "Opening recorder…" : "Start a recording"}
          className="flex size-20 items-center justify-center rounded-full bg-primary text-primary-foreground shadow-lg transition-transform hover:scale-105 disabled:opacity-60"
        >
          {opening ? <Spinner className="size-7" /> : <Play className="size-8 translate-x-0.5" aria-hidden />}
        </button>
        <span className="text-base font-semibold">{opening ? "Opening recorder…" : "Start a recording"}</span>
        <p className="max-w-sm text-sm text-muted-foreground">
          Opens the live recorder. Stop whenever you like — the transcript and summary land on the meeting page.
        </p>
      </Card>
      <StepFooter>
        <Button variant="ghost" disabled={opening} onClick={onNext}>
          Skip
        </Button>
        <Button disabled={opening} onClick={onNext}>
          Finish setup
          <ArrowRight aria-hidden />
        </Button>
      </StepFooter>
    </div>
  );
}

// ---- plan ----

const PLAN_ROWS: readonly { tier: SubscriptionTier; name: string; price: string; caption: string; tagline: string; badge?: string }[] = [
  { tier: "free", name: "Free", price: "$0", caption: "per month", tagline: "90 min/mo · try it" },
  { tier: "student", name: "Student", price: "$12", caption: "per month", tagline: "600 min/mo" },
  { tier: "pro", name: "Pro", price: "$25", caption: "per month", tagline: "1,200 min/mo · full integrations + CRM brain", badge: "Popular" },
  { tier: "business", name: "Business", price: "$75/seat", caption: "per seat / mo", tagline: "3,000 min/seat · audit · teams coming soon" },
];

/** Starts at "pro" whatever the current tier, and always sets the chosen one. */
export function OnboardingPlanStep({ onNext }: StepProps) {
  const [selected, setSelected] = useState<SubscriptionTier>("pro");
  const { pending: saving, run } = useSingleFlight();
  const save = () =>
    run(async () => {
      try {
        await setTier(selected);
      } catch (error) {
        toast.error("Couldn't set your plan", errorMessage(error));
        return;
      }
      onNext();
    });
  return (
    <div className="flex flex-col gap-6">
      <OnboardingStepHeader
        badge="Step 7 of 8"
        title="Pick a plan"
        description="You can change this any time from Settings → Subscription. CRM ingestion needs Pro or higher."
      />
      <div className="flex flex-col gap-2" role="radiogroup" aria-label="Plan">
        {PLAN_ROWS.map((row) => {
          const chosen = row.tier === selected;
          return (
            <button
              key={row.tier}
              type="button"
              role="radio"
              aria-checked={chosen}
              onClick={() => setSelected(row.tier)}
              className={cn(
                "flex items-center gap-3 rounded-xl border p-4 text-left",
                chosen ? "border-primary bg-primary/10" : "border-border bg-card hover:bg-secondary",
              )}
            >
              <span
                className={cn(
                  "flex size-5 items-center justify-center rounded-full border",
                  chosen ? "border-primary bg-primary text-primary-foreground" : "border-border",
                )}
                aria-hidden
              >
                {chosen && <Check className="size-3" />}
              </span>
              <span className="flex flex-1 flex-col">
                <span className="flex items-center gap-2 text-sm font-semibold">
                  {row.name}
                  {row.badge && <Badge>{row.badge}</Badge>}
                </span>
                <span className="text-xs text-muted-foreground">{row.tagline}</span>
              </span>
              <span className="flex flex-col items-end">
                <span className="text-sm font-semibold">{row.price}</span>
                <span className="text-xs text-muted-foreground">{row.caption}</span>
              </span>
            </button>
          );
        })}
      </div>
      <StepFooter>
        <Button disabled={saving} onClick={() => void save()}>
          {saving && <Spinner />}
          {saving ? "Saving…" : "Continue"}
          {!saving && <ArrowRight aria-hidden />}
        </Button>
      </StepFooter>
    </div>
  );
}
