// The required second factor in Chromium against the fake backend: set-up
// and challenge by authenticator app and by text message, and the refusals
// that keep a password alone from getting past it.
import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { CURRENT_LEGAL_VERSIONS, ageTexts, totpCode, type AuthUser } from "../../tools/fake-backend";
import { startBrowserBed, testHooks } from "../support/browser";
import { markMainTourSeen } from "../support/tours";

const bed = await startBrowserBed();
const { backend } = bed.backend;
const PASSWORD = "a long password";

/** Onboarded, every document accepted, no second factor yet. */
function onboardedUser(email: string): AuthUser {
  const user = backend.addUser(email, PASSWORD);
  backend.insertRows("profiles", [{ id: user.id, email, onboarding_completed_at: "2026-01-01T00:00:00Z", account_type: "personal" }]);
  backend.insertRows(
    "legal_acceptances",
    Object.entries(CURRENT_LEGAL_VERSIONS).map(([document_type, document_version]) => ({ user_id: user.id, document_type, document_version })),
  );
  return user;
}

const heading = (page: Page, name: string) => page.getByRole("heading", { level: 1, name, exact: true }).waitFor();
const onFrame = (page: Page) => page.waitForFunction(() => location.pathname === "/" && document.querySelector("[data-page=Dashboard]") !== null);
const other = (code: string) => (code === "000000" ? "111111" : "000000");

async function openSignIn(user: AuthUser): Promise<Page> {
  const context = await bed.newContext();
  await markMainTourSeen(context, [user.id]);
  return bed.openBrowserPage(context, "/sign-in");
}

async function signInWithForm(page: Page, email: string) {
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
}

async function signOut(page: Page) {
  await page.evaluate(() => window.__PENDRO_TEST__!.auth.getState().signOut());
  await page.waitForFunction(() => location.pathname === "/sign-in");
}

async function enterCode(page: Page, code: string, button: string) {
  await page.getByLabel("Verification code").fill(code);
  await page.getByRole("button", { name: button, exact: true }).click();
}

/** Reads the key off the set-up page and checks that the whole QR image loaded. */
async function shownTotpKey(page: Page): Promise<string> {
  const image = page.getByRole("img", { name: "Authenticator QR code" });
  await image.waitFor();
  await page.waitForFunction(() => {
    const img = document.querySelector<HTMLImageElement>("img[alt='Authenticator QR code']");
    return img !== null && img.complete && img.naturalWidth > 0;
  });
  return (await page.getByTestId("totp-secret").textContent())!;
}

describe("the authenticator app", () => {
  test("a new user sets it up and reaches the app; signing in again asks for a code from it", async () => {
    const tom = onboardedUser("tom@example.com");
    const page = await openSignIn(tom);
    await signInWithForm(page, "tom@example.com");
    await heading(page, "Set up two-step verification");
    const secret = await shownTotpKey(page);

    await enterCode(page, other(await totpCode(secret, Date.now())), "Verify & turn on");
    await page.getByText("Verification failed").waitFor();
    await enterCode(page, await totpCode(secret, Date.now()), "Verify & turn on");
    await onFrame(page);
    expect(tom.factors.map((f) => [f.factor_type, f.status])).toEqual([["totp", "verified"]]);

    await signOut(page);
    await signInWithForm(page, "tom@example.com");
    await heading(page, "Verify it's you");
    await page.getByText("Enter the 6-digit code from your authenticator app.").waitFor();
    await enterCode(page, other(await totpCode(secret, Date.now())), "Verify");
    await page.getByText("That code didn't work").waitFor();
    await enterCode(page, await totpCode(secret, Date.now()), "Verify");
    await onFrame(page);
  });
});

describe("text messages", () => {
  test("set-up and challenge work with the code from the outbox; the challenge texts by itself", async () => {
    const sue = onboardedUser("sue@example.com");
    const texts = () => backend.texts.filter((t) => t.userId === sue.id);
    const page = await openSignIn(sue);
    await signInWithForm(page, "sue@example.com");
    await heading(page, "Set up two-step verification");
    await page.getByRole("button", { name: "Text message" }).click();
    await page.getByLabel("Mobile number").fill("(555) 010-2030");
    await page.getByRole("button", { name: "Send code" }).click();
    await page.getByText("We texted a code to +15550102030.").waitFor();
    expect(texts().map((t) => t.phone)).toEqual(["+15550102030"]);

    await enterCode(page, other(texts()[0]!.code), "Verify & turn on");
    await page.getByText("Verification failed").waitFor();
    await enterCode(page, texts()[0]!.code, "Verify & turn on");
    await onFrame(page);

    await signOut(page);
    // The backend texts a user at most once a minute.
    ageTexts(backend, 61_000);
    await signInWithForm(page, "sue@example.com");
    await heading(page, "Verify it's you");
    await page.getByText("Enter the 6-digit code we texted to •••2030.").waitFor();
    await expect.poll(() => texts().length).toBe(2);
    await enterCode(page, texts()[1]!.code, "Verify");
    await onFrame(page);
    expect(texts()).toHaveLength(2);
  });
});

