// The onboarding wizard and its steps, against the fake backend (and a scripted shell where a step asks it).
import { StrictMode } from "react";
import { afterEach, beforeAll, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";
import { quietConsole } from "../testing/console";

const { backend } = await installFakeBackend();
const { useAuthStore } = await import("../core/auth/store");
const { useToastStore } = await import("../core/toast/store");
const { LEGAL_CHECKBOX_LABELS, LEGAL_DOCUMENT_TYPES } = await import("./legal");
const { BUSINESS_CONTEXT_QUESTIONS } = await import("./onboarding");
const { OnboardingPage, COMPLETION_FAILED } = await import("./OnboardingPage");
const { OnboardingAccountStep, OnboardingLegalStep, OnboardingPrivacyStep } = await import("./OnboardingSteps");
const setup = await import("./OnboardingSetupSteps");
const { OnboardingContextStep, OnboardingPermissionsStep, OnboardingPlanStep, micBlockedMessage } = setup;

const PASSWORD = "long enough";
let users = 0;

const button = (name: string, root: HTMLElement = document.body) => within(root).getByRole("button", { name }) as HTMLButtonElement;
const pressed = (title: RegExp) => screen.getByRole("button", { name: title }).getAttribute("aria-pressed");
const click = (name: string, root?: HTMLElement) => act(async () => void fireEvent.click(button(name, root)));
const heading = () => screen.getByRole("heading", { level: 1 }).textContent;
const toasts = () => useToastStore.getState().toasts.map((t) => ({ title: t.title, description: t.description, variant: t.variant }));
const profileRow = (id: string) => backend.rows("profiles").find((r) => r.id === id)!;
const patches = (column: string) =>
  backend.requestsTo("/rest/v1/profiles").filter((r) => r.method === "PATCH" && column in (JSON.parse(r.body) as Record<string, unknown>));

async function signedIn(profile: Record<string, unknown> = {}) {
  const user = backend.addUser(`onboard${++users}@example.com`, PASSWORD);
  backend.insertRows("profiles", [{ id: user.id, email: user.email, ...profile }]);
  expect(await useAuthStore.getState().signIn({ email: user.email, password: PASSWORD })).toEqual({ ok: true });
  await eventually(() => useAuthStore.getState().profile?.id === user.id, "the profile loaded");
  return user;
}

/** A scripted shell: answers by command; a thrown text is the command's error. */
function enterShell(answers: Record<string, (args: unknown) => unknown>) {
  const calls: string[] = [];
  window.__PENDRO_IPC__ = {
    invoke: async (cmd: string, args: unknown) => {
      calls.push(cmd);
      const answer = answers[cmd];
      if (!answer) throw `Command ${cmd} not found`;
      return answer(args);
    },
    emit: () => Promise.resolve(null),
    listen: () => () => undefined,
  };
  return calls;
}

beforeAll(() => useAuthStore.getState().init());

afterEach(async () => {
  cleanup();
  vi.restoreAllMocks();
  delete window.__PENDRO_IPC__;
  backend.clearFaults();
  await useAuthStore.getState().signOut();
  useToastStore.setState({ toasts: [] });
});

const wizard = () =>
  renderRoute(
    <StrictMode>
      <OnboardingPage />
    </StrictMode>,
    "/onboarding",
  );
const progress = () => Number(screen.getByRole("progressbar").getAttribute("aria-valuenow"));
const step = () => document.querySelector("[data-step]")!.getAttribute("data-step");

async function acceptLegal() {
  for (const type of LEGAL_DOCUMENT_TYPES) fireEvent.click(screen.getByRole("checkbox", { name: LEGAL_CHECKBOX_LABELS[type] }));
  await click("Agree and continue");
}

/** From welcome to the sample step, skipping what may be skipped. */
async function walkToSample() {
  await click("Let's go");
  await click("Continue");
  await eventually(() => step() === "legal", "the legal step");
  await acceptLegal();
  await eventually(() => step() === "privacy", "the privacy step");
  await click("Continue");
  await eventually(() => step() === "permissions", "the permissions step");
  await click("Skip for now");
  await click("Skip for now");
  expect(step()).toBe("integrations");
  await click("Continue");
  if (useAuthStore.getState().profile?.subscriptionTier !== "beta") {
    expect(step()).toBe("plan");
    await click("Continue");
    await eventually(() => step() === "sample", "the sample step");
  }
  expect(step()).toBe("sample");
}

describe("the wizard", () => {
  test("a profile that already completed onboarding is sent to / at once", async () => {
    await signedIn({ onboarding_completed_at: "2026-01-01T00:00:00Z" });
    const { at } = wizard();
    expect(at()).toBe("/");
  });

  test("the decision is taken once: completing from inside doesn't move the user", async () => {
    const user = await signedIn();
    const { at } = wizard();
    expect(heading()).toBe("Welcome to Pendro");
    backend.rows("profiles").find((r) => r.id === user.id)!.onboarding_completed_at = "2026-01-01T00:00:00Z";
    await act(() => useAuthStore.getState().refreshProfile());
    expect(useAuthStore.getState().profile?.onboardingCompletedAt).not.toBeNull();
    expect(at()).toBe("/onboarding");
    expect(heading()).toBe("Welcome to Pendro");
  });

  test("welcome has no badge; the progress starts at 0 and each built step adds its share", async () => {
    await signedIn();
    wizard();
    expect(progress()).toBe(0);
    await click("Let's go");
    expect(screen.getByText("Step 1 of 8")).toBeTruthy();
    expect(progress()).toBeCloseTo(100 / 9, 5);
  });

  test("a new user walks every built step; the rows are written and the wizard ends on /", async () => {
    const user = await signedIn();
    const { at } = wizard();
    await walkToSample();
    expect(screen.getByText("Step 8 of 8")).toBeTruthy();
    await click("Finish setup");
    expect(heading()).toBe("You're set up");
    expect(progress()).toBe(100);
    await click("Enter Pendro");
    await eventually(() => at() === "/", "the wizard went to /");
    expect(profileRow(user.id)).toMatchObject({ account_type: "personal", privacy_mode: false });
    expect(typeof profileRow(user.id).onboarding_completed_at).toBe("string");
    const acceptances = backend.rows("legal_acceptances").filter((r) => r.user_id === user.id);
    expect(acceptances.map((r) => [r.document_type, r.context])).toEqual(LEGAL_DOCUMENT_TYPES.map((t) => [t, "onboarding"]));
    expect(
      backend
        .rows("consent_attestations")
        .filter((r) => r.user_id === user.id)
        .map((r) => r.jurisdiction_notes),
    ).toEqual([{ acknowledged_non_hipaa: true, source: "onboarding" }]);
  });

  test("a refused completion shows an error toast and keeps the user on the last step; a retry goes on", async () => {
    const user = await signedIn();
    const { at } = wizard();
    await walkToSample();
    await click("Finish setup");
    backend.injectFault({ path: "/rest/v1/profiles", method: "PATCH", status: 500, body: { message: "profiles are read-only" }, times: 1 });
    await click("Enter Pendro");
    await eventually(() => toasts().length > 0, "a toast");
    expect(toasts()).toEqual([{ title: COMPLETION_FAILED, description: "profiles are read-only", variant: "error" }]);
    expect(at()).toBe("/onboarding");
    expect(heading()).toBe("You're set up");
    expect(profileRow(user.id).onboarding_completed_at).toBeNull();
    await click("Enter Pendro");
    await eventually(() => at() === "/", "the retry went to /");
  });

  test("the sample step completes onboarding, creates the sample recording and opens its page", async () => {
    const user = await signedIn();
    const { at } = wizard();
    await walkToSample();
    await click("Start a recording");
    await eventually(() => at().startsWith("/meeting/"), "the meeting page");
    const sample = backend.rows("meetings").find((m) => m.title === "Sample recording")!;
    expect(at()).toBe(`/meeting/${sample.id}`);
    expect(sample.status).toBe("recording");
    expect(typeof profileRow(user.id).onboarding_completed_at).toBe("string");
  });

  test("a sample recording that can't be created warns and stays; finishing then writes the completion only once", async () => {
    const user = await signedIn();
    const { at } = wizard();
    await walkToSample();
    backend.injectFault({ path: "/rest/v1/meetings", method: "POST", status: 500, body: { message: "no meetings today" }, times: 1 });
    const before = patches("onboarding_completed_at").length;
    await click("Start a recording");
    await eventually(() => toasts().length > 0, "a toast");
    expect(toasts()).toEqual([{ title: "Couldn't start the recording", description: "no meetings today", variant: "warning" }]);
    expect(step()).toBe("sample");
    expect(button("Start a recording").disabled).toBe(false);
    const completedAt = profileRow(user.id).onboarding_completed_at;
    expect(typeof completedAt).toBe("string");
    await click("Finish setup");
    await click("Enter Pendro");
    await eventually(() => at() === "/", "the wizard went to /");
    expect(patches("onboarding_completed_at").length - before).toBe(1);
    expect(profileRow(user.id).onboarding_completed_at).toBe(completedAt);
  });

  test("a refused completion on the sample step creates nothing and stays", async () => {
    await signedIn();
    wizard();
    await walkToSample();
    const meetings = backend.rows("meetings").length;
    backend.injectFault({ path: "/rest/v1/profiles", method: "PATCH", status: 500, body: { message: "down" }, times: 1 });
    await click("Start a recording");
    await eventually(() => toasts().length > 0, "a toast");
    expect(toasts()).toEqual([{ title: COMPLETION_FAILED, description: "down", variant: "error" }]);
    expect(backend.rows("meetings")).toHaveLength(meetings);
    expect(step()).toBe("sample");
  });
});

function inRouter(element: React.ReactElement) {
  return render(<MemoryRouter>{element}</MemoryRouter>);
}

describe("the plan step", () => {
  const tierCalls = () => backend.requestsTo("/functions/v1/set-tier").map((r) => JSON.parse(r.body) as unknown);

  test("comes after context for a non-beta user and never for beta", async () => {
    await signedIn({ subscription_tier: "student" });
    wizard();
    await walkToSample();
    cleanup();
    await useAuthStore.getState().signOut();
    const before = tierCalls().length;
    await signedIn({ subscription_tier: "beta" });
    wizard();
    await walkToSample();
    expect(tierCalls().length).toBe(before);
  });

  test('"pro" is submitted untouched, also when it is the current tier; a choice is submitted as chosen', async () => {
    const user = await signedIn({ subscription_tier: "pro" });
    const onNext = vi.fn();
    const before = tierCalls().length;
    inRouter(<OnboardingPlanStep onNext={onNext} />);
    expect(screen.getByRole("radio", { name: /Pro/ }).getAttribute("aria-checked")).toBe("true");
    await click("Continue");
    await eventually(() => onNext.mock.calls.length === 1, "went on");
    fireEvent.click(screen.getByRole("radio", { name: /Business/ }));
    await click("Continue");
    await eventually(() => onNext.mock.calls.length === 2, "went on again");
    expect(tierCalls().slice(before)).toEqual([{ tier: "pro" }, { tier: "business" }]);
    expect(profileRow(user.id).subscription_tier).toBe("business");
  });

  test('a refusal stays on the step with "Couldn\'t set your plan"', async () => {
    await signedIn();
    const onNext = vi.fn();
    inRouter(<OnboardingPlanStep onNext={onNext} />);
    backend.injectFault({ path: "/functions/v1/set-tier", status: 503, body: { error: { code: "down", message: "billing is down" } }, times: 1 });
    await click("Continue");
    await eventually(() => toasts().length > 0, "a toast");
    expect(toasts()).toEqual([{ title: "Couldn't set your plan", description: "billing is down", variant: "error" }]);
    expect(onNext).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: /Continue/ })).toBeTruthy();
  });
});

