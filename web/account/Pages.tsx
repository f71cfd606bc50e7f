// The account area's pages, as the routes use them. Signing in is what a
// signed-out start shows at once; every other page is its own chunk.
import { lazyPage } from "../core/ui/lazy-page";

export { SignInPage, SignUpPage } from "./SignInPages";
export const ForgotPasswordPage = lazyPage(() => import("./PasswordPages").then((m) => m.ForgotPasswordPage));
export const ResetPasswordPage = lazyPage(() => import("./PasswordPages").then((m) => m.ResetPasswordPage));
export const VerifyEmailPage = lazyPage(() => import("./VerifyEmailPage").then((m) => m.VerifyEmailPage));
export const SsoPage = lazyPage(() => import("./SsoPage").then((m) => m.SsoPage));
export const MfaChallengePage = lazyPage(() => import("./MfaPages").then((m) => m.MfaChallengePage));
export const MfaSetupPage = lazyPage(() => import("./MfaPages").then((m) => m.MfaSetupPage));
export const LegalAcceptancePage = lazyPage(() => import("./LegalPage").then((m) => m.LegalAcceptancePage));
export const OnboardingPage = lazyPage(() => import("./OnboardingPage").then((m) => m.OnboardingPage));
export const InvitePage = lazyPage(() => import("./InvitePage").then((m) => m.InvitePage));
