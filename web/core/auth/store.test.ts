// The auth store against the fake backend over real sockets.
import { beforeEach, describe, expect, test, vi } from "vitest";
import { installFakeBackend, eventually } from "../../testing/fake-backend";

const running = await installFakeBackend();
const { backend } = running;
const { supabase } = await import("../backend/client");
const { useAuthStore, safeReturnPath } = await import("./store");
const { useWorkspaceStore } = await import("../../shared/workspaces/store");

const ada = backend.addUser("ada@example.com", "correct horse");
const bob = backend.addUser("bob@example.com", "battery staple");
backend.insertRows("profiles", [
  {
    id: ada.id,
    email: ada.email,
    full_name: "Ada Lovelace",
    subscription_tier: "beta",
    profile_facts: { seats: 3 },
    onboarding_completed_at: "2026-01-01T00:00:00Z",
  },
  { id: bob.id, email: bob.email, full_name: "Bob", subscription_tier: "gold" },
]);

const state = () => useAuthStore.getState();
const profileReads = () => backend.requestsTo("/rest/v1/profiles").filter((r) => r.method === "GET").length;

beforeEach(async () => {
  backend.clearFaults();
  await state().signOut();
  backend.requests.length = 0;
  localStorage.clear();
});

describe("useAuthStore", () => {
  test("init with no stored session initialises signed out, once per window", async () => {
    await Promise.all([state().init(), state().init()]);
    expect(state()).toMatchObject({ isInitialized: true, user: null, profile: null });
    expect(backend.requestsTo("/rest/v1/profiles")).toHaveLength(0);
  });

  test("signing in sets the user and loads the normalised profile; another user resets the workspace", async () => {
    await state().init();
    const reset = vi.spyOn(useWorkspaceStore.getState(), "reset");
    expect(await state().signIn({ email: "ada@example.com", password: "correct horse" })).toEqual({ ok: true });
    await eventually(() => state().profile?.id === ada.id, "ada's profile");
    expect(state().profile).toMatchObject({ fullName: "Ada Lovelace", subscriptionTier: "beta", profileFacts: { seats: "3" }, privacyMode: false });
    expect(state().user?.email).toBe("ada@example.com");
    const select = backend.requestsTo("/rest/v1/profiles")[0]!.query.get("select");
    expect(select).toBe(
      "id,email,full_name,avatar_url,subscription_tier,time_zone,business_context,profile_facts,profile_facts_pending,profile_facts_dismissed,account_type,onboarding_completed_at,privacy_mode,email_signature",
    );
    await eventually(() => reset.mock.calls.length > 0, "workspace reset");

    // A token refresh of the same user reloads the profile and keeps the workspace.
    reset.mockClear();
    const reads = profileReads();
    await supabase.auth.refreshSession();
    await eventually(() => profileReads() > reads, "profile reload on refresh");
    expect(reset).not.toHaveBeenCalled();

    await state().signIn({ email: "bob@example.com", password: "battery staple" });
    await eventually(() => state().profile?.id === bob.id, "bob's profile");
    expect(state().profile?.subscriptionTier).toBe("free");
    expect(reset).toHaveBeenCalled();
    reset.mockRestore();
  });

  test("a wrong password answers the backend's message and keeps it in lastError", async () => {
    const result = await state().signIn({ email: "ada@example.com", password: "nope" });
    expect(result).toEqual({ ok: false, error: "Invalid login credentials" });
    expect(state().lastError).toBe("Invalid login credentials");
  });

  test("a failed profile read leaves the profile empty with the error", async () => {
    backend.injectFault({ path: "/rest/v1/profiles", status: 500, body: { message: "profiles unavailable" } });
    await state().signIn({ email: "ada@example.com", password: "correct horse" });
    await eventually(() => state().lastError === "profiles unavailable", "profile error");
    expect(state().profile).toBeNull();
  });

  // Each change answers the next profile read once; it gives back a function that undoes it.
  const withoutRow = () => {
    const rows = backend.rows("profiles");
    const [row] = rows.splice(
      rows.findIndex((r) => r.id === ada.id),
      1,
    );
    return () => void rows.push(row!);
  };
  const failing = () => {
    backend.injectFault({ path: "/rest/v1/profiles", status: 500, body: { message: "profiles unavailable" }, times: 1 });
    return () => undefined;
  };

  test.each([
    { name: "a failed re-read keeps the profile and reports the error", change: failing, fullName: "Ada Lovelace", lastError: "profiles unavailable" },
    { name: "a re-read finding no row leaves no profile", change: withoutRow, fullName: undefined, lastError: null },
  ])("$name", async ({ change, fullName, lastError }) => {
    await state().signIn({ email: "ada@example.com", password: "correct horse" });
    await eventually(() => state().profile?.id === ada.id, "ada's profile");
    const reads = profileReads();
    const undo = change();
    try {
      // A token refresh is a session event: the profile is read again.
      await supabase.auth.refreshSession();
      await eventually(() => profileReads() > reads && state().lastError === lastError && state().profile?.fullName === fullName, "the re-read's outcome");
    } finally {
      undo();
    }
    await state().refreshProfile();
    expect(state()).toMatchObject({ profile: { id: ada.id, fullName: "Ada Lovelace" }, lastError: null });
  });

  test("sign-out clears the user and the calendar view even when the backend fails", async () => {
    await state().signIn({ email: "ada@example.com", password: "correct horse" });
    await eventually(() => state().profile !== null, "profile");
    localStorage.setItem("pendro.calendar.view", "week");
    localStorage.setItem("pendro.calendar.sources", "[]");
    backend.injectFault({ path: "/auth/v1/logout", status: 500, body: { msg: "logout broke" }, times: 1 });
    await state().signOut();
    expect(state()).toMatchObject({ user: null, session: null, profile: null, lastError: null });
    expect(localStorage.getItem("pendro.calendar.view")).toBeNull();
    expect(localStorage.getItem("pendro.calendar.sources")).toBeNull();
  });

  test("completeOnboarding writes the time once and refreshes", async () => {
    await state().signIn({ email: "bob@example.com", password: "battery staple" });
    await eventually(() => state().profile?.id === bob.id, "bob's profile");
    await state().completeOnboarding();
    expect(state().profile?.onboardingCompletedAt).toMatch(/^\d{4}-\d\d-\d\dT/);
    const writes = backend.requestsTo("/rest/v1/profiles").filter((r) => r.method === "PATCH").length;
    await state().completeOnboarding();
    expect(backend.requestsTo("/rest/v1/profiles").filter((r) => r.method === "PATCH")).toHaveLength(writes);
    await state().setAccountType("business");
    expect(state().profile?.accountType).toBe("business");
  });

  test("outside the shell, e-mail links return to the page's origin", async () => {
    await state().resetPassword("ada@example.com");
    expect(backend.mails.at(-1)).toEqual({
      kind: "recovery",
      email: "ada@example.com",
      redirectTo: `${location.origin}/reset-password`,
      link: expect.stringMatching(new RegExp(`^${location.origin}/reset-password\\?code=[\\w-]+$`)),
    });
    const result = await state().signUp({ email: "new@example.com", password: "long enough", fullName: "Nia New" });
    expect(result).toEqual({ ok: true, needsEmailConfirmation: false });
    const signup = backend.requestsTo("/auth/v1/signup").at(-1)!;
    expect(signup.query.get("redirect_to")).toBe(`${location.origin}/sign-in`);
    expect(JSON.parse(signup.body).data).toEqual({ full_name: "Nia New" });
  });

  test("inside the shell, e-mail links come back through the app's own link", async () => {
    const ipc = { invoke: vi.fn(async () => null), emit: vi.fn(), listen: vi.fn(() => () => undefined) };
    Object.defineProperty(window, "__PENDRO_IPC__", { value: ipc, configurable: true });
    try {
      localStorage.setItem("pendro.oauth_next", "/settings");
      await state().resetPassword("ada@example.com");
      expect(backend.mails.at(-1)?.redirectTo).toBe("pendro://auth/callback?next=/reset-password");
      // The way back is stored here: the link's own next is not followed.
      expect(localStorage.getItem("pendro.oauth_next")).toBe("/reset-password");
      await state().signUp({ email: "shell@example.com", password: "long enough" });
      expect(backend.requestsTo("/auth/v1/signup").at(-1)!.query.get("redirect_to")).toBe("pendro://auth/callback?next=/");
      expect(localStorage.getItem("pendro.oauth_next")).toBe("/");

      // Browser sign-in: the return path is stored, azure asks for its scopes, and the browser opens.
      expect(await state().signInWithOAuth("azure", "/meetings")).toEqual({ ok: true });
      expect(localStorage.getItem("pendro.oauth_next")).toBe("/meetings");
      const [cmd, args] = ipc.invoke.mock.calls.at(-1) as unknown as [string, { path: string }];
      expect(cmd).toBe("plugin:shell|open");
      const opened = new URL(args.path);
      expect(opened.searchParams.get("provider")).toBe("azure");
      expect(opened.searchParams.get("scopes")).toBe("openid email profile");
      expect(opened.searchParams.get("redirect_to")).toBe("pendro://auth/callback");

      ipc.invoke.mockRejectedValueOnce(new Error("no browser"));
      expect(await state().signInWithOAuth("google", "//evil.example")).toEqual({ ok: false, error: "no browser" });
      expect(state().lastError).toBe("Couldn't open your browser for sign-in.");
      expect(localStorage.getItem("pendro.oauth_next")).toBe("/");
    } finally {
      delete (window as { __PENDRO_IPC__?: unknown }).__PENDRO_IPC__;
    }
  });

  test.each([["//evil.example"], ["/\\evil.example"], ["/\nevil.example"]])("inside the shell, browser sign-in stores / in place of %j", async (next) => {
    const ipc = { invoke: vi.fn(async () => null), emit: vi.fn(), listen: vi.fn(() => () => undefined) };
    Object.defineProperty(window, "__PENDRO_IPC__", { value: ipc, configurable: true });
    try {
      expect(await state().signInWithOAuth("google", next)).toEqual({ ok: true });
      expect(localStorage.getItem("pendro.oauth_next")).toBe("/");
    } finally {
      delete (window as { __PENDRO_IPC__?: unknown }).__PENDRO_IPC__;
    }
  });

  test.each([
    ["/settings", "/settings"],
    ["/invite/tok-1?x=1#y", "/invite/tok-1?x=1#y"],
    ["/", "/"],
    ["//evil.example/x", "/"],
    ["/\\evil.example", "/"],
    ["/\nevil", "/"],
    ["/\t/evil.example", "/"],
    ["/ok\u007f", "/"],
    ["https://evil.example/", "/"],
    ["settings", "/"],
    ["", "/"],
    [undefined, "/"],
    [null, "/"],
  ])("return path %j becomes %s", (given, path) => expect(safeReturnPath(given)).toBe(path));
});
