// The checking guards deciding again under a page that bumps their gate.
import { afterEach, beforeAll, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { useState, type ComponentType } from "react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { CURRENT_LEGAL_VERSIONS } from "../../../tools/fake-backend";
import { eventually, installFakeBackend } from "../../testing/fake-backend";

// The real check against the fake backend; its answers are kept so that a test
// can wait for the one the guard waits for.
const mfa = vi.hoisted(() => ({ answers: [] as Promise<unknown>[] }));
vi.mock("../../account/mfa", async (original) => {
  const real = await original<typeof import("../../account/mfa")>();
  return {
    ...real,
    getMfaStatus: () => {
      const answer = real.getMfaStatus();
      mfa.answers.push(answer.catch(() => undefined));
      return answer;
    },
  };
});

const { backend } = await installFakeBackend();
const { supabase } = await import("../../core/backend/client");
const { useAuthStore } = await import("../../core/auth/store");
const { useLegalGateStore, useMfaGateStore } = await import("../../account/gates");
const { RequireLegal, RequireMfa, useGateDecision } = await import("./Guards");
const { MfaSetupPage } = await import("../../account/MfaPages");

const PASSWORD = "long enough";
// Verified by SMS in the session it signs in with, every document accepted.
const sam = backend.addUser("sam@example.com", PASSWORD);
backend.insertRows("profiles", [{ id: sam.id, email: sam.email, onboarding_completed_at: "2026-01-01T00:00:00Z" }]);
backend.insertRows(
  "legal_acceptances",
  Object.entries(CURRENT_LEGAL_VERSIONS).map(([document_type, document_version]) => ({
    user_id: sam.id,
    document_type,
    document_version,
    accepted_at: "2026-01-01T00:00:00Z",
  })),
);

async function signInVerifiedBySms(): Promise<void> {
  expect(await useAuthStore.getState().signIn({ email: sam.email, password: PASSWORD })).toEqual({ ok: true });
  const token = (await supabase.auth.getSession()).data.session!.access_token;
  const { session_id } = JSON.parse(atob(token.split(".")[1]!.replace(/-/g, "+").replace(/_/g, "/"))) as { session_id: string };
  backend.rows("mfa_verified_sessions").length = 0;
  backend.insertRows("mfa_verified_sessions", [{ user_id: sam.id, session_id }]);
}

beforeAll(() => useAuthStore.getState().init());

afterEach(async () => {
  cleanup();
  backend.clearFaults();
  await useAuthStore.getState().signOut();
});

/** A signed-in page that shows a result and bumps its gate, as the second-factor settings do after an enrolment. */
function EnrolPage({ bump }: { bump: () => void }) {
  const [shown, setShown] = useState(false);
  if (shown) return <p>Recovery codes shown</p>;
  return (
    <button
      onClick={() => {
        setShown(true);
        bump();
      }}
    >
      Enrol
    </button>
  );
}

const loader = () => screen.queryByRole("status", { name: "Loading" });

describe("a page that bumps its guard's gate", () => {
  test.each<{ name: string; Guard: ComponentType; bump: () => void; read: string; change: () => void; shows: string }>([
    {
      name: "RequireMfa, still passed",
      Guard: RequireMfa,
      bump: () => useMfaGateStore.getState().bump(),
      read: "/rest/v1/mfa_verified_sessions",
      change: () => undefined,
      shows: "Recovery codes shown",
    },
    {
      name: "RequireMfa, the SMS verification gone",
      Guard: RequireMfa,
      bump: () => useMfaGateStore.getState().bump(),
      read: "/rest/v1/mfa_verified_sessions",
      change: () => void (backend.rows("mfa_verified_sessions").length = 0),
      shows: "second-factor setup",
    },
    {
      name: "RequireLegal, a newer acceptance of an older version",
      Guard: RequireLegal,
      bump: () => useLegalGateStore.getState().bump(),
      read: "/rest/v1/legal_acceptances",
      change: () =>
        void backend.insertRows("legal_acceptances", [
          { user_id: sam.id, document_type: "terms_of_service", document_version: "v0.9", accepted_at: "2999-01-01T00:00:00Z" },
        ]),
      shows: "legal acceptance",
    },
  ])("$name", async ({ Guard, bump, read, change, shows }) => {
    await signInVerifiedBySms();
    render(
      <MemoryRouter initialEntries={["/"]}>
        <Routes>
          <Route element={<Guard />}>
            <Route index element={<EnrolPage bump={bump} />} />
          </Route>
          <Route path="mfa/setup" element={<p>second-factor setup</p>} />
          <Route path="mfa/challenge" element={<p>second-factor challenge</p>} />
          <Route path="legal-acceptance" element={<p>legal acceptance</p>} />
        </Routes>
      </MemoryRouter>,
    );
    // The first decision after mounting shows the loader.
    expect(loader()).not.toBeNull();
    const enrol = await screen.findByRole("button", { name: "Enrol" });

    let release!: () => void;
    backend.injectFault({ path: read, until: new Promise<void>((resolve) => (release = resolve)), times: 1 });
    change();
    const reads = backend.requestsTo(read).length;
    fireEvent.click(enrol);
    await eventually(() => backend.requestsTo(read).length > reads, "the guard's second read");
    // Deciding again: the page stays, with its state.
    expect(loader()).toBeNull();
    expect(screen.getByText("Recovery codes shown")).toBeTruthy();

    release();
    if (shows === "Recovery codes shown")
      await act(async () => {
        await mfa.answers.at(-1);
        // What follows the answer needs no I/O: one turn of the loop settles the guard.
        await new Promise((resolve) => setTimeout(resolve, 0));
      });
    expect(await screen.findByText(shows)).toBeTruthy();
    expect(loader()).toBeNull();
  });
});

describe("useGateDecision", () => {
  type Decision = "passed" | "missing";
  const pending: { userId: string; resolve: (d: Decision) => void }[] = [];
  const decide = (userId: string) => new Promise<Decision>((resolve) => pending.push({ userId, resolve }));
  const answer = (index: number, decision: Decision) => act(async () => pending[index]!.resolve(decision));

  function mount() {
    pending.length = 0;
    return renderHook(({ userId, trigger }) => useGateDecision(userId, trigger, decide), { initialProps: { userId: "u1" as string | null, trigger: 0 } });
  }

  test("a passed decision stays while the same user's gate is decided again, and yields to a new answer", async () => {
    const { result, rerender } = mount();
    expect(result.current).toBe("loading");
    await answer(0, "passed");
    expect(result.current).toBe("passed");

    rerender({ userId: "u1", trigger: 1 });
    expect(result.current).toBe("passed");
    await answer(1, "missing");
    expect(result.current).toBe("missing");

    // Only "passed" is kept: another bump from "missing" waits again.
    rerender({ userId: "u1", trigger: 2 });
    expect(result.current).toBe("loading");
  });

  test.each([
    ["another user", { userId: "u2", trigger: 0 }],
    ["no user", { userId: null, trigger: 0 }],
  ])("with %s the decision starts again from loading", async (_case, props) => {
    const { result, rerender } = mount();
    await answer(0, "passed");
    rerender(props);
    expect(result.current).toBe("loading");
  });

  test("an answer overtaken by a newer decision is dropped", async () => {
    const { result, rerender } = mount();
    await answer(0, "passed");
    rerender({ userId: "u1", trigger: 1 });
    rerender({ userId: "u1", trigger: 2 });
    await answer(2, "passed");
    await answer(1, "missing");
    expect(result.current).toBe("passed");
  });
});

describe("the second-factor pages go on to where the guard was taking the user", () => {
  function Where() {
    const location = useLocation();
    return <p data-testid="where">{location.pathname + location.search}</p>;
  }

  /** A new, onboarded user without a factor, signed in; the guard sends them to set-up. */
  async function newUserAt(entry: string | { pathname: string; state: unknown }) {
    const user = backend.addUser(`next${Math.random()}@example.com`, PASSWORD);
    backend.insertRows("profiles", [{ id: user.id, email: user.email, onboarding_completed_at: "2026-01-01T00:00:00Z" }]);
    expect(await useAuthStore.getState().signIn({ email: user.email, password: PASSWORD })).toEqual({ ok: true });
    render(
      <MemoryRouter initialEntries={[entry]}>
        <Routes>
          <Route element={<RequireMfa />}>
            <Route path="*" element={<Where />} />
          </Route>
          <Route path="mfa/setup" element={<MfaSetupPage />} />
        </Routes>
      </MemoryRouter>,
    );
    await screen.findByRole("button", { name: "Text message" });
    return user;
  }

  async function setUpByText() {
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Text message" })));
    fireEvent.change(screen.getByLabelText("Mobile number"), { target: { value: "(555) 010-3030" } });
    await act(async () => void fireEvent.submit(screen.getByRole("button", { name: "Send code" }).closest("form")!));
    await screen.findByText("Enter the 6-digit code we texted you.");
    fireEvent.change(screen.getByLabelText("Verification code"), { target: { value: backend.texts.at(-1)!.code } });
    await act(async () => void fireEvent.submit(screen.getByRole("button", { name: "Verify & turn on" }).closest("form")!));
  }

  test("a meeting's page, with its query, opens after the factor is set up", async () => {
    await newUserAt("/meeting/m-1?tab=notes");
    await setUpByText();
    expect((await screen.findByTestId("where")).textContent).toBe("/meeting/m-1?tab=notes");
  });

  test.each(["//evil.example/x", "https://evil.example/", "meeting/m-1"])("a target %s ends at /", async (next) => {
    await newUserAt({ pathname: "/mfa/setup", state: { next } });
    await setUpByText();
    expect((await screen.findByTestId("where")).textContent).toBe("/");
  });
});
