// Seeded accounts: the development backend's demo user and the ready-made
// users of tests.
import type { Row } from "./http";
import { CURRENT_LEGAL_VERSIONS } from "./tables/legal";
import type { FakeBackend } from "./backend";
import type { AuthUser, BackendApi } from "./types";

/**
 * The development backend's demo account, printed by the CLI on start. Its id
 * is fixed, so a session saved by an earlier run still names a known user.
 */
export const DEMO_USER = { id: "00000000-0000-4000-8000-00000000de30", email: "demo@pendro.local", password: "pendro-demo" };

/**
 * Makes a user ready for the signed-in pages: an onboarded profile, an
 * authenticator factor passed at sign-in (aal2 at once, a shortcut of the
 * fake), and every legal document accepted.
 */
export function seedReadyUser(backend: BackendApi, user: AuthUser, profile: Row = {}): void {
  user.factors = [{ id: crypto.randomUUID(), factor_type: "totp", status: "verified", friendly_name: "Authenticator" }];
  user.signsInAtAal2 = true;
  backend.insertRows("profiles", [
    { id: user.id, email: user.email, onboarding_completed_at: new Date(backend.now()).toISOString(), account_type: "personal", ...profile },
  ]);
  backend.insertRows(
    "legal_acceptances",
    Object.entries(CURRENT_LEGAL_VERSIONS).map(([document_type, document_version]) => ({ user_id: user.id, document_type, document_version })),
  );
}

/**
 * The demo account as the development backend seeds it on every start:
 * ready, with some credit, and the account the browser sign-in stand-in
 * ("Continue with Google" or Microsoft) signs in as.
 */
export function seedDemoUser(backend: FakeBackend): AuthUser {
  const demo = backend.addUser(DEMO_USER.email, DEMO_USER.password, { full_name: "Demo User" }, DEMO_USER.id);
  seedReadyUser(backend, demo, { full_name: "Demo User", subscription_tier: "beta" });
  backend.insertRows("account_balances", [{ user_id: demo.id, balance_cents: 500, lifetime_topups_cents: 500 }]);
  backend.oauthAccount = DEMO_USER.email;
  return demo;
}
