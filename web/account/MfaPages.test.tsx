// The second-factor pages against the fake backend.
import { StrictMode } from "react";
import { afterEach, beforeAll, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { AuthError } from "@supabase/supabase-js";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";
import { ageTexts, totpCode } from "../../tools/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useAuthStore } = await import("../core/auth/store");
const { useToastStore } = await import("../core/toast/store");
const { useMfaGateStore } = await import("./gates");
const { MfaChallengePage, MfaSetupPage } = await import("./MfaPages");

const PASSWORD = "a long password";
let users = 0;

const toasts = () => useToastStore.getState().toasts.map((t) => ({ title: t.title, description: t.description, variant: t.variant }));
const lastToast = () => toasts().at(-1);
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const click = (name: string) => act(async () => void fireEvent.click(button(name)));
const submit = (name: string) => act(async () => void fireEvent.submit(button(name).closest("form")!));
const codeField = () => screen.getByLabelText("Verification code") as HTMLInputElement;
const enterCode = (code: string) => fireEvent.change(codeField(), { target: { value: code } });
const other = (code: string) => (code === "000000" ? "111111" : "000000");
const textsTo = (phone: string) => backend.texts.filter((t) => t.phone === phone).length;
// The backend texts a user at most once a minute.
const aMinutePasses = () => ageTexts(backend, 61_000);

async function signedIn(setup: (user: ReturnType<typeof backend.addUser>) => void = () => undefined) {
  const user = backend.addUser(`mfa${++users}@example.com`, PASSWORD);
  setup(user);
  expect(await useAuthStore.getState().signIn({ email: user.email, password: PASSWORD })).toEqual({ ok: true });
  return user;
}

/** A verified authenticator factor of a user, with its key, made outside the page. */
async function withTotp(user: ReturnType<typeof backend.addUser>) {
  const { data } = await supabase.auth.mfa.enroll({ factorType: "totp", friendlyName: "App" });
  await supabase.auth.mfa.challengeAndVerify({ factorId: data!.id, code: await totpCode(data!.totp.secret, Date.now()) });
  await useAuthStore.getState().signIn({ email: user.email, password: PASSWORD });
  return data!.totp.secret;
}

function withPhone(phone: string) {
  return (user: ReturnType<typeof backend.addUser>) => void backend.insertRows("mfa_phone_factors", [{ user_id: user.id, phone }]);
}

const setupPage = () =>
  renderRoute(
    <StrictMode>
      <MfaSetupPage />
    </StrictMode>,
    "/mfa/setup",
  );
const challengePage = () =>
  renderRoute(
    <StrictMode>
      <MfaChallengePage />
    </StrictMode>,
    "/mfa/challenge",
  );

beforeAll(() => useAuthStore.getState().init());

afterEach(async () => {
  cleanup();
  vi.restoreAllMocks();
  backend.clearFaults();
  await useAuthStore.getState().signOut();
  useToastStore.setState({ toasts: [] });
});

describe("MfaSetupPage: who may set up", () => {
  test.each<[string, "panels" | "/mfa/challenge", (user: ReturnType<typeof backend.addUser>) => Promise<void>]>([
    ["a user without a factor", "panels", async () => undefined],
    ["a factor the session hasn't passed", "/mfa/challenge", async (u) => void (await withTotp(u))],
    ["a number the session hasn't passed", "/mfa/challenge", async (u) => withPhone("+15550001111")(u)],
    // aal2 from an app added beside the number (the backend's hook missing, say) is not the text check.
    [
      "a number, and an app this session passed, but not the text",
      "/mfa/challenge",
      async (u) => {
        await withTotp(u);
        withPhone("+15550003333")(u);
      },
    ],
    [
      "a session passed by text",
      "panels",
      async (u) => {
        withPhone("+15550002222")(u);
        await supabase.functions.invoke("send-sms-otp", { body: {} });
        await supabase.functions.invoke("verify-sms-otp", { body: { code: backend.texts.at(-1)!.code } });
      },
    ],
  ])("%s: %s", async (_, expected, arrange) => {
    const user = await signedIn();
    await arrange(user);
    const enrolments = () => backend.requestsTo("/auth/v1/factors").filter((r) => r.method === "POST").length;
    const before = enrolments();
    const page = setupPage();
    if (expected === "panels") {
      await screen.findByTestId("totp-secret");
      expect(button("Text message").getAttribute("aria-pressed")).toBe("false");
      // Once, though development mounts the panel twice.
      expect(enrolments() - before).toBe(1);
      expect(toasts()).toEqual([]);
      expect(user.factors.filter((f) => f.status === "unverified")).toHaveLength(1);
    } else {
      await eventually(() => page.at() === expected, "the challenge");
      expect(page.router.state.historyAction).toBe("REPLACE");
      expect(user.factors.filter((f) => f.status === "unverified")).toHaveLength(0);
    }
  });

  test("an unreadable status offers a retry, never the panels", async () => {
    await signedIn();
    vi.spyOn(supabase.auth.mfa, "getAuthenticatorAssuranceLevel").mockResolvedValueOnce({ data: null, error: new AuthError("down") });
    setupPage();
    await screen.findByText("Couldn't check your two-step verification. Check your connection and try again.");
    expect(screen.queryByRole("button", { name: "Authenticator app" })).toBeNull();
    await click("Try again");
    await screen.findByTestId("totp-secret");
  });
});

describe("MfaSetupPage: the authenticator app", () => {
  test("a wrong code is refused and emptied; the right one turns it on and lets the guard look again", async () => {
    const user = await signedIn();
    const page = setupPage();
    const secret = (await screen.findByTestId("totp-secret")).textContent!;
    const image = screen.getByRole("img", { name: "Authenticator QR code" }) as HTMLImageElement;
    expect(image.getAttribute("src")).toMatch(/^data:image\/svg\+xml;utf-8,%3Csvg/);
    expect(button("Verify & turn on").disabled).toBe(true);

    const code = await totpCode(secret, Date.now());
    enterCode(other(code));
    await submit("Verify & turn on");
    await eventually(() => lastToast()?.title === "Verification failed", "the refusal");
    expect(lastToast()).toEqual({ title: "Verification failed", description: "Invalid TOTP code entered", variant: "error" });
    expect(codeField().value).toBe("");

    const trigger = useMfaGateStore.getState().trigger;
    enterCode(code);
    await submit("Verify & turn on");
    await eventually(() => page.at() === "/", "the way in");
    expect(page.router.state.historyAction).toBe("REPLACE");
    expect(lastToast()).toEqual({ title: "Two-step verification on", description: "Your account is now protected.", variant: "success" });
    expect(useMfaGateStore.getState().trigger).toBe(trigger + 1);
    expect(user.factors.map((f) => f.status)).toEqual(["verified"]);
  });

  test("switching away and back removes the first enrolment and shows a new key", async () => {
    const user = await signedIn();
    setupPage();
    const first = (await screen.findByTestId("totp-secret")).textContent;
    await click("Text message");
    expect(screen.getByLabelText("Mobile number")).toBeTruthy();
    await click("Authenticator app");
    await eventually(
      () => screen.queryByTestId("totp-secret")?.textContent !== undefined && screen.getByTestId("totp-secret").textContent !== first,
      "a new key",
    );
    expect(user.factors).toHaveLength(1);
  });

  test("a failed enrolment says so", async () => {
    await signedIn();
    backend.injectFault({
      method: "POST",
      path: "/auth/v1/factors",
      status: 422,
      body: { msg: "Enrollment is switched off", error_code: "mfa_totp_enroll_not_enabled" },
    });
    setupPage();
    await screen.findByText("Couldn't load the QR code. Reopen this screen to retry.");
    expect(lastToast()).toEqual({ title: "Couldn't start setup", description: "Enrollment is switched off", variant: "error" });
  });
});

describe("MfaSetupPage: text messages", () => {
  async function phoneStep() {
    const user = await signedIn();
    const page = setupPage();
    await screen.findByTestId("totp-secret");
    await click("Text message");
    return { user, page };
  }

  test("a number that fails the check sends nothing", async () => {
    await phoneStep();
    const before = backend.requestsTo("/functions/v1/send-sms-otp").length;
    fireEvent.change(screen.getByLabelText("Mobile number"), { target: { value: "+0 12" } });
    await submit("Send code");
    expect(lastToast()).toEqual({
      title: "Check the number",
      description: "Enter a valid mobile number — US numbers can be just the 10 digits.",
      variant: "error",
    });
    expect(backend.requestsTo("/functions/v1/send-sms-otp")).toHaveLength(before);
  });

  test("send, a failed send, a wrong code, another number, the right code", async () => {
    const { user, page } = await phoneStep();
    fireEvent.change(screen.getByLabelText("Mobile number"), { target: { value: "(555) 123-4567" } });
    backend.injectFault({ path: "/functions/v1/send-sms-otp", status: 400, body: { error: "Texts to that number are blocked." }, times: 1 });
    await submit("Send code");
    await eventually(() => lastToast()?.title === "Couldn't send the code", "the send failure");
    expect(lastToast()?.description).toBe("Texts to that number are blocked.");
    expect(screen.getByLabelText("Mobile number")).toBeTruthy();

    await submit("Send code");
    await screen.findByText("Enter the 6-digit code we texted you.");
    expect(lastToast()).toEqual({ title: "Code sent", description: "We texted a code to +15551234567.", variant: "info" });
    const code = backend.texts.at(-1)!.code;
    enterCode(other(code));
    await submit("Verify & turn on");
    await eventually(() => lastToast()?.title === "Verification failed", "the refusal");
    expect(lastToast()?.description).toBe("That code didn't match.");
    expect(codeField().value).toBe("");

    await click("Use a different number");
    expect((screen.getByLabelText("Mobile number") as HTMLInputElement).value).toBe("(555) 123-4567");
    aMinutePasses();
    await submit("Send code");
    await screen.findByText("Enter the 6-digit code we texted you.");
    expect(codeField().value).toBe("");
    enterCode(backend.texts.at(-1)!.code);
    await submit("Verify & turn on");
    await eventually(() => page.at() === "/", "the way in");
    expect(backend.rows("mfa_phone_factors").find((r) => r.user_id === user.id)?.phone).toBe("+15551234567");
  });
});

describe("MfaChallengePage", () => {
  test("with a number and an app: the text first, sent once; switching back sends nothing, Resend does; the app's code passes", async () => {
    const phone = "+15557654321";
    const user = await signedIn();
    const secret = await withTotp(user);
    withPhone(phone)(user);
    const page = challengePage();
    await screen.findByText("Enter the 6-digit code we texted to •••4321.");
    await eventually(() => textsTo(phone) === 1, "the automatic send");

    await click("Authenticator app");
    expect(screen.getByText("Enter the 6-digit code from your authenticator app.")).toBeTruthy();
    await click("Text message to •••4321");
    expect(screen.getByText("Enter the 6-digit code we texted to •••4321.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Text message to •••4321" })).toBeNull();
    aMinutePasses();
    await click("Resend code");
    await eventually(() => textsTo(phone) === 2, "the resend");

    await click("Authenticator app");
    const trigger = useMfaGateStore.getState().trigger;
    enterCode(await totpCode(secret, Date.now()));
    await submit("Verify");
    await eventually(() => page.at() === "/", "the way in");
    expect(page.router.state.historyAction).toBe("REPLACE");
    expect(useMfaGateStore.getState().trigger).toBe(trigger + 1);
    expect(textsTo(phone)).toBe(2);
  });

  test("a wrong texted code is refused and emptied; the right one passes", async () => {
    const phone = "+15550003333";
    await signedIn(withPhone(phone));
    const page = challengePage();
    await eventually(() => textsTo(phone) === 1, "the automatic send");
    const code = backend.texts.at(-1)!.code;
    enterCode(other(code));
    await submit("Verify");
    await eventually(() => lastToast()?.title === "That code didn't work", "the refusal");
    expect(lastToast()).toEqual({ title: "That code didn't work", description: "That code didn't match.", variant: "error" });
    expect(codeField().value).toBe("");
    enterCode(code);
    await submit("Verify");
    await eventually(() => page.at() === "/", "the way in");
    expect(toasts().filter((t) => t.variant === "success")).toEqual([]);
  });

  test("a failed automatic send is not tried again by itself", async () => {
    const phone = "+15550004444";
    await signedIn(withPhone(phone));
    const sends = () => backend.requestsTo("/functions/v1/send-sms-otp").length;
    const before = sends();
    backend.injectFault({ path: "/functions/v1/send-sms-otp", status: 400, body: { error: "Provider is down." }, times: 1 });
    challengePage();
    await eventually(() => lastToast()?.title === "Couldn't send the code", "the failure");
    expect(lastToast()?.description).toBe("Provider is down.");
    expect(button("Resend code").disabled).toBe(false);
    expect(sends() - before).toBe(1);
    await click("Resend code");
    await eventually(() => textsTo(phone) === 1, "the resend");
    expect(sends() - before).toBe(2);
  });

  test.each<[string, () => void, string[] | null]>([
    [
      "the factor list fails, a number exists",
      // The number's read asks the same server for the user, so the list alone fails in the client.
      () => void vi.spyOn(supabase.auth.mfa, "listFactors").mockResolvedValue({ data: null, error: new AuthError("no") }),
      ["sms"],
    ],
    [
      "both reads fail",
      () => {
        backend.injectFault({ path: "/auth/v1/user", status: 422, body: { msg: "no" } });
        backend.injectFault({ path: "/rest/v1/mfa_phone_factors", status: 500, body: { message: "no" } });
      },
      null,
    ],
  ])("%s", async (_, fail, methods) => {
    const user = await signedIn();
    await withTotp(user);
    withPhone("+15550005555")(user);
    fail();
    const page = challengePage();
    if (methods === null) {
      await screen.findByText("No verification method is set up on this account.");
      await click("Set up two-step verification");
      expect(page.at()).toBe("/mfa/setup");
      expect(page.router.state.historyAction).toBe("REPLACE");
    } else {
      await screen.findByText("Enter the 6-digit code we texted to •••5555.");
      expect(screen.queryByText("Use a different method")).toBeNull();
    }
  });

  test("Sign out ends the session", async () => {
    await signedIn(withPhone("+15550006666"));
    challengePage();
    await click("Sign out");
    await eventually(() => useAuthStore.getState().user === null, "the sign-out");
  });
});
