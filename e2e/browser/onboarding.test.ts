// Onboarding, the legal acceptance page and invitations in Chromium against
// the fake backend, in a plain browser and inside the fake shell.
import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { CURRENT_LEGAL_VERSIONS, seedReadyUser, totpCode } from "../../tools/fake-backend";
import { signIn, startBrowserBed, waitForFrame } from "../support/browser";
import { FakeShell } from "../support/fake-shell";

const bed = await startBrowserBed();
const { backend } = bed.backend;
const PASSWORD = "a long password";

const CONSENT_LABELS = [
  "I agree to the Terms of Service",
  "I agree to the Privacy Policy",
  "I agree to the Acceptable Use Policy",
  "I understand obtaining consent from everyone on a call is my responsibility",
  "I understand Pendro is in beta — expect bugs, data loss, no warranty, not for anything that matters",
];

const heading = (page: Page, name: string) => page.getByRole("heading", { level: 1, name, exact: true }).waitFor();
const at = (page: Page, path: string) => page.waitForFunction((want) => location.pathname + location.search === want, path);
const button = (page: Page, name: string) => page.getByRole("button", { name, exact: true });
const completions = (userId: string) =>
  backend
    .requestsTo("/rest/v1/profiles")
    .filter((r) => r.method === "PATCH" && r.query.get("id") === `eq.${userId}` && "onboarding_completed_at" in (JSON.parse(r.body) as object));

/** A new account with its profile, not onboarded; `factor` gives it a second factor passed at sign-in. */
function newUser(email: string, factor: boolean) {
  const user = backend.addUser(email, PASSWORD);
  if (factor) {
    user.factors = [{ id: crypto.randomUUID(), factor_type: "totp", status: "verified" }];
    user.signsInAtAal2 = true;
  }
  backend.insertRows("profiles", [{ id: user.id, email }]);
  return user;
}

async function signedInAt(page: Page, email: string, step: string) {
  await signIn(page, email, PASSWORD);
  await at(page, "/onboarding");
  await heading(page, step);
}

/** Checks every box; the last stays unchecked until the button was seen disabled with four of five. */
async function acceptAll(page: Page) {
  for (const label of CONSENT_LABELS.slice(0, 4)) await page.getByRole("checkbox", { name: label }).check();
  expect(await button(page, "Agree and continue").isDisabled()).toBe(true);
  await page.getByRole("checkbox", { name: CONSENT_LABELS[4] }).check();
  await button(page, "Agree and continue").click();
}

/** From the welcome screen to the permissions step. */
async function walkToPermissions(page: Page) {
  await button(page, "Let's go").click();
  await heading(page, "How will you use Pendro?");
  await button(page, "Continue").click();
  await heading(page, "Your agreements");
  await acceptAll(page);
  await heading(page, "Choose your privacy level");
  await button(page, "Continue").click();
  await heading(page, "Grant system permissions");
}

function acceptanceRows(userId: string) {
  return backend.rows("legal_acceptances").filter((r) => r.user_id === userId);
}

