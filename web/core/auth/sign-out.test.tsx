// Signing out when the backend's logout call fails, with the real client
// against the fake backend: nothing of the session may survive on this device.
import { afterEach, beforeAll, describe, expect, test, vi } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router";
import type { Fault } from "../../../tools/fake-backend";
import { quietConsole } from "../../testing/console";
import { eventually, installFakeBackend } from "../../testing/fake-backend";

const { backend, url } = await installFakeBackend();
// The client logs the logout that a dropped connection cuts off.
quietConsole("error", /fetch failed/);
const { supabase } = await import("../backend/client");
const { useAuthStore } = await import("./store");

const PASSWORD = "correct horse";
const ada = backend.addUser("ada@example.com", PASSWORD);
backend.insertRows("profiles", [{ id: ada.id, email: ada.email, full_name: "Ada", onboarding_completed_at: "2026-01-01T00:00:00Z" }]);

const state = () => useAuthStore.getState();
// The client keeps its session under keys named after the backend's host ("sb-127-auth-token").
const storedAuthKeys = () => Object.keys(localStorage).filter((key) => key.startsWith("sb-"));

beforeAll(() => state().init());

afterEach(() => {
  cleanup();
  backend.clearFaults();
  vi.restoreAllMocks();
});

/** Shows the window again, as the shell does when it is raised, and waits for the client's recovery read. */
async function showWindowAgain(): Promise<void> {
  const read = vi.spyOn(Storage.prototype, "getItem");
  document.dispatchEvent(new Event("visibilitychange", { bubbles: true }));
  await eventually(() => read.mock.calls.some(([key]) => key.endsWith("-auth-token")), "the client's recovery read");
  // What follows the read (a SIGNED_IN for a session it found) needs no I/O: one turn of the loop settles it.
  await new Promise((resolve) => setTimeout(resolve, 0));
}

/** A fresh load of this window: new modules, a new client reading local storage, the guard on a signed-in page. */
async function pathAfterReload(): Promise<string> {
  vi.resetModules();
  // The new client warns that it shares its storage key with the old one, as a second window's would.
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  const fresh = await import("./store");
  const { RequireAuth } = await import("../../app/routes/Guards");
  await fresh.useAuthStore.getState().init();
  render(
    <MemoryRouter initialEntries={["/meetings"]}>
      <Routes>
        <Route element={<RequireAuth />}>
          <Route path="meetings" element={<p>meetings page</p>} />
        </Route>
        <Route path="sign-in" element={<p>sign-in page</p>} />
      </Routes>
    </MemoryRouter>,
  );
  await eventually(() => screen.queryByText(/page$/) !== null, "a page");
  return screen.getByText(/page$/).textContent === "sign-in page" ? "/sign-in" : "/meetings";
}

describe("signing out while the backend's logout fails", () => {
  test.each<[string, Omit<Fault, "path">]>([
    ["a 500", { status: 500, body: { msg: "logout broke" } }],
    ["a 503", { status: 503, body: { msg: "logout unavailable" } }],
    ["a dropped connection", { drop: true }],
  ])("after %s nothing brings the session back", async (_case, fault) => {
    expect(await state().signIn({ email: ada.email, password: PASSWORD })).toEqual({ ok: true });
    await eventually(() => state().profile?.id === ada.id, "ada's profile");
    expect(storedAuthKeys()).not.toEqual([]);
    localStorage.setItem("pendro.calendar.view", "week");
    localStorage.setItem("pendro.calendar.sources", "[]");

    backend.injectFault({ path: "/auth/v1/logout", ...fault });
    const logouts = backend.requestsTo("/auth/v1/logout").length;
    await state().signOut();
    expect(backend.requestsTo("/auth/v1/logout")).toHaveLength(logouts + 1);
    expect(state()).toMatchObject({ user: null, session: null, profile: null, lastError: null });
    expect([localStorage.getItem("pendro.calendar.view"), localStorage.getItem("pendro.calendar.sources")]).toEqual([null, null]);
    expect(storedAuthKeys()).toEqual([]);
    expect((await supabase.auth.getSession()).data.session).toBeNull();

    // The backend is reachable again: a returning window and a refresh find nothing to restore.
    backend.clearFaults();
    await showWindowAgain();
    expect(state().user).toBeNull();
    const refreshed = await supabase.auth.refreshSession();
    expect(refreshed.data.session).toBeNull();
    expect(refreshed.error?.name).toBe("AuthSessionMissingError");
    expect(state().user).toBeNull();
    expect(backend.requestsTo("/auth/v1/token").filter((r) => r.query.get("grant_type") === "refresh_token")).toHaveLength(0);

    expect(await pathAfterReload()).toBe("/sign-in");
  });

  test("the checks see a session left stored: a shown window and a reload sign the user back in", async () => {
    await state().signIn({ email: ada.email, password: PASSWORD });
    await eventually(() => state().profile?.id === ada.id, "ada's profile");
    useAuthStore.setState({ user: null, session: null, profile: null });
    await showWindowAgain();
    expect(state().user?.id).toBe(ada.id);
    expect(await pathAfterReload()).toBe("/meetings");
    await state().signOut();
  });
});

describe("what a sign-out reports", () => {
  const signedIn = async () => {
    expect(await state().signIn({ email: ada.email, password: PASSWORD })).toEqual({ ok: true });
  };

  test("a confirmed sign-out ends the other device's session too", async () => {
    const other = await fetch(`${url}/auth/v1/token?grant_type=password`, {
      method: "POST",
      headers: { apikey: backend.publicKey, "content-type": "application/json" },
      body: JSON.stringify({ email: ada.email, password: PASSWORD }),
    }).then((r) => r.json() as Promise<{ refresh_token: string }>);
    await signedIn();
    expect(await state().signOut()).toEqual({ everywhere: true });
    const refresh = await fetch(`${url}/auth/v1/token?grant_type=refresh_token`, {
      method: "POST",
      headers: { apikey: backend.publicKey, "content-type": "application/json" },
      body: JSON.stringify({ refresh_token: other.refresh_token }),
    });
    expect(refresh.status).toBe(400);
  });

  test("a refused sign-out says so, and signs this device out all the same", async () => {
    await signedIn();
    backend.injectFault({ path: "/auth/v1/logout", status: 500, body: { msg: "logout broke" }, times: 1 });
    expect(await state().signOut()).toMatchObject({ everywhere: false });
    expect(state().session).toBeNull();
    expect(storedAuthKeys()).toEqual([]);
  });

  // Gives up on the backend after SIGN_OUT_WAIT_MS (5 s): the test's own limit is what the wait must stay within.
  test("a logout that never answers still ends here", { timeout: 6_000 }, async () => {
    await signedIn();
    backend.injectFault({ path: "/auth/v1/logout", until: new Promise(() => undefined) });
    expect(await state().signOut()).toMatchObject({ everywhere: false });
    expect(state()).toMatchObject({ user: null, session: null });
    expect(storedAuthKeys()).toEqual([]);
  });
});
