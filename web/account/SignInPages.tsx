import { useState, type FormEvent } from "react";
import { Link, useNavigate, useSearchParams } from "react-router";
import { Button } from "../core/ui";
import { RETURN_FROM_SIGN_IN, SESSION_ENDED, safeReturnPath, useAuthStore, type OAuthProvider } from "../core/auth/store";
import { useSingleFlight } from "../core/lib/single-flight";
import { toast } from "../core/toast/store";
import { AuthLayout, MicrosoftLogo } from "./AuthLayout";
import { authErrorMessage, type AuthError } from "./auth-errors";
import { holdWelcome } from "./gates";
import { getMfaStatus, hasMfaFactor, mfaPassed } from "./mfa";
import { ErrorBox, Field, OrDivider, Spinner, TextLink } from "./AuthForm";

export const MIN_PASSWORD_LENGTH = 12;
export const PASSWORD_TOO_SHORT = "Password must be at least 12 characters.";
export const PASSWORDS_DIFFER = "Passwords don't match.";

/** Google and Microsoft through the browser; one at a time. */
function ProviderButtons({ target, onStart, onFailure }: { target?: string; onStart(): void; onFailure(error: AuthError): void }) {
  const signInWithOAuth = useAuthStore((s) => s.signInWithOAuth);
  const [inFlight, setInFlight] = useState<OAuthProvider | null>(null);
  const { run } = useSingleFlight();

  const start = (provider: OAuthProvider) =>
    run(async () => {
      setInFlight(provider);
      onStart();
      const result = await signInWithOAuth(provider, target);
      setInFlight(null);
      // Success leaves the page alone: the browser (or the system browser) takes over.
      if (!result.ok) onFailure(authErrorMessage(result.error));
    });

  return (
    <div className="flex flex-col gap-2">
      <Button type="button" variant="outline" disabled={inFlight !== null} onClick={() => void start("google")}>
        {inFlight === "google" && <Spinner />}
        Continue with Google
      </Button>
      <Button type="button" variant="outline" disabled={inFlight !== null} onClick={() => void start("azure")}>
        {inFlight === "azure" ? <Spinner /> : <MicrosoftLogo className="size-4" />}
        Continue with Microsoft
      </Button>
    </div>
  );
}

function SignInInsteadLink() {
  return <TextLink to="/sign-in">Sign in instead →</TextLink>;
}

export function SignInPage() {
  const [params] = useSearchParams();
  const target = safeReturnPath(params.get("redirect"));
  const navigate = useNavigate();
  const signIn = useAuthStore((s) => s.signIn);
  const resendVerification = useAuthStore((s) => s.resendVerification);
  const sessionEnded = useAuthStore((s) => s.sessionEnded);
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [error, setError] = useState<AuthError | null>(null);
  const [resending, setResending] = useState(false);
  const { pending: submitting, run } = useSingleFlight();

  function submit(event: FormEvent) {
    event.preventDefault();
    return run(async () => {
      setError(null);
      const result = await signIn({ email, password });
      if (!result.ok) {
        setError(authErrorMessage(result.error));
        return;
      }
      // At once: the signed-in user makes the public pages' guard send them to
      // "/", which would drop the return and its mark.
      navigate(target, { state: RETURN_FROM_SIGN_IN });
      // With a second factor still to pass, the welcome waits for the challenge.
      const status = await getMfaStatus().catch(() => null);
      const challenged = status === null || (hasMfaFactor(status) && !mfaPassed(status));
      holdWelcome(challenged);
      if (!challenged) toast.success("Signed in", "Welcome back");
    });
  }

  async function resend() {
    setResending(true);
    const result = await resendVerification(email);
    setResending(false);
    if (result.ok) toast.success("Verification email sent", "Check your inbox.");
    else setError(authErrorMessage(result.error));
  }

  return (
    <AuthLayout
      title="Sign in to Pendro"
      description="Your calm AI companion for meetings and CRM."
      footer={
        <>
          New here? <TextLink to="/sign-up">Create an account</TextLink>
        </>
      }
    >
      {sessionEnded && (
        <ErrorBox tone="notice">
          <span>{SESSION_ENDED}</span>
        </ErrorBox>
      )}
      <ProviderButtons target={target} onStart={() => setError(null)} onFailure={setError} />
      <Button asChild variant="ghost">
        <Link to="/sso">Single sign-on (SSO)</Link>
      </Button>
      <OrDivider label="or email" />
      <form className="flex flex-col gap-4" onSubmit={(e) => void submit(e)}>
        <Field
          id="sign-in-email"
          label="Email"
          type="email"
          autoFocus
          autoComplete="email"
          placeholder="you@company.com"
          required
          value={email}
          onChange={(e) => {
            setEmail(e.target.value);
            setError(null);
          }}
        />
        <Field
          id="sign-in-password"
          label="Password"
          type="password"
          autoComplete="current-password"
          required
          aside={
            <TextLink to="/forgot-password" className="text-xs">
              Forgot password?
            </TextLink>
          }
          value={password}
          onChange={(e) => {
            setPassword(e.target.value);
            setError(null);
          }}
        />
        {error && (
          <ErrorBox>
            <span>{error.message}</span>
            {error.kind === "email_not_confirmed" && email !== "" && (
              <Button type="button" variant="outline" size="sm" className="self-start" disabled={resending} onClick={() => void resend()}>
                {resending ? "Sending…" : "Resend verification email"}
              </Button>
            )}
            {error.kind === "user_already_registered" && <SignInInsteadLink />}
          </ErrorBox>
        )}
        <Button type="submit" disabled={submitting}>
          {submitting ? (
            <>
              <Spinner />
              Signing in…
            </>
          ) : (
            "Sign in"
          )}
        </Button>
      </form>
    </AuthLayout>
  );
}

