// The route guards over user states, against the fake backend.
import { describe, expect, test } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { seedReadyUser } from "../../tools/fake-backend";
import { signIn, startBrowserBed, testHooks } from "../support/browser";

const bed = await startBrowserBed();
const { backend } = bed.backend;
const PASSWORD = "long enough";

function user(email: string) {
  return backend.addUser(email, PASSWORD);
}

const onboarded = { onboarding_completed_at: "2026-01-01T00:00:00Z" };

const notOnboarded = user("new@example.com");
backend.insertRows("profiles", [{ id: notOnboarded.id, email: notOnboarded.email }]);

const withFactor = user("factor@example.com");
withFactor.factors = [{ id: "f-1", factor_type: "totp", status: "verified" }];
backend.insertRows("profiles", [{ id: withFactor.id, ...onboarded }]);

const withPhone = user("phone@example.com");
backend.insertRows("profiles", [{ id: withPhone.id, ...onboarded }]);
backend.insertRows("mfa_phone_factors", [{ user_id: withPhone.id, phone: "+15550100" }]);

const noFactor = user("nofactor@example.com");
backend.insertRows("profiles", [{ id: noFactor.id, ...onboarded }]);

const oldLegal = user("oldlegal@example.com");
seedReadyUser(backend, oldLegal);
// The newest acceptance of the terms is of an older version: it hides the current one.
backend.insertRows("legal_acceptances", [
  { user_id: oldLegal.id, document_type: "terms_of_service", document_version: "v0.9", accepted_at: "2999-01-01T00:00:00Z" },
]);

const ready = user("ready@example.com");
seedReadyUser(backend, ready, { full_name: "Rita Ready" });

// One signed-in context per user for the table's rows, which only read where
// a user lands: a fresh page in it carries the session without a sign-in of
// its own. Tests that change what a session may do take a context of their own.
const signedIn = new Map<string | null, Promise<BrowserContext>>();

async function contextFor(email: string | null): Promise<BrowserContext> {
  const context = await bed.newContext();
  if (email) {
    const page = await bed.openBrowserPage(context, "/sign-in");
    await signIn(page, email, PASSWORD);
    await page.close();
  }
  return context;
}

async function openAs(email: string | null, path: string, own = false): Promise<Page> {
  let context: Promise<BrowserContext>;
  if (own) context = contextFor(email);
  else {
    if (!signedIn.has(email)) signedIn.set(email, contextFor(email));
    context = signedIn.get(email)!;
  }
  return bed.openBrowserPage(await context, path);
}

/** Closes a page, and its context when the test had one of its own. */
async function done(page: Page, own = false): Promise<void> {
  await (own ? page.context().close() : page.close());
}

/**
 * The page shown once the address is the expected one and nothing on it is
 * still loading: a page not built yet by its marker, a built page of the frame
 * that names itself (`data-page`) by that name, a built page outside the
 * frame by its heading, one inside the frame by its own heading below the
 * frame's, a companion window's page by its test id.
 * A guard may pass through other pages on the way (the profile arrives after the user).
 */
async function landing(page: Page, at: string): Promise<{ page: string | null; at: string }> {
  const shown = await page.waitForFunction((want) => {
    if (location.pathname + location.search !== want || document.querySelector("[role=status][aria-label=Loading]")) return null;
    const marker = document.querySelector("[data-not-built]");
    if (marker) return marker.getAttribute("data-not-built");
    const named = document.querySelector("[data-page]");
    if (named) return named.getAttribute("data-page");
    const companion = document.querySelector("[data-testid=floating-pill], [data-testid=meeting-banner], [data-testid=copilot-popout]");
    if (companion) return companion.getAttribute("data-testid");
    if (document.querySelector("[data-testid=page-title]")) return document.querySelector("main h1, main h2")?.textContent ?? null;
    return document.querySelector("h1")?.textContent ?? null;
  }, at);
  return { page: (await shown.jsonValue()) as string, at };
}