describe("a password alone doesn't get past the second factor", () => {
  test("a text-message user's password-only session can't finish an app enrolment nor reach the frame; once passed by text, an app may be added", async () => {
    const val = onboardedUser("val@example.com");
    backend.insertRows("mfa_phone_factors", [{ user_id: val.id, phone: "+15550107070" }]);
    const page = await openSignIn(val);
    await signInWithForm(page, "val@example.com");
    await heading(page, "Verify it's you");

    await page.goto(bed.origin + "/mfa/setup");
    await page.waitForFunction(() => location.pathname === "/mfa/challenge");
    await heading(page, "Verify it's you");
    await testHooks(page);
    // The auth server counts only its own factors, so the enrolment starts; the verification hook refuses to finish it.
    const enrolled = await page.evaluate(async () => {
      const { data, error } = await window.__PENDRO_TEST__!.supabase.auth.mfa.enroll({ factorType: "totp", friendlyName: "Sneaky" });
      return { id: data?.id ?? "", secret: data?.totp.secret ?? "", error: error?.message ?? null };
    });
    expect(enrolled.error).toBeNull();
    const code = await totpCode(enrolled.secret, Date.now());
    const refused = await page.evaluate(
      async ([id, c]) => {
        const supabase = window.__PENDRO_TEST__!.supabase;
        const { data } = await supabase.auth.getSession();
        const claims = JSON.parse(atob(data.session!.access_token.split(".")[1]!.replace(/-/g, "+").replace(/_/g, "/"))) as { sub: string; session_id: string };
        const verify = await supabase.auth.mfa.challengeAndVerify({ factorId: id!, code: c! });
        const removed = await supabase.from("mfa_phone_factors").delete().eq("user_id", claims.sub).select("user_id");
        const listed = await supabase.from("mfa_verified_sessions").insert({ user_id: claims.sub, session_id: claims.session_id });
        return { verify: verify.error?.message, removed: removed.data, listed: listed.error?.code };
      },
      [enrolled.id, code],
    );
    expect(refused).toEqual({ verify: "Pass the text-message check before adding another method.", removed: [], listed: "42501" });
    expect(backend.rows("mfa_phone_factors").filter((r) => r.user_id === val.id)).toHaveLength(1);
    expect(val.factors.map((f) => f.status)).toEqual(["unverified"]);
    expect(backend.rows("mfa_verified_sessions").filter((r) => r.user_id === val.id)).toEqual([]);
    await page.goto(bed.origin + "/");
    await page.waitForFunction(() => location.pathname === "/mfa/challenge");

    // Passed by text, the same session may add an authenticator app.
    await expect.poll(() => backend.texts.filter((t) => t.userId === val.id && !t.used).length).toBeGreaterThan(0);
    await enterCode(page, backend.texts.filter((t) => t.userId === val.id && !t.used).at(-1)!.code, "Verify");
    await onFrame(page);
    await page.goto(bed.origin + "/mfa/setup");
    await heading(page, "Set up two-step verification");
    const secret = await shownTotpKey(page);
    await enterCode(page, await totpCode(secret, Date.now()), "Verify & turn on");
    await onFrame(page);
    expect(val.factors.map((f) => f.status)).toEqual(["verified"]);
  });
});

