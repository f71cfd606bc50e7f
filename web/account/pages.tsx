// The account area's pages, as the routes use them.
import { NotBuiltScreen } from "../core/frame/NotBuiltPage";

export { SignInPage, SignUpPage } from "./sign-in-pages";
export { ForgotPasswordPage, ResetPasswordPage } from "./password-pages";
export { VerifyEmailPage } from "./verify-email-page";
export { SsoPage } from "./sso-page";
export { MfaChallengePage, MfaSetupPage } from "./mfa-pages";
export { LegalAcceptancePage } from "./legal-page";
export { InvitePage } from "./invite-page";

// Not built yet; its route exists so the guards can send users to it.
export function OnboardingPage() {
  return <NotBuiltScreen name="Onboarding" />;
}
