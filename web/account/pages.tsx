// The account area's pages, as the routes use them.
export { SignInPage, SignUpPage } from "./sign-in-pages";
export { ForgotPasswordPage, ResetPasswordPage } from "./password-pages";
export { VerifyEmailPage } from "./verify-email-page";
export { SsoPage } from "./sso-page";
export { MfaChallengePage, MfaSetupPage } from "./mfa-pages";
export { LegalAcceptancePage } from "./legal-page";
export { OnboardingPage } from "./onboarding-page";
export { InvitePage } from "./invite-page";