describe("the account step", () => {
  test("the chosen card is the wizard's; Continue writes only the last choice, once, and goes on", async () => {
    const user = await signedIn();
    const onNext = vi.fn();
    let type: "personal" | "business" = "personal";
    const view = inRouter(<OnboardingAccountStep onNext={onNext} accountType={type} onAccountTypeChange={(t) => (type = t)} />);
    const rerender = () =>
      view.rerender(
        <MemoryRouter>
          <OnboardingAccountStep onNext={onNext} accountType={type} onAccountTypeChange={(t) => (type = t)} />
        </MemoryRouter>,
      );
    expect(pressed(/^Personal/)).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: /^Business/ }));
    rerender();
    fireEvent.click(screen.getByRole("button", { name: /^Personal/ }));
    rerender();
    fireEvent.click(screen.getByRole("button", { name: /^Business/ }));
    rerender();
    expect(pressed(/^Business/)).toBe("true");
    const before = patches("account_type").length;
    await click("Continue");
    await eventually(() => onNext.mock.calls.length === 1, "went on");
    expect(
      patches("account_type")
        .slice(before)
        .map((r) => JSON.parse(r.body)),
    ).toEqual([{ account_type: "business" }]);
    expect(profileRow(user.id).account_type).toBe("business");
  });

  test("a refused write goes on silently", async () => {
    await signedIn();
    const onNext = vi.fn();
    backend.injectFault({ path: "/rest/v1/profiles", method: "PATCH", status: 500, body: { message: "nope" }, times: 1 });
    inRouter(<OnboardingAccountStep onNext={onNext} accountType="personal" onAccountTypeChange={() => undefined} />);
    await click("Continue");
    await eventually(() => onNext.mock.calls.length === 1, "went on");
    expect(toasts()).toEqual([]);
  });
});

