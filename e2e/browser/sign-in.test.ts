// Sign-up, password reset and browser sign-in in Chromium against the fake
// backend, in a plain browser and inside the fake shell.
import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { PUBLIC_KEY, seedReadyUser } from "../../tools/fake-backend";
import { signIn, startBrowserBed, testHooks } from "../support/browser";
import { FakeShell } from "../support/fake-shell";

const bed = await startBrowserBed();
const { backend } = bed.backend;
const PASSWORD = "a long password";

const rosa = backend.addUser("rosa@example.com", PASSWORD);
const olga = backend.addUser("olga@example.com", PASSWORD);
seedReadyUser(backend, olga, { full_name: "Olga Oauth" });

function shell() {
  return new FakeShell()
    .answer("plugin:deep-link|get_current", [])
    .answer("plugin:shell|open", null)
    .answer("current_session_meeting_id", null)
    .answer("get_control_server_info", { port: 1, token: "t" })
    .answer("plugin:app|version", "0.3.36");
}

const heading = (page: Page, name: string) => page.getByRole("heading", { level: 1, name, exact: true }).waitFor();
const at = (page: Page, path: string) => page.waitForFunction((want) => location.pathname + location.search === want, path);

async function fillSignUp(page: Page, email: string, password: string) {
  await page.getByLabel("Full name").fill("Nell New");
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Password", { exact: true }).fill(password);
  await page.getByLabel("Confirm password").fill(password);
  await page.getByRole("button", { name: "Create account" }).click();
}

describe("sign-up", () => {
  test("an 11-character password sends nothing; without a session it goes to verify-email, with one to onboarding", async () => {
    const signUps = () => backend.requestsTo("/auth/v1/signup").map((r) => JSON.parse(r.body) as { email: string; password: string });
    const before = signUps().length;
    const page = await bed.openBrowserPage(await bed.newContext(), "/sign-up");
    await fillSignUp(page, "nell@example.com", "elevenchars");
    backend.signupNeedsConfirmation = true;
    try {
      await fillSignUp(page, "nell@example.com", "twelve chars");
      await at(page, `/verify-email?email=${encodeURIComponent("nell@example.com")}`);
      await heading(page, "Verify your email");
      await page.getByText("nell@example.com", { exact: true }).waitFor();
    } finally {
      backend.signupNeedsConfirmation = false;
    }
    expect(
      signUps()
        .slice(before)
        .map((b) => [b.email, b.password]),
    ).toEqual([["nell@example.com", "twelve chars"]]);

    const second = await bed.openBrowserPage(await bed.newContext(), "/sign-up");
    await fillSignUp(second, "nina@example.com", "twelve chars");
    await at(second, "/onboarding");
    await heading(second, "Welcome to Pendro");
  });
});

