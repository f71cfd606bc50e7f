// A window that starts with a stored session: one the backend refuses is
// signed out before any gate sees it; one it merely can't answer for stays.
import { afterEach, beforeAll, describe, expect, test, vi } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router";
import type { Fault } from "../../../tools/fake-backend";
import { quietConsole } from "../../testing/console";
import { eventually, installFakeBackend } from "../../testing/fake-backend";

const { backend } = await installFakeBackend();
quietConsole("error", /fetch failed/);
const { useAuthStore } = await import("./store");

const PASSWORD = "correct horse";
const ada = backend.addUser("ada@example.com", PASSWORD);
backend.insertRows("profiles", [{ id: ada.id, email: ada.email, full_name: "Ada", onboarding_completed_at: "2026-01-01T00:00:00Z" }]);

const storedKeys = () => Object.keys(localStorage).filter((key) => key.startsWith("sb-") && key.endsWith("-auth-token"));
let sessionKey = "";
let adaSession = "";

beforeAll(async () => {
  await useAuthStore.getState().init();
  expect(await useAuthStore.getState().signIn({ email: ada.email, password: PASSWORD })).toEqual({ ok: true });
  sessionKey = storedKeys()[0]!;
  adaSession = localStorage.getItem(sessionKey!)!;
});

afterEach(() => {
  cleanup();
  backend.clearFaults();
  vi.restoreAllMocks();
});

/** A fresh load of the window with `stored` as its saved session, at a page behind every gate. */
async function loadWith(stored: string): Promise<{ shown: string; store: typeof useAuthStore }> {
  localStorage.setItem(sessionKey, stored);
  vi.resetModules();
  // The new client warns that it shares its storage key with the old one, as a second window's would.
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  const fresh = await import("./store");
  const { PublicOnly, RequireAuth, RequireLegal } = await import("../../app/routes/Guards");
  const { SignInPage } = await import("../../account");
  await fresh.useAuthStore.getState().init();
  render(
    <MemoryRouter initialEntries={["/meetings"]}>
      <Routes>
        <Route element={<PublicOnly />}>
          <Route path="sign-in" element={<SignInPage />} />
        </Route>
        <Route element={<RequireAuth />}>
          <Route path="legal-acceptance" element={<p>legal gate</p>} />
          <Route element={<RequireLegal />}>
            <Route path="meetings" element={<p>meetings page</p>} />
          </Route>
        </Route>
      </Routes>
    </MemoryRouter>,
  );
  await eventually(
    () => screen.queryByText(/^(legal gate|meetings page)$/) !== null || screen.queryByRole("heading", { name: "Sign in to Pendro" }) !== null,
    "a page",
  );
  const shown = screen.queryByRole("heading", { name: "Sign in to Pendro" }) ? "sign-in" : screen.getByText(/^(legal gate|meetings page)$/).textContent!;
  return { shown, store: fresh.useAuthStore };
}

/** Ada's stored session as another run of the backend left it: a user and a token this one never issued. */
function unknownUsersSession(): string {
  const session = JSON.parse(adaSession) as { access_token: string; user: { id: string } };
  return JSON.stringify({ ...session, access_token: `${session.access_token}-from-another-run`, user: { ...session.user, id: crypto.randomUUID() } });
}

describe("a stored session at start-up", () => {
  test.each<[string, () => string, Omit<Fault, "path"> | null]>([
    ["a user and token the backend doesn't know (403)", unknownUsersSession, null],
    ['a user read answering 404 "User not found"', () => adaSession, { status: 404, body: { code: "user_not_found", msg: "User not found" } }],
    ["a user read answering 401", () => adaSession, { status: 401, body: { msg: "invalid JWT" } }],
  ])("refused with %s opens sign-in saying the session ended, never the legal gate", async (_case, stored, fault) => {
    if (fault) backend.injectFault({ path: "/auth/v1/user", ...fault });
    const { shown, store } = await loadWith(stored());
    expect(shown).toBe("sign-in");
    expect(screen.queryByText("legal gate")).toBeNull();
    expect(screen.getByRole("status").textContent).toBe("Your session has ended. Please sign in again.");
    expect(store.getState()).toMatchObject({ user: null, session: null, sessionEnded: true });
    expect(storedKeys()).toEqual([]);

    // Signing in again clears the notice.
    expect(await store.getState().signIn({ email: ada.email, password: PASSWORD })).toEqual({ ok: true });
    expect(store.getState().sessionEnded).toBe(false);
  });

  test.each<[string, Omit<Fault, "path">]>([
    ["a 503", { status: 503, body: { msg: "unavailable" } }],
    ["a dropped connection", { drop: true }],
  ])("a user read answered with %s keeps the session", async (_case, fault) => {
    backend.injectFault({ path: "/auth/v1/user", ...fault });
    const { shown, store } = await loadWith(adaSession);
    expect(shown).not.toBe("sign-in");
    expect(store.getState()).toMatchObject({ sessionEnded: false });
    expect(store.getState().user?.id).toBe(ada.id);
    expect(storedKeys()).toEqual([sessionKey]);
  });
});