describe("the legal step", () => {
  test("a refused acceptance warns and stays with the boxes checked", async () => {
    const user = await signedIn();
    const onNext = vi.fn();
    backend.injectFault({ path: "/rest/v1/legal_acceptances", method: "POST", status: 500, body: { message: "disk full" }, times: 1 });
    inRouter(<OnboardingLegalStep onNext={onNext} />);
    await acceptLegal();
    await eventually(() => toasts().length > 0, "a toast");
    expect(toasts()).toEqual([{ title: "Couldn't record your agreement", description: "Couldn't record agreement: disk full", variant: "warning" }]);
    expect(onNext).not.toHaveBeenCalled();
    expect(button("Agree and continue").disabled).toBe(false);
    expect(backend.rows("consent_attestations").filter((r) => r.user_id === user.id)).toHaveLength(0);
  });
});

describe("the privacy step", () => {
  test.each<[string, Record<string, unknown>, RegExp, boolean]>([
    ["a new profile arrives on Standard", {}, /^Standard/, false],
    ["privacy mode on arrives on Zero third-party training, and writes true again", { privacy_mode: true }, /^Zero third-party training/, true],
  ])("%s", async (_, profile, selected, written) => {
    const user = await signedIn(profile);
    const onNext = vi.fn();
    inRouter(<OnboardingPrivacyStep onNext={onNext} />);
    expect(pressed(selected)).toBe("true");
    const before = patches("privacy_mode").length;
    await click("Continue");
    await eventually(() => onNext.mock.calls.length === 1, "went on");
    expect(
      patches("privacy_mode")
        .slice(before)
        .map((r) => JSON.parse(r.body)),
    ).toEqual([{ privacy_mode: written }]);
    expect(profileRow(user.id).privacy_mode).toBe(written);
  });

  test("choosing the other card writes it; a refusal shows the error toast and stays", async () => {
    const user = await signedIn();
    const onNext = vi.fn();
    inRouter(<OnboardingPrivacyStep onNext={onNext} />);
    fireEvent.click(screen.getByRole("button", { name: /^Zero third-party training/ }));
    backend.injectFault({ path: "/rest/v1/profiles", method: "PATCH", status: 403, body: { message: "not yours" }, times: 1 });
    await click("Continue");
    await eventually(() => toasts().length > 0, "a toast");
    expect(toasts()).toEqual([{ title: "Couldn't save your choice", description: "not yours", variant: "error" }]);
    expect(onNext).not.toHaveBeenCalled();
    await click("Continue");
    await eventually(() => onNext.mock.calls.length === 1, "went on");
    expect(profileRow(user.id).privacy_mode).toBe(true);
  });

  test("without a profile no card is selected and Continue stays disabled", () => {
    inRouter(<OnboardingPrivacyStep onNext={vi.fn()} />);
    expect(pressed(/^Standard/)).toBe("false");
    expect(pressed(/^Zero third-party training/)).toBe("false");
    expect(button("Continue").disabled).toBe(true);
  });
});

