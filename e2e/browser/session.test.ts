// The one backend client in a real browser: sessions shared through local
// storage, and a sign-in code picked up from the page's address.
import { expect, test } from "vitest";
import { startBrowserBed, testHooks } from "../support/browser";

const bed = await startBrowserBed();
const { backend } = bed.backend;
const eve = backend.addUser("eve@example.com", "open sesame");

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