describe("onboarding", () => {
  test("a new user without a factor walks the built steps, sets up the factor and reaches the sample recording's page", async () => {
    const user = newUser("walker@example.com", false);
    const page = await bed.openBrowserPage(await bed.newContext(), "/sign-in");
    await signedInAt(page, user.email, "Welcome to Pendro");
    await walkToPermissions(page);
    // A plain browser: each Grant marks its row.
    await button(page, "Grant").first().click();
    await button(page, "Grant").first().click();
    expect(await button(page, "Continue").isDisabled()).toBe(false);
    await button(page, "Continue").click();
    await heading(page, "Tell Pendro a little about you");
    await page.getByLabel("What do you do?").fill("Product manager");
    await button(page, "Save and continue").click();
    await heading(page, "Connect your tools");
    // A plain browser can't run the loopback sign-in, and says so.
    await page.locator("[data-card=google]").getByRole("button", { name: "Connect" }).click();
    await page.getByText("Connecting accounts requires the desktop app — not available in the browser preview.").waitFor();
    await button(page, "Continue").click();
    await heading(page, "Pick a plan");
    await button(page, "Continue").click();
    await heading(page, "Try your first recording");
    await page.getByRole("button", { name: "Start a recording" }).click();

    // As for every new user, the guard asks for a factor first, then goes on to the meeting.
    await heading(page, "Set up two-step verification");
    const sample = backend.rows("meetings").find((m) => m.title === "Sample recording");
    expect(sample).toBeDefined();
    const secret = (await page.getByTestId("totp-secret").textContent())!;
    await page.getByLabel("Verification code").fill(await totpCode(secret, Date.now()));
    await button(page, "Verify & turn on").click();
    // The guards let the new meeting's page through: the factor just set up, then the acceptances written earlier.
    await page.waitForFunction((id) => location.pathname === `/meeting/${id}` && !document.querySelector("[role=status][aria-label=Loading]"), sample!.id);

    const rows = acceptanceRows(user.id);
    expect(rows.map((r) => [r.document_type, r.document_version, r.context])).toEqual(
      Object.entries(CURRENT_LEGAL_VERSIONS).map(([t, v]) => [t, v, "onboarding"]),
    );
    const agent = rows[0]!.user_agent as string;
    expect(agent.length > 0 && agent.length <= 400 && rows.every((r) => r.user_agent === agent)).toBe(true);
    expect(backend.rows("consent_attestations").filter((r) => r.user_id === user.id)).toHaveLength(1);
    const profile = backend.rows("profiles").find((r) => r.id === user.id)!;
    expect(profile).toMatchObject({ account_type: "personal", privacy_mode: false, business_context: "What do you do?\nProduct manager" });
    expect(typeof profile.onboarding_completed_at).toBe("string");
    expect(completions(user.id)).toHaveLength(1);
    await page.context().close();
  });

  test("an account signed up here walks to the end and goes on to set up its second factor", async () => {
    const page = await bed.openBrowserPage(await bed.newContext(), "/sign-up");
    await page.getByLabel("Full name").fill("Nora New");
    await page.getByLabel("Email").fill("nora@example.com");
    await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
    await page.getByLabel("Confirm password").fill(PASSWORD);
    await button(page, "Create account").click();
    await at(page, "/onboarding");
    await heading(page, "Welcome to Pendro");
    await walkToPermissions(page);
    await button(page, "Skip for now").click();
    await heading(page, "Tell Pendro a little about you");
    await button(page, "Skip for now").click();
    await heading(page, "Connect your tools");
    await button(page, "Continue").click();
    await heading(page, "Pick a plan");
    await button(page, "Continue").click();
    await heading(page, "Try your first recording");
    await button(page, "Finish setup").click();
    await heading(page, "You're set up");
    await button(page, "Enter Pendro").click();
    await at(page, "/mfa/setup");
    await heading(page, "Set up two-step verification");

    const userId = await page.evaluate(() => window.__PENDRO_TEST__!.auth.getState().user!.id);
    expect(acceptanceRows(userId)).toHaveLength(5);
    expect(completions(userId)).toHaveLength(1);
    await page.context().close();
  });
});

