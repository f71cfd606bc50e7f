import { beforeEach, describe, expect, test, vi } from "vitest";
import { createElement, type ReactNode } from "react";
import { renderHook } from "@testing-library/react";
import { MemoryRouter, useLocation } from "react-router";
import { eventually, installFakeBackend } from "../../testing/fake-backend";
import type { NativeEvent } from "../native/ipc";

const { backend } = await installFakeBackend();
const { supabase } = await import("../backend/client");
const { handleDeepLink, useDeepLinks } = await import("./deep-links");
const { useToastStore } = await import("../toast/store");

const eve = backend.addUser("eve@example.com", "open sesame");

/** A code the fake will exchange, with the verifier kept by the client as a real sign-in would. */
async function pendingSignInCode(): Promise<string> {
  const { data } = await supabase.auth.signInWithOAuth({ provider: "google", options: { skipBrowserRedirect: true, redirectTo: "pendro://auth/callback" } });
  const challenge = new URL(data.url ?? "").searchParams.get("code_challenge");
  return backend.issueAuthCode(eve.id, challenge);
}

// A percent-encoded sequence cut short: decodeURIComponent throws on it.
const BROKEN = "%E0%A4%A";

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
    [`pendro://share/${BROKEN}`, []],
    [`pendro://invite/${BROKEN}`, []],
    [`pendro://poll/p${BROKEN}`, []],
    [`pendro://auth/callback${BROKEN}?code=c-1`, []],
  ])("%s navigates to %j", async (link, expected) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const navigate = vi.fn();
    await handleDeepLink(link, navigate);
    expect(navigate.mock.calls.map((c) => c[0])).toEqual(expected);
    if (link.startsWith("https:")) expect(warn).toHaveBeenCalledWith("deep-link: ignoring non-pendro protocol", "https:");
    // Unmarked: only the app's own sign-in return may accept an invitation at once.
    if (link === "pendro://invite/tok-9") expect(navigate.mock.calls).toEqual([["/invite/tok-9"]]);
    if (link === "not a url") expect(warn).toHaveBeenCalledWith("deep-link: ignoring unparseable URL", link);
    // Only the scheme and host of a broken link are logged: its path and query may hold a token or a code.
    if (link.includes(BROKEN)) expect(warn).toHaveBeenCalledWith("deep-link: ignoring unparseable URL", `pendro://${new URL(link).host}`);
    if (link.includes("somewhere")) expect(warn).toHaveBeenCalledWith("deep-link: unknown host", "somewhere");
    expect(JSON.stringify(warn.mock.calls)).not.toMatch(/c-1|abc|tok-9|else/);
  });

  test.each([
    ["pendro://auth/callback?error=access_denied", "access_denied"],
    ["pendro://auth/callback?error=access_denied&error_description=User%20said%20no", "User said no"],
    // The query is decoded leniently: the broken sequence becomes a replacement character.
    [`pendro://auth/callback?error=${BROKEN}`, "\uFFFD%A"],
  ])("a provider error in %s shows the toast and goes to sign-in", async (link, shown) => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const navigate = vi.fn();
    await handleDeepLink(link, navigate);
    expect(navigate.mock.calls).toEqual([["/sign-in"]]);
    expect(lastToast()).toMatchObject({ title: "Sign-in didn't complete", description: shown, variant: "error" });
  });

  test("a code is exchanged once and lands on the stored path, marked as the sign-in's return, which is removed; a link's own next is ignored", async () => {
    const code = await pendingSignInCode();
    localStorage.setItem("pendro.oauth_next", "/settings");
    const before = pkceExchanges();
    const navigate = vi.fn();
    await handleDeepLink(`pendro://auth/callback?code=${code}`, navigate);
    expect(navigate.mock.calls).toEqual([["/settings", { state: { via: "sign-in" } }]]);
    expect(localStorage.getItem("pendro.oauth_next")).toBeNull();
    expect((await supabase.auth.getSession()).data.session?.user.email).toBe("eve@example.com");

    await supabase.auth.signOut();
    await handleDeepLink(`pendro://auth/callback?code=${code}&next=/tasks`, navigate);
    expect(navigate.mock.calls.at(-1)).toEqual(["/"]);
    expect(pkceExchanges() - before).toBe(1);
  });

  test.each([["//evil.example"], ["/\\evil.example"], ["/\nevil.example"], ["settings"]])("a stored return path %j returns to /", async (stored) => {
    const code = await pendingSignInCode();
    localStorage.setItem("pendro.oauth_next", stored);
    const navigate = vi.fn();
    await handleDeepLink(`pendro://auth/callback?code=${code}`, navigate);
    expect(navigate.mock.calls).toEqual([["/", { state: { via: "sign-in" } }]]);
  });

  test.each([["//evil.example"], ["/%5Cevil.example"], ["/%0Aevil.example"]])("a next key %s returns to /", async (next) => {
    const code = await pendingSignInCode();
    const navigate = vi.fn();
    await handleDeepLink(`pendro://auth/callback?code=${code}&next=${next}`, navigate);
    expect(navigate.mock.calls).toEqual([["/"]]);
  });

  test("with a session already held, the code is not exchanged and the link's next is not followed", async () => {
    await supabase.auth.signInWithPassword({ email: "eve@example.com", password: "open sesame" });
    const before = pkceExchanges();
    const navigate = vi.fn();
    await handleDeepLink("pendro://auth/callback?code=unused&next=/meetings", navigate);
    expect(navigate.mock.calls).toEqual([["/"]]);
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

describe("useDeepLinks", () => {
  test("broken launch links neither stop the ones after them nor the listener for later links", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const later: ((event: NativeEvent<unknown>) => void)[] = [];
    window.__PENDRO_IPC__ = {
      invoke: (cmd: string) =>
        cmd === "plugin:deep-link|get_current"
          ? Promise.resolve([`pendro://share/${BROKEN}`, `pendro://invite/${BROKEN}`, `pendro://auth/callback${BROKEN}`, "pendro://share/abc"])
          : Promise.reject(`Command ${cmd} not found`),
      emit: () => Promise.resolve(null),
      listen: (event: string, handler: (event: NativeEvent<unknown>) => void) => {
        if (event === "deep-link://new-url") later.push(handler);
        return () => undefined;
      },
    };
    try {
      const wrapper = ({ children }: { children: ReactNode }) => createElement(MemoryRouter, { initialEntries: ["/"] }, children);
      const { result } = renderHook(
        () => {
          useDeepLinks(true);
          return useLocation().pathname;
        },
        { wrapper },
      );
      await eventually(() => result.current === "/shared/abc" && later.length > 0, "the valid launch link and the listener");
      later.at(-1)!({ event: "deep-link://new-url", payload: [`pendro://poll/${BROKEN}`, "pendro://invite/tok-9"] });
      await eventually(() => result.current === "/invite/tok-9", "a later link");
    } finally {
      delete window.__PENDRO_IPC__;
    }
  });
});
