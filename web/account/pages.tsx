// The account area's pages, as the routes use them. Signing in is what a
// signed-out start shows at once; every other page is its own chunk.
import { lazyPage } from "../core/ui/lazy-page";

export { SignInPage, SignUpPage } from "./sign-in-pages";
export const ForgotPasswordPage = lazyPage(() => import("./password-pages").then((m) => m.ForgotPasswordPage));
export const ResetPasswordPage = lazyPage(() => import("./password-pages").then((m) => m.ResetPasswordPage));
export const VerifyEmailPage = lazyPage(() => import("./verify-email-page").then((m) => m.VerifyEmailPage));
export const SsoPage = lazyPage(() => import("./sso-page").then((m) => m.SsoPage));
export const MfaChallengePage = lazyPage(() => import("./mfa-pages").then((m) => m.MfaChallengePage));
export const MfaSetupPage = lazyPage(() => import("./mfa-pages").then((m) => m.MfaSetupPage));
export const LegalAcceptancePage = lazyPage(() => import("./legal-page").then((m) => m.LegalAcceptancePage));
export const OnboardingPage = lazyPage(() => import("./onboarding-page").then((m) => m.OnboardingPage));
export const InvitePage = lazyPage(() => import("./invite-page").then((m) => m.InvitePage));
