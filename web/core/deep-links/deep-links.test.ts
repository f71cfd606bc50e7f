import { beforeEach, describe, expect, test, vi } from "vitest";
import { useFakeBackend } from "../testing/fake-backend";

const { backend } = await useFakeBackend();
const { supabase } = await import("../backend/client");
const { handleDeepLink } = await import("./deep-links");
const { useToastStore } = await import("../toast/store");

const eve = backend.addUser("eve@example.com", "open sesame");

/** A code the fake will exchange, with the verifier kept by the client as a real sign-in would. */
async function pendingSignInCode(): Promise<string> {
  const { data } = await supabase.auth.signInWithOAuth({ provider: "google", options: { skipBrowserRedirect: true, redirectTo: "pendro://auth/callback" } });
  const challenge = new URL(data.url ?? "").searchParams.get("code_challenge");
  return backend.issueAuthCode(eve.id, challenge);
}

const pkceExchanges = () => backend.requestsTo("/auth/v1/token").filter((r) => r.query.get("grant_type") === "pkce").length;
const lastToast = () => useToastStore.getState().toasts.at(-1);

beforeEach(async () => {
  await supabase.auth.signOut();
  localStorage.removeItem("pendro.oauth_next");
  vi.restoreAllMocks();
});

describe("handleDeepLink", () => {
  test.each([
    ["pendro://share/abc", ["/shared/abc"]],
    ["pendro://share", []],
    ["pendro://invite/tok-9", ["/invite/tok-9"]],
    ["pendro://invite", ["/invite"]],
    ["pendro://poll/p1", ["/polls/p1"]],
    ["pendro://poll", ["/notifications"]],
    ["pendro://somewhere/else", ["/"]],
    ["https://example.com/share/abc", []],
    ["not a url", []],
  ])("%s navigates to %j", async (link, expected) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const navigate = vi.fn();
    await handleDeepLink(link, navigate);
    expect(navigate.mock.calls.map((c) => c[0])).toEqual(expected);
    if (link.startsWith("https:")) expect(warn).toHaveBeenCalledWith("deep-link: ignoring non-pendro protocol", "https:");
    if (link === "not a url") expect(warn).toHaveBeenCalledWith("deep-link: ignoring unparseable URL", link);
    if (link.includes("somewhere")) expect(warn).toHaveBeenCalledWith("deep-link: unknown host", "somewhere", "from", link);
  });

  test.each([
    ["pendro://auth/callback?error=access_denied", "access_denied"],
    ["pendro://auth/callback?error=access_denied&error_description=User%20said%20no", "User said no"],
  ])("a provider error in %s shows the toast and goes to sign-in", async (link, shown) => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const navigate = vi.fn();
    await handleDeepLink(link, navigate);
    expect(navigate.mock.calls).toEqual([["/sign-in"]]);
    expect(lastToast()).toMatchObject({ title: "Sign-in didn't complete", description: shown, variant: "error" });
  });

  test("a code is exchanged once and lands on the stored path, which is removed", async () => {
    const code = await pendingSignInCode();
    localStorage.setItem("pendro.oauth_next", "/settings");
    const before = pkceExchanges();
    const navigate = vi.fn();
    await handleDeepLink(`pendro://auth/callback?code=${code}`, navigate);
    expect(navigate.mock.calls).toEqual([["/settings"]]);
    expect(localStorage.getItem("pendro.oauth_next")).toBeNull();
    expect((await supabase.auth.getSession()).data.session?.user.email).toBe("eve@example.com");

    await supabase.auth.signOut();
    await handleDeepLink(`pendro://auth/callback?code=${code}&next=/tasks`, navigate);
    expect(navigate.mock.calls.at(-1)).toEqual(["/tasks"]);
    expect(pkceExchanges() - before).toBe(1);
  });

  test.each([["//evil.example"], ["settings"]])("a stored return path %s returns to /", async (stored) => {
    const code = await pendingSignInCode();
    localStorage.setItem("pendro.oauth_next", stored);
    const navigate = vi.fn();
    await handleDeepLink(`pendro://auth/callback?code=${code}`, navigate);
    expect(navigate.mock.calls).toEqual([["/"]]);
  });

  test("with a session already held, the code is not exchanged", async () => {
    await supabase.auth.signInWithPassword({ email: "eve@example.com", password: "open sesame" });
    const before = pkceExchanges();
    const navigate = vi.fn();
    await handleDeepLink("pendro://auth/callback?code=unused&next=/meetings", navigate);
    expect(navigate.mock.calls).toEqual([["/meetings"]]);
    expect(pkceExchanges()).toBe(before);
  });

  test("a failed exchange shows the error and goes to sign-in", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    await pendingSignInCode();
    const navigate = vi.fn();
    await handleDeepLink("pendro://auth/callback?code=never-issued", navigate);
    expect(navigate.mock.calls).toEqual([["/sign-in"]]);
    expect(lastToast()).toMatchObject({ title: "Couldn't finish sign-in", description: "invalid flow state, no valid flow state found" });
  });
});