describe("the permissions step in the shell", () => {
  test("a denied probe shows the platform's text and the settings button; Continue waits for microphone and system audio", async () => {
    let probe = "denied";
    const fake = new FakeShell()
      .answer("plugin:deep-link|get_current", [])
      .answer("current_session_meeting_id", null)
      .answer("get_control_server_info", { port: 1, token: "t" })
      .answer("plugin:app|version", "0.3.36")
      .answer("plugin:os|platform", "linux")
      .answer("plugin:notification|is_permission_granted", false)
      .answer("plugin:notification|request_permission", "granted")
      .answer("probe_mic", () => probe)
      .fail("plugin:shell|open", "Opening this address is not allowed");
    const user = newUser("shell-perms@example.com", false);
    const page = await fake.openWindow(await bed.newContext(), "main", bed.origin + "/sign-in");
    await signedInAt(page, user.email, "Welcome to Pendro");
    await walkToPermissions(page);

    const row = (id: string) => page.locator(`[data-permission=${id}]`);
    await row("system").getByText("Captures the speakers' output").waitFor();
    await row("mic").getByRole("button", { name: "Grant", exact: true }).click();
    await row("mic")
      .getByText("Microphone access denied. Open System Settings → Privacy & Security → Microphone, enable Pendro, then click Grant again.")
      .waitFor();
    await button(page, "Open Microphone settings").click();
    await expect.poll(() => fake.calls.filter((c) => c.cmd === "plugin:shell|open").length).toBe(1);
    expect(await button(page, "Continue").isDisabled()).toBe(true);

    await row("notifications").getByRole("button", { name: "Grant", exact: true }).click();
    await row("notifications").getByText("Granted").waitFor();
    expect(await button(page, "Continue").isDisabled()).toBe(true);

    probe = "authorized";
    await row("mic").getByRole("button", { name: "Grant", exact: true }).click();
    await row("mic").getByText("Granted").waitFor();
    expect(await button(page, "Open Microphone settings").count()).toBe(0);
    expect(await button(page, "Continue").isDisabled()).toBe(true);
    await row("system").getByRole("button", { name: "Grant", exact: true }).click();
    await row("system").getByText("Granted").waitFor();
    expect(await button(page, "Continue").isDisabled()).toBe(false);
    expect(fake.calls.filter((c) => c.cmd === "probe_mic")).toHaveLength(2);

    // Skip goes on whatever is granted.
    await button(page, "Skip for now").click();
    await heading(page, "Tell Pendro a little about you");
    await page.context().close();
  });
});

describe("the legal acceptance page", () => {
  test("older versions send the user to it; four of five boxes keep it shut; accepting again passes the gate", async () => {
    const user = backend.addUser("reaccept@example.com", PASSWORD);
    seedReadyUser(backend, user);
    // What a raised version does: every newest acceptance is of a label the table no longer holds.
    for (const row of acceptanceRows(user.id)) row.document_version = "v0.9";
    const page = await bed.openBrowserPage(await bed.newContext(), "/sign-in");
    await signIn(page, user.email, PASSWORD);
    await at(page, "/legal-acceptance");
    await heading(page, "Please review and accept to continue");

    await page.locator("[data-document=terms_of_service]").getByRole("button", { name: "Read" }).click();
    await page.locator("[data-document=privacy_policy]").getByRole("button", { name: "Read" }).click();
    expect(await page.locator("pre").evaluateAll((texts) => texts.map((t) => t.getAttribute("aria-label")))).toEqual(["Privacy Policy"]);

    const before = acceptanceRows(user.id).length;
    await acceptAll(page);
    await waitForFrame(page);
    const added = acceptanceRows(user.id).slice(before);
    expect(added.map((r) => [r.document_type, r.document_version, r.context])).toEqual(
      Object.entries(CURRENT_LEGAL_VERSIONS).map(([t, v]) => [t, v, "reaccept"]),
    );
    await page.context().close();
  });
});