describe("the context step", () => {
  const field = (label: string) => screen.getByLabelText(label) as HTMLTextAreaElement;
  const type = (label: string, text: string) => fireEvent.change(field(label), { target: { value: text } });
  const [what, customer, motion] = BUSINESS_CONTEXT_QUESTIONS;

  test("a business account with two of four answers stores two pieces and keeps its other facts", async () => {
    const user = await signedIn({ profile_facts: { company: "Acme", sales_motion: "old motion" } });
    const onNext = vi.fn();
    inRouter(<OnboardingContextStep onNext={onNext} accountType="business" />);
    expect(heading()).toBe("Tell Pendro about your business");
    expect(field(motion!.label).value).toBe("old motion");
    type(what!.label, "  Fractional CFO ");
    type(motion!.label, "");
    type(customer!.label, "Seed founders");
    expect(screen.getByText(/filled ·/).textContent).toBe("2 of 4 filled · edit any of this in Settings → Profile.");
    await click("Save and continue");
    await eventually(() => onNext.mock.calls.length === 1, "went on");
    expect(profileRow(user.id).business_context).toBe(`${what!.label}\nFractional CFO\n\n${customer!.label}\nSeed founders`);
    expect(profileRow(user.id).profile_facts).toEqual({
      company: "Acme",
      sales_motion: "old motion",
      what_you_do: "Fractional CFO",
      target_customer: "Seed founders",
    });
  });

  test("Skip for now writes nothing even with answers typed; no answers write nothing either", async () => {
    await signedIn();
    const onNext = vi.fn();
    const before = patches("business_context").length;
    inRouter(<OnboardingContextStep onNext={onNext} accountType="personal" />);
    expect(heading()).toBe("Tell Pendro a little about you");
    type("What do you do?", "PM at a fintech");
    await click("Skip for now");
    cleanup();
    inRouter(<OnboardingContextStep onNext={onNext} accountType="personal" />);
    type("What do you do?", "   ");
    await click("Save and continue");
    expect(onNext).toHaveBeenCalledTimes(2);
    expect(patches("business_context").length).toBe(before);
  });

  test("a refusal warns and keeps the answers as typed", async () => {
    await signedIn();
    const onNext = vi.fn();
    inRouter(<OnboardingContextStep onNext={onNext} accountType="personal" />);
    type("What do you do?", "PM");
    backend.injectFault({ path: "/rest/v1/profiles", method: "PATCH", status: 500, body: { message: "later" }, times: 1 });
    await click("Save and continue");
    await eventually(() => toasts().length > 0, "a toast");
    expect(toasts()).toEqual([{ title: "Couldn't save your context", description: "later", variant: "warning" }]);
    expect(onNext).not.toHaveBeenCalled();
    expect(field("What do you do?").value).toBe("PM");
  });

  test("stored facts that change replace the answers; a re-read with the same facts keeps what is typed", async () => {
    const user = await signedIn({ profile_facts: { what_you_do: "stored" } });
    inRouter(<OnboardingContextStep onNext={vi.fn()} accountType="personal" />);
    type("What do you do?", "typing…");
    await act(() => useAuthStore.getState().refreshProfile());
    expect(field("What do you do?").value).toBe("typing…");
    profileRow(user.id).profile_facts = { what_you_do: "changed elsewhere" };
    await act(() => useAuthStore.getState().refreshProfile());
    expect(field("What do you do?").value).toBe("changed elsewhere");
  });
});

