import { useEffect, useRef, useState, type FormEvent, type ReactNode } from "react";
import { Navigate, useLocation, useNavigate } from "react-router";
import { MessageSquare, ShieldCheck, Smartphone, type LucideIcon } from "lucide-react";
import { Button, Card, CardContent, Input, LogoMark } from "../core/ui";
import { RETURN_FROM_SIGN_IN, returnedFromSignIn, safeReturnPath, useAuthStore } from "../core/auth/store";
import { toast } from "../core/toast/store";
import { Toaster } from "../core/toast/Toaster";
import { cn } from "../core/lib/cn";
import { takeHeldWelcome, useMfaGateStore } from "./gates";
import {
  challengeAndVerifyMfa,
  clearUnverifiedFactors,
  enrollTotpFactor,
  getMfaStatus,
  getSmsFactorPhone,
  hasMfaFactor,
  listMfaFactors,
  maskPhoneNumber,
  mfaPassed,
  qrCodeDataUrl,
  sendSmsOtp,
  verifySmsOtp,
  type MfaStatus,
  type TotpEnrollment,
} from "./mfa";
import { normalizePhoneNumber } from "./phone";
import { OneTimeCodeInput } from "./OneTimeCodeInput";
import { Spinner } from "./AuthForm";

const CODE_LENGTH = 6;

/**
 * Where the guard was taking the user (kept in the history state), to go on to once the factor is passed,
 * and the sign-in's mark when the sign-in sent them there (`then`: the state to go on with).
 */
function useNextPath(): { next: string; state: { next: string } | undefined; then: typeof RETURN_FROM_SIGN_IN | undefined } {
  const state: unknown = useLocation().state;
  const given = typeof state === "object" && state !== null && typeof (state as { next?: unknown }).next === "string" ? (state as { next: string }).next : null;
  const then = returnedFromSignIn(state) ? RETURN_FROM_SIGN_IN : undefined;
  return { next: safeReturnPath(given), state: given === null ? undefined : { next: given, ...then }, then };
}

/** Both pages stand outside the application frame: they draw their own, with the toasts. */
function MfaFrame({ heading, text, children, below }: { heading: string; text: string; children: ReactNode; below?: ReactNode }) {
  const signOut = useAuthStore((s) => s.signOut);
  return (
    <main className="flex min-h-screen flex-col items-center justify-center bg-background px-4 py-10">
      <div className="flex w-full max-w-md flex-col items-center gap-5">
        <LogoMark size={40} />
        <span className="flex size-11 items-center justify-center rounded-xl bg-primary/10 text-primary">
          <ShieldCheck className="size-5" aria-hidden />
        </span>
        <div className="flex flex-col items-center gap-1.5 text-center">
          <h1 className="text-2xl font-semibold tracking-tight">{heading}</h1>
          <p className="text-sm text-muted-foreground">{text}</p>
        </div>
        <Card className="w-full">
          <CardContent className="flex flex-col gap-4 p-6">{children}</CardContent>
        </Card>
        {below}
        {/* The guards send the signed-out user to sign-in. */}
        <Button variant="ghost" onClick={() => void signOut()}>
          Sign out
        </Button>
      </div>
      <Toaster />
    </main>
  );
}

function CardSpinner() {
  return (
    <div className="flex justify-center py-6" role="status" aria-label="Loading">
      <Spinner className="text-muted-foreground" />
    </div>
  );
}

function BusyLabel({ busy, children }: { busy: boolean; children: ReactNode }) {
  return (
    <>
      {busy && <Spinner />}
      {children}
    </>
  );
}

type Method = "totp" | "phone";

function MfaMethodButton({ icon: Icon, label, chosen, onChoose }: { icon: LucideIcon; label: string; chosen: boolean; onChoose(): void }) {
  return (
    <button
      type="button"
      aria-pressed={chosen}
      onClick={onChoose}
      className={cn(
        "flex flex-1 flex-col items-center gap-2 rounded-lg border px-3 py-3 text-sm font-medium transition-colors",
        chosen ? "border-primary bg-primary/10 text-foreground" : "border-border text-muted-foreground hover:bg-secondary",
      )}
    >
      <Icon className="size-5" aria-hidden />
      {label}
    </button>
  );
}

