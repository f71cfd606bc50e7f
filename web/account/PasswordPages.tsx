import { useEffect, useState, type FormEvent } from "react";
import { useNavigate } from "react-router";
import type { Session } from "@supabase/supabase-js";
import { Button } from "../core/ui";
import { supabase } from "../core/backend/client";
import { useAuthStore } from "../core/auth/store";
import { toast } from "../core/toast/store";
import { errorMessage } from "../core/lib/errors";
import { useSingleFlight } from "../core/lib/single-flight";
import { AuthLayout } from "./AuthLayout";
import { authErrorMessage, type AuthError } from "./auth-errors";
import { ErrorBox, Field, Spinner, TextLink } from "./AuthForm";
import { challengeAndVerifyMfa, getMfaStatus, hasMfaFactor, listMfaFactors, mfaPassed } from "./mfa";
import { OneTimeCodeInput } from "./OneTimeCodeInput";
import { useCameFromResetLink } from "./recovery";
import { MIN_PASSWORD_LENGTH, PASSWORDS_DIFFER, PASSWORD_TOO_SHORT } from "./SignInPages";

export const INVALID_RESET_LINK = "This reset link is invalid or expired. Request a new one from the forgot-password page.";

const backToSignIn = <TextLink to="/sign-in">Back to sign in</TextLink>;

export function ForgotPasswordPage() {
  const navigate = useNavigate();
  const resetPassword = useAuthStore((s) => s.resetPassword);
  const [email, setEmail] = useState("");
  const [error, setError] = useState<AuthError | null>(null);
  const [sent, setSent] = useState(false);
  const { pending: sending, run } = useSingleFlight();

  function submit(event: FormEvent) {
    event.preventDefault();
    return run(async () => {
      setError(null);
      const result = await resetPassword(email);
      if (result.ok) setSent(true);
      else setError(authErrorMessage(result.error));
    });
  }

  async function resend() {
    const result = await resetPassword(email);
    // The sent view has no error box; the failure still has to be seen.
    if (result.ok) toast.info("Resent", "Check your inbox again");
    else toast.error("Couldn't resend", authErrorMessage(result.error).message);
  }

  if (sent)
    return (
      <AuthLayout title="Check your email" description="If an account exists, a reset link is on its way." footer={backToSignIn}>
        <p className="text-sm">
          We sent a link to <strong>{email}</strong>.
        </p>
        <p className="text-sm text-muted-foreground">
          Didn't get it? Check spam or{" "}
          <button type="button" className="font-medium text-pendro-spring hover:underline" onClick={() => void resend()}>
            resend
          </button>
          .
        </p>
      </AuthLayout>
    );

  return (
    <AuthLayout title="Reset your password" description="We'll send a reset link to your email." footer={backToSignIn}>
      <form className="flex flex-col gap-4" onSubmit={(e) => void submit(e)}>
        <Field
          id="forgot-email"
          label="Email"
          type="email"
          autoComplete="email"
          placeholder="you@company.com"
          required
          value={email}
          onChange={(e) => {
            setEmail(e.target.value);
            setError(null);
          }}
        />
        {error && (
          <ErrorBox>
            <span>{error.message}</span>
          </ErrorBox>
        )}
        <Button type="submit" disabled={sending}>
          {sending ? (
            <>
              <Spinner />
              Sending…
            </>
          ) : (
            "Send reset link"
          )}
        </Button>
        <Button type="button" variant="ghost" onClick={() => navigate("/sign-in")}>
          Cancel
        </Button>
      </form>
    </AuthLayout>
  );
}

type FactorCheck = "checking" | "passed" | "not-passed";

/**
 * Whether a session that didn't come from a reset link may still set a
 * password here: only when the user has a second factor and this session passed it.
 */
