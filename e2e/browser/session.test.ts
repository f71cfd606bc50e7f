// The one backend client in a real browser: sessions shared through local
// storage, a sign-in code picked up from the page's address, and a sign-out
// that reaches every window of the profile.
import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { seedReadyUser, type Fault } from "../../tools/fake-backend";
import { startBrowserBed, testHooks } from "../support/browser";
import { markMainTourSeen } from "../support/tours";

const bed = await startBrowserBed();
const { backend } = bed.backend;
const eve = backend.addUser("eve@example.com", "open sesame");
const rita = backend.addUser("rita@example.com", "long enough");
seedReadyUser(backend, rita);

test("a code in the address is exchanged for a session with the kept verifier", async () => {
  const context = await bed.newContext();
  const page = await bed.openBrowserPage(context);
  await testHooks(page);
  const url = await page.evaluate(async () => {
    const { data } = await window.__PENDRO_TEST__!.supabase.auth.signInWithOAuth({ provider: "google", options: { skipBrowserRedirect: true } });
    return data.url;
  });
  const challenge = new URL(url ?? "").searchParams.get("code_challenge");
  expect(challenge).toMatch(/^[A-Za-z0-9_-]{43}$/);
  const code = backend.issueAuthCode(eve.id, challenge);

  await page.goto(`${bed.origin}/?code=${code}`);
  await testHooks(page);
  const email = await page.evaluate(async () => {
    const auth = window.__PENDRO_TEST__!.supabase.auth;
    for (let i = 0; i < 100; i++) {
      const { data } = await auth.getSession();
      if (data.session) return data.session.user.email;
      await new Promise((r) => setTimeout(r, 50));
    }
    return null;
  });
  expect(email).toBe("eve@example.com");
  expect(backend.requestsTo("/auth/v1/token").map((r) => r.query.get("grant_type"))).toEqual(["pkce"]);

  // A second window of the same profile shares the session without signing in.
  const second = await bed.openBrowserPage(context);
  await testHooks(second);
  const { data, error } = await second.evaluate(async () => {
    const { data: user, error: failure } = await window.__PENDRO_TEST__!.supabase.auth.getUser();
    return { data: user.user?.email ?? null, error: failure?.message ?? null };
  });
  expect({ data, error }).toEqual({ data: "eve@example.com", error: null });
  expect(backend.requestsTo("/auth/v1/user").at(-1)?.headers.get("x-pendro-client")).toBe("desktop");
});

/** What of the session this window still holds: its stored keys and the client's answer. */
const heldSession = (page: Page) =>
  page.evaluate(async () => ({
    stored: Object.keys(localStorage).filter((key) => key.startsWith("sb-")),
    session: (await window.__PENDRO_TEST__!.supabase.auth.getSession()).data.session,
  }));

test.each<[string, Omit<Fault, "path">]>([
  ["a 503", { status: 503, body: { msg: "logout unavailable" } }],
  ["a dropped connection", { drop: true }],
])("after a logout answered with %s, both windows of the profile are signed out and stay so", async (_case, fault) => {
  const context = await bed.newContext();
  await markMainTourSeen(context, [rita.id]);
  const first = await bed.openSignedIn(context, rita.email, "long enough");
  const second = await bed.openBrowserPage(context, "/tasks");
  await second.waitForFunction(() => location.pathname === "/tasks" && document.querySelector("[data-testid=page-title]") !== null);

  backend.injectFault({ path: "/auth/v1/logout", ...fault });
  try {
    await first.getByRole("button", { name: "Sign out" }).click();
    await first.waitForFunction(() => location.pathname === "/sign-in");
    await second.waitForFunction(() => location.pathname === "/sign-in" && window.__PENDRO_TEST__!.auth.getState().user === null);
  } finally {
    backend.clearFaults();
  }
  expect(await heldSession(first)).toEqual({ stored: [], session: null });
  expect(await heldSession(second)).toEqual({ stored: [], session: null });

  // A fresh load at a signed-in address starts signed out.
  await second.goto(`${bed.origin}/`);
  await second.getByRole("heading", { level: 1, name: "Sign in to Pendro" }).waitFor();
  expect(new URL(second.url()).pathname).toBe("/sign-in");
  await context.close();
});

test("a stored session for a user the backend doesn't know opens sign-in, never the legal gate", async () => {
  const context = await bed.newContext();
  await markMainTourSeen(context, [rita.id]);
  const page = await bed.openSignedIn(context, rita.email, "long enough");
  // What a previous run of the backend left behind: a user id and a token this one never issued.
  await page.evaluate(() => {
    const key = Object.keys(localStorage).find((k) => k.startsWith("sb-") && k.endsWith("-auth-token"))!;
    const session = JSON.parse(localStorage.getItem(key)!) as { access_token: string; user: { id: string } };
    localStorage.setItem(key, JSON.stringify({ ...session, access_token: `${session.access_token}-old`, user: { ...session.user, id: crypto.randomUUID() } }));
  });
  const legalReads = backend.requestsTo("/rest/v1/legal_acceptances").length;

  await page.goto(`${bed.origin}/`);
  await page.getByRole("heading", { level: 1, name: "Sign in to Pendro" }).waitFor();
  await page.getByRole("status").filter({ hasText: "Your session has ended. Please sign in again." }).waitFor();
  expect(new URL(page.url()).pathname).toBe("/sign-in");
  expect(backend.requestsTo("/rest/v1/legal_acceptances")).toHaveLength(legalReads);
  expect(await heldSession(page)).toEqual({ stored: [], session: null });
  await context.close();
});