describe("password reset", () => {
  async function requestReset(page: Page, email: string) {
    await page.getByLabel("Email").fill(email);
    await page.getByRole("button", { name: "Send reset link" }).click();
    await heading(page, "Check your email");
    return backend.mails.at(-1)!.link!;
  }

  async function setNewPassword(page: Page, password: string) {
    await heading(page, "Set a new password");
    await page.getByLabel("New password", { exact: true }).fill(password);
    await page.getByLabel("Confirm new password").fill(password);
    await page.getByRole("button", { name: "Update password" }).click();
  }

  test("the link's session sets a new password, every session ends, and the new one signs in; a plain session sees the invalid link", async () => {
    // A second device, signed in before the reset.
    const device = await bed.openBrowserPage(await bed.newContext(), "/sign-in");
    await signIn(device, "rosa@example.com", PASSWORD);
    const deviceToken = await device.evaluate(async () => (await window.__PENDRO_TEST__!.supabase.auth.getSession()).data.session!.access_token);
    await device.goto(bed.origin + "/reset-password");
    await heading(device, "Link invalid");
    await device.getByText("This reset link is invalid or expired. Request a new one from the forgot-password page.").waitFor();

    const page = await bed.openBrowserPage(await bed.newContext(), "/forgot-password");
    const link = await requestReset(page, "rosa@example.com");
    expect(link).toMatch(new RegExp(`^${bed.origin}/reset-password\\?code=`));
    await page.goto(link);
    await setNewPassword(page, "a fresh long password");
    await at(page, "/sign-in");
    await page.getByText("Password updated").waitFor();

    const stale = await fetch(`${bed.backend.url}/auth/v1/user`, { headers: { apikey: PUBLIC_KEY, authorization: `Bearer ${deviceToken}` } });
    expect(stale.status).toBe(403);
    await page.getByLabel("Email").fill("rosa@example.com");
    await page.getByLabel("Password", { exact: true }).fill("a fresh long password");
    await page.getByRole("button", { name: "Sign in", exact: true }).click();
    await page.waitForFunction(() => location.pathname !== "/sign-in");
    expect(await page.evaluate(() => window.__PENDRO_TEST__!.auth.getState().user?.email)).toBe("rosa@example.com");
  });

  test("inside the shell, the link comes back through the app's own link", async () => {
    const fake = shell();
    const page = await fake.openWindow(await bed.newContext(), "main", bed.origin + "/forgot-password");
    await page.getByText("v0.3.36").waitFor();
    const link = await requestReset(page, "rosa@example.com");
    expect(link).toMatch(/^pendro:\/\/auth\/callback\?next=\/reset-password&code=/);
    await fake.emit("deep-link://new-url", [link]);
    await at(page, "/reset-password");
    await setNewPassword(page, "another long password");
    await at(page, "/sign-in");
    expect(rosa.password).toBe("another long password");
  });
});

describe("browser sign-in", () => {
  test("in a plain browser the page goes to the provider and comes back signed in, on its target", async () => {
    backend.oauthAccount = "olga@example.com";
    try {
      const page = await bed.openBrowserPage(await bed.newContext(), "/sign-in?redirect=/settings");
      await testHooks(page);
      await page.getByRole("button", { name: "Continue with Google" }).click();
      await page.waitForFunction(() => location.pathname === "/settings" && document.querySelector("[data-testid=settings-page]") !== null);
      const authorize = backend.requestsTo("/auth/v1/authorize").at(-1)!;
      expect(authorize.query.get("provider")).toBe("google");
      expect(authorize.query.get("redirect_to")).toBe(`${bed.origin}/settings`);
      expect(await page.evaluate(() => window.__PENDRO_TEST__!.auth.getState().user?.email)).toBe("olga@example.com");
    } finally {
      backend.oauthAccount = null;
    }
  });

  test("in the shell the system browser is asked to open the address, and the deep link completes it", async () => {
    backend.oauthAccount = "olga@example.com";
    try {
      const fake = shell();
      const page = await fake.openWindow(await bed.newContext(), "main", bed.origin + "/sign-in?redirect=/settings");
      await page.getByRole("button", { name: "Continue with Microsoft" }).click();
      await expect.poll(() => fake.calls.filter((c) => c.cmd === "plugin:shell|open").length).toBe(1);
      const address = new URL((fake.calls.find((c) => c.cmd === "plugin:shell|open")!.args as { path: string }).path);
      expect([address.searchParams.get("provider"), address.searchParams.get("scopes"), address.searchParams.get("redirect_to")]).toEqual([
        "azure",
        "openid email profile",
        "pendro://auth/callback",
      ]);
      expect(await page.evaluate(() => location.pathname)).toBe("/sign-in");

      // What the system browser does: the provider's page, then back to the app's link.
      const back = await fetch(address, { redirect: "manual" });
      const link = back.headers.get("location")!;
      expect(link).toMatch(/^pendro:\/\/auth\/callback\?code=/);
      await fake.emit("deep-link://new-url", [link]);
      await page.waitForFunction(() => location.pathname === "/settings" && document.querySelector("[data-testid=settings-page]") !== null);
    } finally {
      backend.oauthAccount = null;
    }
  });
});