function usePassedSecondFactor(userId: string | null, skip: boolean): FactorCheck {
  const [check, setCheck] = useState<FactorCheck>("checking");
  useEffect(() => {
    setCheck("checking");
    if (!userId || skip) return;
    let current = true;
    getMfaStatus().then(
      (status) => current && setCheck(hasMfaFactor(status) && mfaPassed(status) ? "passed" : "not-passed"),
      () => current && setCheck("not-passed"),
    );
    return () => {
      current = false;
    };
  }, [userId, skip]);
  return check;
}

type CodeStep = { state: "checking" } | { state: "none" } | { state: "needed"; factorId: string };

/**
 * The backend refuses a password change at level 1 when the user has an
 * authenticator app, so a reset-link session of such a user passes it here first.
 */
function useAuthenticatorStep(session: Session | null, enabled: boolean): CodeStep {
  const [step, setStep] = useState<CodeStep>({ state: "checking" });
  const token = session?.access_token ?? null;
  useEffect(() => {
    setStep({ state: "checking" });
    if (!token || !enabled) return;
    let current = true;
    void (async () => {
      const { data } = await supabase.auth.mfa.getAuthenticatorAssuranceLevel().catch(() => ({ data: null }));
      if (data?.currentLevel !== "aal1" || data.nextLevel !== "aal2") return current && setStep({ state: "none" });
      const factors = await listMfaFactors();
      const factor = factors.ok ? factors.data.totp[0] : undefined;
      if (current) setStep(factor ? { state: "needed", factorId: factor.id } : { state: "none" });
    })();
    return () => {
      current = false;
    };
  }, [token, enabled]);
  return step;
}

function AuthenticatorStep({ factorId }: { factorId: string }) {
  const [code, setCode] = useState("");
  const [error, setError] = useState<string | null>(null);
  const { pending, run } = useSingleFlight();
  function submit(event: FormEvent) {
    event.preventDefault();
    return run(async () => {
      if (code.length !== 6) return;
      setError(null);
      // Success raises this session to aal2; the page then shows the password form.
      const result = await challengeAndVerifyMfa(factorId, code);
      if (!result.ok) {
        setError(result.error);
        setCode("");
      }
    });
  }
  return (
    <AuthLayout title="Verify it's you" description="Enter the 6-digit code from your authenticator app." footer={backToSignIn}>
      <form className="flex flex-col gap-4" onSubmit={(e) => void submit(e)}>
        <OneTimeCodeInput value={code} onChange={setCode} />
        {error && (
          <ErrorBox>
            <span>{error}</span>
          </ErrorBox>
        )}
        <Button type="submit" disabled={code.length !== 6 || pending}>
          {pending && <Spinner />}
          Verify
        </Button>
      </form>
    </AuthLayout>
  );
}

/** The password changed, but the backend didn't confirm that the other devices were signed out. */
function UnconfirmedSignOut({ retry }: { retry(): Promise<boolean> }) {
  const navigate = useNavigate();
  const { pending, run } = useSingleFlight();
  const [failedAgain, setFailedAgain] = useState(false);
  const again = () =>
    run(async () => {
      if (await retry()) {
        toast.success("Password updated", "Sign in with your new password.");
        navigate("/sign-in", { replace: true });
      } else setFailedAgain(true);
    });
  return (
    <AuthLayout title="Password updated" description="Sign in with your new password." footer={backToSignIn}>
      <ErrorBox tone="notice">
        <span>
          We couldn't confirm that your other devices were signed out. They may still be signed in.
          {failedAgain && " Trying again didn't work either."}
        </span>
      </ErrorBox>
      <Button onClick={() => void again()} disabled={pending}>
        {pending && <Spinner />}
        Sign out other devices again
      </Button>
      <Button variant="ghost" onClick={() => navigate("/sign-in", { replace: true })}>
        Go to sign in
      </Button>
    </AuthLayout>
  );
}