/** Enrols an authenticator app once per time it is shown; a new visit starts with a new key. */
export function TotpSetup({ onVerified }: { onVerified(): void }) {
  const [enrollment, setEnrollment] = useState<TotpEnrollment | null>(null);
  const [loading, setLoading] = useState(true);
  const [code, setCode] = useState("");
  const [verifying, setVerifying] = useState(false);
  const started = useRef(false);

  useEffect(() => {
    // A second run of the effect (development's double mount) must not enrol twice.
    if (started.current) return;
    started.current = true;
    void (async () => {
      await clearUnverifiedFactors("totp");
      const result = await enrollTotpFactor("Authenticator app");
      if (result.ok) setEnrollment(result.data);
      else toast.error("Couldn't start setup", result.error);
      setLoading(false);
    })();
  }, []);

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (!enrollment || code.length !== CODE_LENGTH || verifying) return;
    setVerifying(true);
    const result = await challengeAndVerifyMfa(enrollment.factorId, code);
    setVerifying(false);
    if (result.ok) return onVerified();
    toast.error("Verification failed", result.error);
    setCode("");
  }

  if (loading) return <CardSpinner />;
  if (!enrollment) return <p className="text-sm text-muted-foreground">Couldn't load the QR code. Reopen this screen to retry.</p>;
  return (
    <form className="flex flex-col gap-4" onSubmit={(e) => void submit(e)}>
      <p className="text-sm text-muted-foreground">
        Scan this with an authenticator app (Google Authenticator, 1Password, Authy), then enter the 6-digit code it shows.
      </p>
      <div className="self-center rounded-lg bg-white p-3">
        <img src={qrCodeDataUrl(enrollment.qrCode)} alt="Authenticator QR code" className="size-40" />
      </div>
      <div className="flex flex-col gap-1">
        <h2 className="text-xs font-medium text-muted-foreground">Or enter this key manually</h2>
        <code className="rounded-md bg-secondary px-2 py-1.5 font-mono text-xs break-all select-all" data-testid="totp-secret">
          {enrollment.secret}
        </code>
      </div>
      <OneTimeCodeInput value={code} onChange={setCode} autoFocus={false} />
      <Button type="submit" disabled={code.length !== CODE_LENGTH || verifying}>
        <BusyLabel busy={verifying}>Verify &amp; turn on</BusyLabel>
      </Button>
    </form>
  );
}

/** Confirms a mobile number with a texted code; that also passes this session. */
export function SmsSetup({ onVerified }: { onVerified(): void }) {
  const [step, setStep] = useState<"phone" | "code">("phone");
  const [typed, setTyped] = useState("");
  const [sentTo, setSentTo] = useState("");
  const [code, setCode] = useState("");
  const [busy, setBusy] = useState(false);

  async function send(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    const number = normalizePhoneNumber(typed);
    if (!number) {
      toast.error("Check the number", "Enter a valid mobile number — US numbers can be just the 10 digits.");
      return;
    }
    setBusy(true);
    const result = await sendSmsOtp(number);
    setBusy(false);
    if (!result.ok) {
      toast.error("Couldn't send the code", result.error);
      return;
    }
    setSentTo(number);
    setStep("code");
    toast.info("Code sent", `We texted a code to ${number}.`);
  }

  async function verify(event: FormEvent) {
    event.preventDefault();
    if (code.length !== CODE_LENGTH || busy) return;
    setBusy(true);
    const result = await verifySmsOtp(code, sentTo);
    setBusy(false);
    if (result.ok) return onVerified();
    toast.error("Verification failed", result.error);
    setCode("");
  }

  if (step === "phone")
    return (
      <form className="flex flex-col gap-4" onSubmit={(e) => void send(e)}>
        <p className="text-sm text-muted-foreground">We'll text a 6-digit code to confirm your number, then again each time you sign in.</p>
        <div className="flex flex-col gap-1.5">
          <label htmlFor="mfa-phone" className="text-sm font-medium">
            Mobile number
          </label>
          <Input
            id="mfa-phone"
            type="tel"
            inputMode="tel"
            autoComplete="tel"
            placeholder="(555) 123-4567"
            autoFocus
            value={typed}
            onChange={(e) => setTyped(e.target.value)}
          />
          <p className="text-xs text-muted-foreground">US/Canada: just the 10 digits. International: start with your country code (e.g. +44…).</p>
        </div>
        <Button type="submit" disabled={busy}>
          <BusyLabel busy={busy}>Send code</BusyLabel>
        </Button>
      </form>
    );

  return (
    <form className="flex flex-col gap-4" onSubmit={(e) => void verify(e)}>
      <p className="text-sm text-muted-foreground">Enter the 6-digit code we texted you.</p>
      <OneTimeCodeInput value={code} onChange={setCode} />
      <Button type="submit" disabled={code.length !== CODE_LENGTH || busy}>
        <BusyLabel busy={busy}>Verify &amp; turn on</BusyLabel>
      </Button>
      <Button
        type="button"
        variant="ghost"
        onClick={() => {
          setCode("");
          setStep("phone");
        }}
      >
        Use a different number
      </Button>
    </form>
  );
}

