export type AuthErrorKind =
  | "invalid_credentials"
  | "email_not_confirmed"
  | "rate_limited"
  | "user_already_registered"
  | "weak_password"
  | "invalid_email"
  | "signup_disabled"
  | "network"
  | "unknown";

export interface AuthError {
  kind: AuthErrorKind;
  message: string;
}

// Order matters: the first row with a matching fragment decides.
const RULES: { fragments: string[]; kind: AuthErrorKind; message: string }[] = [
  { fragments: ["invalid login credentials", "invalid_grant"], kind: "invalid_credentials", message: "The email or password you entered is incorrect." },
  {
    fragments: ["email not confirmed", "email_not_confirmed"],
    kind: "email_not_confirmed",
    message: "Verify your email before signing in. Check your inbox for the link we sent.",
  },
  { fragments: ["rate limit", "over_email_send_rate_limit"], kind: "rate_limited", message: "Too many attempts. Wait a few minutes and try again." },
  {
    fragments: ["user already registered", "already been registered", "email address is already in use"],
    kind: "user_already_registered",
    message: "An account with this email already exists. Try signing in instead.",
  },
  { fragments: ["password should be at least", "password is too short"], kind: "weak_password", message: "Password must be at least 12 characters." },
  { fragments: ["invalid email", "email address is invalid"], kind: "invalid_email", message: "That email address doesn't look right." },
  { fragments: ["signups not allowed", "signup is disabled"], kind: "signup_disabled", message: "New signups are temporarily disabled. Try again later." },
  { fragments: ["failed to fetch", "network", "timeout"], kind: "network", message: "Couldn't reach Pendro. Check your internet connection." },
];

const MAX_SHOWN = 200;

/** What an authentication error text means for the user: its kind, and the sentence to show. */
export function authErrorMessage(text: string | null | undefined): AuthError {
  if (!text) return { kind: "unknown", message: "Something went wrong. Try again." };
  const lower = text.toLowerCase();
  const rule = RULES.find((r) => r.fragments.some((f) => lower.includes(f)));
  if (rule) return { kind: rule.kind, message: rule.message };
  return { kind: "unknown", message: text.length > MAX_SHOWN ? `${text.slice(0, MAX_SHOWN)}…` : text };
}