export function ResetPasswordPage() {
  const navigate = useNavigate();
  const isInitialized = useAuthStore((s) => s.isInitialized);
  const session = useAuthStore((s) => s.session);
  const signOut = useAuthStore((s) => s.signOut);
  const fromResetLink = useCameFromResetLink(session);
  const factorCheck = usePassedSecondFactor(session?.user.id ?? null, fromResetLink);
  const [password, setPassword] = useState("");
  const [confirmation, setConfirmation] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [unconfirmed, setUnconfirmed] = useState<(() => Promise<boolean>) | null>(null);
  const { pending: saving, run } = useSingleFlight();

  const allowed = !!session && (fromResetLink || factorCheck === "passed");
  const codeStep = useAuthenticatorStep(session, allowed);
  const view = !isInitialized
    ? "loading"
    : !session
      ? "invalid"
      : fromResetLink || factorCheck === "passed"
        ? "form"
        : factorCheck === "checking"
          ? "loading"
          : "invalid";

  useEffect(() => {
    // A recovery event may arrive after the first decision; the form then starts clean.
    if (view === "invalid") setError(INVALID_RESET_LINK);
    if (view === "form") setError(null);
  }, [view]);

  function submit(event: FormEvent) {
    event.preventDefault();
    return run(async () => {
      setError(null);
      if (password.length < MIN_PASSWORD_LENGTH) return setError(PASSWORD_TOO_SHORT);
      if (confirmation !== password) return setError(PASSWORDS_DIFFER);
      let failure: string | null = null;
      try {
        const { error: updateError } = await supabase.auth.updateUser({ password });
        if (updateError) failure = updateError.message;
      } catch (thrown) {
        failure = errorMessage(thrown);
      }
      if (failure !== null) return setError(failure);
      // Every session of the user ends, on every device.
      const signedOut = await signOut();
      if (!signedOut.everywhere) return setUnconfirmed(() => signedOut.retry);
      toast.success("Password updated", "Sign in with your new password.");
      navigate("/sign-in", { replace: true });
    });
  }

  if (unconfirmed) return <UnconfirmedSignOut retry={unconfirmed} />;

  if (view === "loading" || (view === "form" && codeStep.state === "checking"))
    return (
      <AuthLayout title="Reset your password" description="Loading…">
        <div className="flex justify-center py-4" role="status" aria-label="Loading">
          <Spinner className="text-muted-foreground" />
        </div>
      </AuthLayout>
    );

  if (view === "invalid")
    return (
      <AuthLayout title="Link invalid" description="This reset link is no longer valid." footer={<TextLink to="/forgot-password">Request a new link</TextLink>}>
        <ErrorBox tone="notice">
          <span>{error ?? "Reset links expire after 60 minutes. Request a new one and try again."}</span>
        </ErrorBox>
      </AuthLayout>
    );

  if (codeStep.state === "needed") return <AuthenticatorStep factorId={codeStep.factorId} />;

  return (
    <AuthLayout title="Set a new password" description="Pick something strong — at least 12 characters." footer={backToSignIn}>
      <form className="flex flex-col gap-4" onSubmit={(e) => void submit(e)}>
        <Field
          id="reset-password"
          label="New password"
          type="password"
          autoComplete="new-password"
          placeholder="At least 12 characters"
          minLength={MIN_PASSWORD_LENGTH}
          value={password}
          onChange={(e) => {
            setPassword(e.target.value);
            setError(null);
          }}
        />
        <Field
          id="reset-confirmation"
          label="Confirm new password"
          type="password"
          autoComplete="new-password"
          placeholder="Re-enter to confirm"
          minLength={MIN_PASSWORD_LENGTH}
          value={confirmation}
          onChange={(e) => {
            setConfirmation(e.target.value);
            setError(null);
          }}
        />
        {error && (
          <ErrorBox>
            <span>{error}</span>
          </ErrorBox>
        )}
        <Button type="submit" disabled={saving}>
          {saving ? (
            <>
              <Spinner />
              Updating…
            </>
          ) : (
            "Update password"
          )}
        </Button>
        <p className="text-center text-xs text-muted-foreground">We'll sign you out everywhere after the update so you can sign in fresh.</p>
      </form>
    </AuthLayout>
  );
}