describe("invitations", () => {
  const owner = backend.addUser("owner@example.com", PASSWORD);
  seedReadyUser(backend, owner);
  const [globex] = backend.insertRows("workspaces", [{ name: "Globex", owner_id: owner.id }]);
  backend.insertRows("workspace_members", [{ workspace_id: globex!.id, user_id: owner.id, role: "owner" }]);
  const invite = (email: string, token: string) => backend.insertRows("workspace_invites", [{ workspace_id: globex!.id, email, role: "member", token }]);
  const accepts = () => backend.requestsTo("/functions/v1/workspace-invite-accept").length;
  const sentence = (page: Page) => page.getByText(/^You('ve joined|'re already a member of) /).textContent();

  test("opened signed out, it goes to sign-in and back, and is accepted once with no click; again it is already a member", async () => {
    const ivy = backend.addUser("ivy@example.com", PASSWORD);
    invite(ivy.email, "tok-ivy");
    const page = await bed.openBrowserPage(await bed.newContext(), "/invite/tok-ivy");
    await heading(page, "You're invited to a workspace");
    await page.getByRole("link", { name: "Sign in to accept" }).click();
    await at(page, `/sign-in?redirect=${encodeURIComponent("/invite/tok-ivy")}`);
    const before = accepts();
    await page.getByLabel("Email").fill(ivy.email);
    await page.getByLabel("Password").fill(PASSWORD);
    await button(page, "Sign in").click();
    await at(page, "/invite/tok-ivy");
    await heading(page, "You're in");
    expect(await sentence(page)).toBe("You've joined Globex as a member.");
    expect(accepts() - before).toBe(1);
    expect(
      backend
        .rows("workspace_members")
        .filter((m) => m.user_id === ivy.id)
        .map((m) => m.role),
    ).toEqual(["member"]);

    await page.reload();
    await heading(page, "You're in");
    expect(await sentence(page)).toBe("You're already a member of Globex as a member.");
    expect(await page.getByRole("link", { name: "Open workspace" }).getAttribute("href")).toBe("/workspace");
    await page.context().close();
  });

  test("no console line or crash report of an invitation's page carries its token", async () => {
    const ida = backend.addUser("ida@example.com", PASSWORD);
    invite(ida.email, "tok-ida-secret");
    const context = await bed.newContext();
    const lines: string[] = [];
    context.on("console", (message) => lines.push(message.text()));
    const page = await bed.openBrowserPage(context, "/sign-in");
    await signIn(page, ida.email, PASSWORD);
    await page.goto(bed.origin + "/invite/tok-ida-secret");
    // Opened from outside the app's own sign-in: it asks first.
    await button(page, "Accept invitation").click();
    await heading(page, "You're in");
    await page.evaluate(
      () =>
        void setTimeout(() => {
          throw new Error("invite page boom");
        }),
    );
    await expect.poll(() => backend.crashReports.filter((r) => JSON.stringify(r.body).includes("invite page boom")).length).toBe(1);
    const report = backend.crashReports.find((r) => JSON.stringify(r.body).includes("invite page boom"))!;
    expect(report.body).toMatchObject({ route: "/invite/:token" });
    expect(JSON.stringify(backend.crashReports)).not.toContain("tok-ida-secret");
    expect(lines.filter((line) => line.includes("tok-ida-secret"))).toEqual([]);
    await context.close();
  });

  test("the owner reads a full stop after the name; a bad token and another account's invite are refused with the backend's message", async () => {
    invite(owner.email, "tok-owner");
    const page = await bed.openBrowserPage(await bed.newContext(), "/sign-in");
    await signIn(page, owner.email, PASSWORD);
    await page.goto(bed.origin + "/invite/tok-owner");
    await button(page, "Accept invitation").click();
    await heading(page, "You're in");
    expect(await sentence(page)).toBe("You're already a member of Globex.");

    await page.goto(bed.origin + "/invite/no-such-token");
    await heading(page, "Couldn't accept the invite");
    await page.getByRole("alert").getByText("This invite link is invalid or has been revoked.", { exact: true }).waitFor();
    await page.context().close();

    const mallory = backend.addUser("mallory@example.com", PASSWORD);
    invite("victor@example.com", "tok-victor");
    const other = await bed.openBrowserPage(await bed.newContext(), "/sign-in");
    await signIn(other, mallory.email, PASSWORD);
    await other.goto(bed.origin + "/invite/tok-victor");
    await heading(other, "Couldn't accept the invite");
    await other
      .getByRole("alert")
      .getByText("This invite was sent to a different email address. Sign in with that address to accept it.", { exact: true })
      .waitFor();
    expect(backend.rows("workspace_members").filter((m) => m.user_id === mallory.id)).toHaveLength(0);
    await other.context().close();
  });
});