type SetupGate = "checking" | "open" | "challenge" | "unreadable";

/**
 * A user with a phone factor adds a method only from a session that passed
 * the text message: the backend's own level (aal2) may come from an app
 * enrolled with the password alone.
 */
const setupOpen = (status: MfaStatus) => !hasMfaFactor(status) || (status.hasPhoneFactor ? status.smsVerified : mfaPassed(status));

/**
 * Set-up is for a user without a factor, or a session that passed one: else a
 * password alone could add a factor and pass the gate with it.
 */
function useSetupGate(): { gate: SetupGate; retry(): void } {
  const userId = useAuthStore((s) => s.user?.id ?? null);
  const [gate, setGate] = useState<SetupGate>("checking");
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    setGate("checking");
    if (!userId) return;
    let current = true;
    getMfaStatus().then(
      (status) => current && setGate(setupOpen(status) ? "open" : "challenge"),
      () => current && setGate("unreadable"),
    );
    return () => {
      current = false;
    };
  }, [userId, attempt]);
  return { gate, retry: () => setAttempt((n) => n + 1) };
}

export function MfaSetupPage() {
  const navigate = useNavigate();
  const bump = useMfaGateStore((s) => s.bump);
  const { gate, retry } = useSetupGate();
  const [method, setMethod] = useState<Method>("totp");
  const { next, state } = useNextPath();

  const done = () => {
    toast.success("Two-step verification on", "Your account is now protected.");
    bump();
    navigate(next, { replace: true });
  };

  if (gate === "challenge") return <Navigate to="/mfa/challenge" replace state={state} />;

  return (
    <MfaFrame
      heading="Set up two-step verification"
      text="Pendro requires a second step at sign-in to keep your meetings and data secure."
      below={
        gate === "open" && (
          <p className="text-center text-xs text-muted-foreground">
            Tip: after this, add a second method in Settings → Privacy &amp; security so a lost phone never locks you out.
          </p>
        )
      }
    >
      {gate === "checking" && <CardSpinner />}
      {gate === "unreadable" && (
        <div className="flex flex-col items-center gap-3 text-center">
          <p className="text-sm text-muted-foreground">Couldn't check your two-step verification. Check your connection and try again.</p>
          <Button variant="outline" onClick={retry}>
            Try again
          </Button>
        </div>
      )}
      {gate === "open" && (
        <>
          <div className="flex gap-2">
            <MfaMethodButton icon={Smartphone} label="Authenticator app" chosen={method === "totp"} onChoose={() => setMethod("totp")} />
            <MfaMethodButton icon={MessageSquare} label="Text message" chosen={method === "phone"} onChoose={() => setMethod("phone")} />
          </div>
          {method === "totp" ? <TotpSetup key="totp" onVerified={done} /> : <SmsSetup key="phone" onVerified={done} />}
        </>
      )}
    </MfaFrame>
  );
}

type ChallengeMethod = { type: "sms"; phone: string } | { type: "totp"; factorId: string };

