// The wizard's connect step against the fake backend and a scripted shell.
import { afterEach, beforeAll, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import type { TestShell } from "../testing/fake-shell";

const { backend } = await installFakeBackend();
const { useAuthStore } = await import("../core/auth/store");
const { useToastStore } = await import("../core/toast/store");
const { enterFakeShell } = await import("../testing/fake-shell");
const { consentReturn, scriptIntegrationSync, scriptOAuthAccount } = await import("../../tools/fake-backend/fixtures");
const { OnboardingIntegrationsStep } = await import("./OnboardingIntegrationsStep");

const PASSWORD = "long enough";
let users = 0;
let shell: TestShell | null = null;

const toasts = () => useToastStore.getState().toasts.map((t) => [t.variant, t.title, t.description]);
const card = (id: string) => document.querySelector(`[data-card=${id}]`) as HTMLElement;
const connectOn = (id: string) => act(async () => void fireEvent.click(card(id).querySelector("button")!));

async function signedIn(tier = "pro") {
  const user = backend.addUser(`connect${++users}@example.com`, PASSWORD);
  backend.insertRows("profiles", [{ id: user.id, email: user.email, subscription_tier: tier }]);
  expect(await useAuthStore.getState().signIn({ email: user.email, password: PASSWORD })).toEqual({ ok: true });
  await eventually(() => useAuthStore.getState().profile?.id === user.id, "the profile loaded");
  return user;
}

/** The desktop shell whose browser approves every consent at once. */
function desktop() {
  shell = enterFakeShell("main").oauth((url) => {
    const back = consentReturn(backend, url);
    return back && { ...back, error: null };
  });
}

beforeAll(() => useAuthStore.getState().init());
afterEach(async () => {
  cleanup();
  shell?.leave();
  shell = null;
  scriptIntegrationSync(backend, null);
  await useAuthStore.getState().signOut();
  useToastStore.setState({ toasts: [] });
});

const show = (accountType: "personal" | "business" = "personal", onNext = vi.fn()) => {
  render(<OnboardingIntegrationsStep onNext={onNext} accountType={accountType} />);
  return onNext;
};

describe("the connect step", () => {
  test.each([
    ["personal", ["mail", "crm"]],
    ["business", ["crm", "mail"]],
  ] as const)("a %s account sees the sections in its order; Continue goes on", async (type, order) => {
    await signedIn();
    const onNext = show(type);
    expect([...document.querySelectorAll("[data-section]")].map((s) => s.getAttribute("data-section"))).toEqual(order);
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    expect(onNext).toHaveBeenCalledTimes(1);
  });

  test("in a plain browser Connect shows the desktop-app text", async () => {
    await signedIn();
    show();
    await connectOn("google");
    expect(toasts()).toEqual([["error", "Couldn't connect Google", "Connecting accounts requires the desktop app — not available in the browser preview."]]);
  });

  test("a Google connect that grants reading says so, marks the card and offers the brain; confirming turns it on", async () => {
    const user = await signedIn("pro");
    scriptOAuthAccount(backend, "google", {
      email: user.email,
      scopes: ["https://www.googleapis.com/auth/gmail.readonly", "https://www.googleapis.com/auth/gmail.send"],
    });
    desktop();
    show();
    await connectOn("google");
    await eventually(() => screen.queryByText("Build your brain from Gmail?") !== null, "the brain's offer");
    expect(toasts()[0]).toEqual(["success", "Connected", "Google Calendar + Gmail are linked."]);
    expect(card("google").textContent).toContain(`Connected · ${user.email}`);
    await eventually(() => backend.requestsTo("/functions/v1/calendar-sync").length > 0, "the calendar sync");
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Build my brain" })));
    await eventually(() => screen.queryByText("Build your brain from Gmail?") === null, "the offer closed");
    expect(
      backend
        .rows("email_ingest_prefs")
        .filter((r) => r.user_id === user.id)
        .map((r) => r.enabled),
    ).toEqual([true]);
  });

  test.each<[string, Record<string, unknown>, string[][]]>([
    ["facts learned", { results: [{ connector_id: "hubspot", facts: 3 }] }, [["success", "Brain updated", "Learned 3 facts from HubSpot."]]],
    ["one fact", { results: [{ connector_id: "hubspot", facts: 1 }] }, [["success", "Brain updated", "Learned 1 fact from HubSpot."]]],
    [
      "nothing yet",
      { results: [{ connector_id: "hubspot", facts: 0 }] },
      [["info", "Connected", "No records to import from HubSpot yet — new activity flows in automatically."]],
    ],
    ["skipped", { results: [{ connector_id: "hubspot", skipped: true, reason: "tier" }] }, []],
  ])("a HubSpot import with %s", async (_, answer, after) => {
    await signedIn();
    scriptIntegrationSync(backend, answer);
    desktop();
    show();
    await connectOn("hubspot");
    await eventually(
      () => card("hubspot").textContent?.includes("Connected") === true && !card("hubspot").textContent?.includes("Syncing"),
      "the import ended",
    );
    expect(toasts()).toEqual([["success", "Connected", "HubSpot is linked — Pendro is reading it into your brain."], ...after]);
  });
});