describe("the guards send each user to the first gate they miss", () => {
  test.each([
    ["signed out", null, "/meetings", { page: "Sign in to Pendro", at: "/sign-in" }],
    ["not onboarded", "new@example.com", "/settings", { page: "Welcome to Pendro", at: "/onboarding" }],
    ["not onboarded, a second-factor page", "new@example.com", "/mfa/setup", { page: "Welcome to Pendro", at: "/onboarding" }],
    ["an authenticator factor at aal1", "factor@example.com", "/", { page: "Verify it's you", at: "/mfa/challenge" }],
    ["a phone factor and no verified session", "phone@example.com", "/tasks", { page: "Verify it's you", at: "/mfa/challenge" }],
    ["no factor", "nofactor@example.com", "/", { page: "Set up two-step verification", at: "/mfa/setup" }],
    ["an old legal version", "oldlegal@example.com", "/", { page: "Please review and accept to continue", at: "/legal-acceptance" }],
    ["every gate passed", "ready@example.com", "/", { page: "Dashboard", at: "/" }],
    ["every gate passed, a meeting page", "ready@example.com", "/meeting/new", { page: "Couldn't open this meeting", at: "/meeting/new" }],
    ["every gate passed, brain", "ready@example.com", "/brain", { page: "Insights", at: "/insights" }],
    ["every gate passed, people", "ready@example.com", "/people", { page: "Relationships", at: "/relationships" }],
    ["every gate passed, accounts", "ready@example.com", "/accounts", { page: "Relationships", at: "/relationships?tab=accounts" }],
  ])("%s: %s opening %s", async (_state, email, path, expected) => {
    const page = await openAs(email, path);
    expect(await landing(page, expected.at)).toEqual(expected);
    await done(page);
  });

  test.each(["/sign-in", "/sign-up", "/forgot-password", "/sso"])("a signed-in user opening %s goes to /", async (path) => {
    const page = await openAs("ready@example.com", path);
    expect(await landing(page, "/")).toEqual({ page: "Dashboard", at: "/" });
    await done(page);
  });

  test.each([
    ["/verify-email", null, "Verify your email"],
    ["/reset-password", null, "Link invalid"],
    ["/invite", null, "Invalid invite link"],
    ["/invite/tok-1", "new@example.com", "Couldn't accept the invite"],
    ["/floating-pill", null, "floating-pill"],
    ["/meeting-banner", "new@example.com", "meeting-banner"],
    ["/copilot-popout", "factor@example.com", "copilot-popout"],
  ])("%s renders for anyone (as %s)", async (path, email, name) => {
    const page = await openAs(email, path);
    expect(await landing(page, path)).toEqual({ page: name, at: path });
    await done(page);
  });

  test("unreadable legal acceptances send the user to the acceptance page", async () => {
    backend.injectFault({ path: "/rest/v1/legal_acceptances", status: 500, body: { message: "down" } });
    try {
      const page = await openAs("ready@example.com", "/", true);
      expect(await landing(page, "/legal-acceptance")).toEqual({ page: "Please review and accept to continue", at: "/legal-acceptance" });
      await done(page, true);
    } finally {
      backend.clearFaults();
    }
  });

  test("a session verified by SMS passes the second-factor gate", async () => {
    const page = await openAs("phone@example.com", "/", true);
    expect(await landing(page, "/mfa/challenge")).toEqual({ page: "Verify it's you", at: "/mfa/challenge" });
    const sessionId = await page.evaluate(async () => {
      const { data } = await window.__PENDRO_TEST__!.supabase.auth.getSession();
      return JSON.parse(atob(data.session!.access_token.split(".")[1]!.replace(/-/g, "+").replace(/_/g, "/"))).session_id as string;
    });
    backend.insertRows("mfa_verified_sessions", [{ user_id: withPhone.id, session_id: sessionId }]);
    backend.insertRows("legal_acceptances", [
      ...["terms_of_service", "privacy_policy", "acceptable_use_policy", "recording_consent_notice", "beta_acknowledgement"].map((t) => ({
        user_id: withPhone.id,
        document_type: t,
        document_version: "v1.0",
      })),
    ]);
    await page.goto(bed.origin + "/");
    expect(await landing(page, "/")).toEqual({ page: "Dashboard", at: "/" });
    await done(page, true);
  });

  test("an address that matches no route renders no page", async () => {
    const page = await openAs(null, "/no/such/page");
    await testHooks(page);
    expect(await page.locator("[data-not-built], [data-page], h1").count()).toBe(0);
    expect(await page.evaluate(() => location.pathname)).toBe("/no/such/page");
    await done(page);
  });
});