const methodLabel = (method: ChallengeMethod) => (method.type === "sms" ? `Text message to ${maskPhoneNumber(method.phone)}` : "Authenticator app");

export function MfaChallengePage() {
  const navigate = useNavigate();
  const bump = useMfaGateStore((s) => s.bump);
  const [methods, setMethods] = useState<ChallengeMethod[] | null>(null);
  const [chosen, setChosen] = useState<ChallengeMethod | null>(null);
  const [code, setCode] = useState("");
  const [verifying, setVerifying] = useState(false);
  const [sending, setSending] = useState(false);
  // The number this page last texted on its own: each number gets one automatic send.
  const autoSentTo = useRef<string | null>(null);
  const { next, state, then } = useNextPath();

  useEffect(() => {
    let current = true;
    void Promise.all([listMfaFactors(), getSmsFactorPhone()]).then(([factors, phone]) => {
      if (!current) return;
      const found: ChallengeMethod[] = [];
      if (phone) found.push({ type: "sms", phone });
      const totp = factors.ok ? factors.data.totp[0] : undefined;
      if (totp) found.push({ type: "totp", factorId: totp.id });
      setMethods(found);
      setChosen(found[0] ?? null);
    });
    return () => {
      current = false;
    };
  }, []);

  async function sendCode() {
    setSending(true);
    const result = await sendSmsOtp();
    setSending(false);
    if (!result.ok) toast.error("Couldn't send the code", result.error);
  }

  useEffect(() => {
    if (chosen?.type !== "sms" || chosen.phone === autoSentTo.current) return;
    autoSentTo.current = chosen.phone;
    void sendCode();
  }, [chosen]);

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (!chosen || code.length !== CODE_LENGTH || verifying) return;
    setVerifying(true);
    const result = chosen.type === "sms" ? await verifySmsOtp(code) : await challengeAndVerifyMfa(chosen.factorId, code);
    setVerifying(false);
    if (!result.ok) {
      toast.error("That code didn't work", result.error);
      setCode("");
      return;
    }
    if (takeHeldWelcome()) toast.success("Signed in", "Welcome back");
    bump();
    navigate(next, { replace: true, state: then });
  }

  const text =
    methods === null
      ? "Loading your verification methods…"
      : chosen?.type === "sms"
        ? `Enter the 6-digit code we texted to ${maskPhoneNumber(chosen.phone)}.`
        : "Enter the 6-digit code from your authenticator app.";
  const others = methods?.filter((m) => m !== chosen) ?? [];

  return (
    <MfaFrame heading="Verify it's you" text={text}>
      {methods === null && <CardSpinner />}
      {methods !== null && !chosen && (
        <div className="flex flex-col items-center gap-3 text-center">
          <p className="text-sm text-muted-foreground">No verification method is set up on this account.</p>
          <Button onClick={() => navigate("/mfa/setup", { replace: true, state })}>Set up two-step verification</Button>
        </div>
      )}
      {chosen && (
        <form className="flex flex-col gap-4" onSubmit={(e) => void submit(e)}>
          <OneTimeCodeInput key={methodLabel(chosen)} value={code} onChange={setCode} />
          <Button type="submit" disabled={code.length !== CODE_LENGTH || verifying || (chosen.type === "sms" && sending)}>
            <BusyLabel busy={verifying}>Verify</BusyLabel>
          </Button>
          {chosen.type === "sms" && (
            <Button type="button" variant="ghost" disabled={sending} onClick={() => void sendCode()}>
              {sending ? "Sending…" : "Resend code"}
            </Button>
          )}
          {others.length > 0 && (
            <div className="flex flex-col gap-2 border-t border-border pt-4">
              <h2 className="text-xs font-medium text-muted-foreground">Use a different method</h2>
              {others.map((method) => (
                <Button
                  key={methodLabel(method)}
                  type="button"
                  variant="outline"
                  onClick={() => {
                    setChosen(method);
                    setCode("");
                  }}
                >
                  {methodLabel(method)}
                </Button>
              ))}
            </div>
          )}
        </form>
      )}
    </MfaFrame>
  );
}
