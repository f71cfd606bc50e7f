// The account pages are not built yet; their routes exist so the guards can send users to them.
import { NotBuiltScreen } from "../core/frame/NotBuiltPage";

export function SignUpPage() {
  return <NotBuiltScreen name="Sign up" />;
}

export function ForgotPasswordPage() {
  return <NotBuiltScreen name="Forgot password" />;
}

export function SsoPage() {
  return <NotBuiltScreen name="Single sign-on" />;
}

export function VerifyEmailPage() {
  return <NotBuiltScreen name="Verify your e-mail" />;
}

export function ResetPasswordPage() {
  return <NotBuiltScreen name="Reset password" />;
}

export function InvitePage() {
  return <NotBuiltScreen name="Invitation" />;
}

export function OnboardingPage() {
  return <NotBuiltScreen name="Onboarding" />;
}

export function LegalAcceptancePage() {
  return <NotBuiltScreen name="Legal documents" />;
}

export function MfaSetupPage() {
  return <NotBuiltScreen name="Set up two-factor authentication" />;
}

export function MfaChallengePage() {
  return <NotBuiltScreen name="Two-factor verification" />;
}
/** The first page a signed-out user sees; the sign-in form itself is not built yet. */
export function SignInPage() {
  return (
    <NotBuiltScreen name="Sign in">
      <p className="text-lg text-muted-foreground">Pendro — AI meeting companion</p>
    </NotBuiltScreen>
  );
}