describe("the permissions step", () => {
  const row = (id: string) => document.querySelector(`[data-permission=${id}]`) as HTMLElement;
  const grant = (id: string) => click("Grant", row(id));
  const granted = (id: string) => within(row(id)).queryByText("Granted") !== null;

  function permissions(onNext = vi.fn()) {
    inRouter(<OnboardingPermissionsStep onNext={onNext} />);
    return onNext;
  }

  test("outside the shell each Grant marks its row granted; Continue waits for microphone and system audio", async () => {
    const onNext = permissions();
    expect(button("Continue").disabled).toBe(true);
    await grant("notifications");
    expect(button("Continue").disabled).toBe(true);
    await grant("mic");
    expect(button("Continue").disabled).toBe(true);
    await grant("system");
    expect(button("Continue").disabled).toBe(false);
    await click("Continue");
    expect(onNext).toHaveBeenCalledTimes(1);
  });

  test("Skip for now always goes on", async () => {
    const onNext = permissions();
    await click("Skip for now");
    expect(onNext).toHaveBeenCalledTimes(1);
  });

  test("on linux: a denied probe shows the platform's text and the settings button; Grant again hides it until the next refusal", async () => {
    let probe: unknown = "denied";
    const calls = enterShell({
      "plugin:os|platform": () => "linux",
      "plugin:notification|is_permission_granted": () => false,
      probe_mic: () => probe,
      "plugin:shell|open": () => {
        throw "Opening this address is not allowed";
      },
    });
    permissions();
    await eventually(() => calls.includes("plugin:notification|is_permission_granted"), "the arrival check");
    expect(within(row("system")).getByText("Captures the speakers' output")).toBeTruthy();
    await grant("mic");
    expect(within(row("mic")).getByRole("alert").textContent).toBe(micBlockedMessage("linux"));
    // The shell refuses settings pages; nothing shows of it.
    await click("Open Microphone settings");
    await eventually(() => calls.includes("plugin:shell|open"), "the opener asked");
    expect(within(row("mic")).getByRole("alert").textContent).toBe(micBlockedMessage("linux"));
    let release!: (answer: string) => void;
    probe = new Promise((r) => (release = r));
    await grant("mic");
    expect(screen.queryByRole("button", { name: "Open Microphone settings" })).toBeNull();
    expect(within(row("mic")).queryByRole("alert")).toBeNull();
    expect(within(row("mic")).getByRole("button", { name: "Requesting…" }).hasAttribute("disabled")).toBe(true);
    await act(async () => release("denied"));
    expect(screen.getByRole("button", { name: "Open Microphone settings" })).toBeTruthy();
    probe = "authorized";
    await grant("mic");
    expect(granted("mic")).toBe(true);
    expect(granted("system")).toBe(false);
    expect(button("Continue").disabled).toBe(true);
    await grant("system");
    expect(button("Continue").disabled).toBe(false);
  });

  test.each<[string, string, string]>([
    ["windows: the blocked text names the Windows setting", "windows", micBlockedMessage("windows")],
    ["macos: the other text", "macos", micBlockedMessage("macos")],
  ])("%s", async (_, platform, text) => {
    const calls = enterShell({ "plugin:os|platform": () => platform, "plugin:notification|is_permission_granted": () => false, probe_mic: () => "denied" });
    permissions();
    await eventually(() => calls.includes("plugin:notification|is_permission_granted"), "the arrival check");
    await grant("mic");
    expect(within(row("mic")).getByRole("alert").textContent).toBe(text);
    expect(text.includes("Let desktop apps access your microphone")).toBe(platform === "windows");
  });

  test("windows: system audio arrives granted; notifications already permitted arrive granted", async () => {
    const calls = enterShell({ "plugin:os|platform": () => "windows", "plugin:notification|is_permission_granted": () => true });
    permissions();
    await eventually(() => calls.includes("plugin:notification|is_permission_granted"), "the arrival check");
    await eventually(() => granted("notifications"), "notifications granted");
    expect(granted("system")).toBe(true);
    expect(within(row("system")).getByText("WASAPI loopback — auto-granted on Windows")).toBeTruthy();
    expect(granted("mic")).toBe(false);
  });

  test("macos: system audio before the microphone shows the hint; the microphone grants both", async () => {
    const calls = enterShell({ "plugin:os|platform": () => "macos", "plugin:notification|is_permission_granted": () => false, probe_mic: () => "authorized" });
    permissions();
    await eventually(() => calls.includes("plugin:notification|is_permission_granted"), "the arrival check");
    await grant("system");
    expect(within(row("system")).getByRole("alert").textContent).toBe(setup.SYSTEM_NEEDS_MIC);
    expect(granted("system")).toBe(false);
    await grant("mic");
    expect(granted("mic")).toBe(true);
    expect(granted("system")).toBe(true);
  });

  test.each<[string, () => unknown, string | null]>([
    ["granted", () => "granted", null],
    ["denied", () => "denied", setup.NOTIFICATIONS_DENIED],
    [
      "a failed request shows its text",
      () => {
        throw "notification daemon unavailable";
      },
      "notification daemon unavailable",
    ],
  ])("notifications: %s", async (_, answer, message) => {
    const calls = enterShell({
      "plugin:os|platform": () => "linux",
      "plugin:notification|is_permission_granted": () => false,
      "plugin:notification|request_permission": answer,
    });
    permissions();
    await eventually(() => calls.includes("plugin:notification|is_permission_granted"), "the arrival check");
    await grant("notifications");
    expect(granted("notifications")).toBe(message === null);
    expect(within(row("notifications")).queryByRole("alert")?.textContent ?? null).toBe(message);
  });

  test("an unknown probe answer asks to try again; failed arrival checks are only logged", async () => {
    const logged = quietConsole("warn", /^onboarding:/);
    const before = logged.lines().length;
    const calls = enterShell({ probe_mic: () => "unknown" });
    permissions();
    await eventually(() => logged.lines().length - before === 2, "both arrival checks failed");
    await grant("mic");
    expect(within(row("mic")).getByRole("alert").textContent).toBe(setup.MIC_UNCONFIRMED);
    expect(calls).toContain("probe_mic");
  });
});