export function SignUpPage() {
  const navigate = useNavigate();
  const signUp = useAuthStore((s) => s.signUp);
  const [fullName, setFullName] = useState("");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [confirmation, setConfirmation] = useState("");
  const [error, setError] = useState<AuthError | null>(null);
  const [localError, setLocalError] = useState<string | null>(null);
  const { pending: submitting, run } = useSingleFlight();

  const clearErrors = () => {
    setError(null);
    setLocalError(null);
  };

  function submit(event: FormEvent) {
    event.preventDefault();
    return run(async () => {
      clearErrors();
      if (password.length < MIN_PASSWORD_LENGTH) return setLocalError(PASSWORD_TOO_SHORT);
      if (confirmation !== password) return setLocalError(PASSWORDS_DIFFER);
      const name = fullName.trim();
      const result = await signUp({ email, password, ...(name ? { fullName: name } : {}) });
      if (!result.ok) {
        setError(authErrorMessage(result.error));
        return;
      }
      navigate(result.needsEmailConfirmation ? `/verify-email?email=${encodeURIComponent(email)}` : "/onboarding");
    });
  }

  return (
    <AuthLayout
      title="Create your account"
      description="Private by default. Free tier available."
      footer={
        <>
          Already have an account? <TextLink to="/sign-in">Sign in</TextLink>
        </>
      }
    >
      <ProviderButtons onStart={clearErrors} onFailure={setError} />
      <OrDivider label="or email" />
      <form className="flex flex-col gap-4" onSubmit={(e) => void submit(e)}>
        <Field
          id="sign-up-name"
          label="Full name"
          autoComplete="name"
          placeholder="Ada Lovelace"
          required
          value={fullName}
          onChange={(e) => setFullName(e.target.value)}
        />
        <Field
          id="sign-up-email"
          label="Email"
          type="email"
          autoComplete="email"
          placeholder="you@company.com"
          required
          value={email}
          onChange={(e) => setEmail(e.target.value)}
        />
        <Field
          id="sign-up-password"
          label="Password"
          type="password"
          autoComplete="new-password"
          placeholder="At least 12 characters"
          minLength={MIN_PASSWORD_LENGTH}
          value={password}
          onChange={(e) => {
            setPassword(e.target.value);
            clearErrors();
          }}
        />
        <Field
          id="sign-up-confirmation"
          label="Confirm password"
          type="password"
          autoComplete="new-password"
          placeholder="Re-enter password"
          minLength={MIN_PASSWORD_LENGTH}
          value={confirmation}
          onChange={(e) => {
            setConfirmation(e.target.value);
            clearErrors();
          }}
          hint={confirmation !== "" && confirmation !== password && <p className="text-xs text-destructive">{PASSWORDS_DIFFER}</p>}
        />
        {localError && (
          <ErrorBox>
            <span>{localError}</span>
          </ErrorBox>
        )}
        {error && (
          <ErrorBox>
            <span>{error.message}</span>
            {error.kind === "user_already_registered" && <SignInInsteadLink />}
            {error.kind === "weak_password" && <span>Use a longer password — at least 12 characters with a mix of letters and numbers.</span>}
          </ErrorBox>
        )}
        <Button type="submit" disabled={submitting}>
          {submitting ? (
            <>
              <Spinner />
              Creating account…
            </>
          ) : (
            "Create account"
          )}
        </Button>
        <p className="text-center text-xs text-muted-foreground">By creating an account you agree to our Terms of Service and Acceptable Use Policy.</p>
      </form>
    </AuthLayout>
  );
}