describe("before the second factor is passed", () => {
  // What a session may use before it passes: the factor's own tables and functions, its profile row, crash reports.
  const beforeFactor = new Set([
    "/rest/v1/profiles",
    "/rest/v1/mfa_phone_factors",
    "/rest/v1/mfa_verified_sessions",
    "/functions/v1/send-sms-otp",
    "/functions/v1/verify-sms-otp",
    "/functions/v1/report-crash",
  ]);
  const dataRequests = (from: number) =>
    backend.requests
      .slice(from)
      .filter((r) => /^\/(rest|functions)\/v1\//.test(r.path) && !beforeFactor.has(r.path))
      .map((r) => r.path);

  test("a factor user's password step asks for no data and shows no welcome until the code is verified", async () => {
    const wes = onboardedUser("wes@example.com");
    backend.insertRows("mfa_phone_factors", [{ user_id: wes.id, phone: "+15550108080" }]);
    const page = await openSignIn(wes);
    const from = backend.requests.length;
    await signInWithForm(page, "wes@example.com");
    await heading(page, "Verify it's you");
    await expect.poll(() => backend.texts.filter((t) => t.userId === wes.id && !t.used).length).toBeGreaterThan(0);
    expect(dataRequests(from)).toEqual([]);
    expect(await page.getByText("Welcome back").count()).toBe(0);

    await enterCode(page, backend.texts.filter((t) => t.userId === wes.id && !t.used).at(-1)!.code, "Verify");
    await onFrame(page);
    await page.getByText("Welcome back").waitFor();
    // Passed, the stores load.
    await expect.poll(() => dataRequests(from)).toEqual(expect.arrayContaining(["/rest/v1/tasks", "/rest/v1/notifications"]));

    // Signed out and in again with the password alone: the gate forgot the earlier pass.
    await signOut(page);
    const again = backend.requests.length;
    await signInWithForm(page, "wes@example.com");
    await heading(page, "Verify it's you");
    // Shown after the sign-in's own reads: loads let through would have been asked for by now.
    await page.getByText("Enter the 6-digit code we texted to •••8080.").waitFor();
    expect(dataRequests(again)).toEqual([]);
    await page.context().close();
  });
});

describe("an invitation", () => {
  test("a text-message user's Sign in to accept asks for the code first, then joins with no click", async () => {
    const owner = onboardedUser("olga@example.com");
    const [team] = backend.insertRows("workspaces", [{ name: "Initech", owner_id: owner.id }]);
    backend.insertRows("workspace_members", [{ workspace_id: team!.id, user_id: owner.id, role: "owner" }]);
    const zoe = onboardedUser("zoe@example.com");
    backend.insertRows("mfa_phone_factors", [{ user_id: zoe.id, phone: "+15550109090" }]);
    backend.insertRows("workspace_invites", [{ workspace_id: team!.id, email: zoe.email, role: "member", token: "tok-zoe" }]);
    const accepts = () => backend.requestsTo("/functions/v1/workspace-invite-accept").length;

    const context = await bed.newContext();
    await markMainTourSeen(context, [zoe.id]);
    const page = await bed.openBrowserPage(context, "/invite/tok-zoe");
    await heading(page, "You're invited to a workspace");
    await page.getByRole("link", { name: "Sign in to accept" }).click();
    await signInWithForm(page, zoe.email);
    await heading(page, "Verify it's you");
    const code = () => backend.texts.filter((t) => t.userId === zoe.id && !t.used).at(-1)?.code;
    await expect.poll(code).toBeDefined();
    expect(accepts()).toBe(0);

    await enterCode(page, code()!, "Verify");
    await page.waitForFunction(() => location.pathname === "/invite/tok-zoe");
    await heading(page, "You're in");
    await page.getByText("You've joined Initech as a member.").waitFor();
    expect(accepts()).toBe(1);
    expect(backend.rows("workspace_members").filter((m) => m.user_id === zoe.id && m.workspace_id === team!.id)).toHaveLength(1);
    await page.context().close();
  });
});

describe("a forgotten password", () => {
  test("an authenticator user resets it from the mail's link: the app's code first, then the new password, then a fresh sign-in", async () => {
    const ray = onboardedUser("ray@example.com");
    const page = await openSignIn(ray);
    await signInWithForm(page, "ray@example.com");
    await heading(page, "Set up two-step verification");
    const secret = await shownTotpKey(page);
    await enterCode(page, await totpCode(secret, Date.now()), "Verify & turn on");
    await onFrame(page);
    await signOut(page);

    await page.getByRole("link", { name: "Forgot password?" }).click();
    await page.getByLabel("Email").fill("ray@example.com");
    await page.getByRole("button", { name: "Send reset link" }).click();
    await heading(page, "Check your email");
    const link = backend.mails.filter((m) => m.kind === "recovery" && m.email === "ray@example.com").at(-1)!.link!;
    await page.goto(link);
    await heading(page, "Verify it's you");
    await enterCode(page, other(await totpCode(secret, Date.now())), "Verify");
    await page.getByRole("alert").getByText("Invalid TOTP code entered").waitFor();
    await enterCode(page, await totpCode(secret, Date.now()), "Verify");
    await heading(page, "Set a new password");
    await page.getByLabel("New password", { exact: true }).fill("a fresh long password");
    await page.getByLabel("Confirm new password").fill("a fresh long password");
    await page.getByRole("button", { name: "Update password" }).click();
    await page.waitForFunction(() => location.pathname === "/sign-in");
    expect(ray.password).toBe("a fresh long password");

    await page.getByLabel("Email").fill("ray@example.com");
    await page.getByLabel("Password", { exact: true }).fill("a fresh long password");
    await page.getByRole("button", { name: "Sign in", exact: true }).click();
    await heading(page, "Verify it's you");
  });
});
