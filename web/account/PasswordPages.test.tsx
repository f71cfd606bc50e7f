// The forgotten-password and reset pages against the fake backend.
import { afterEach, beforeAll, describe, expect, test } from "vitest";
import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";
import { totpCode } from "../../tools/fake-backend";

const { backend, url } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useAuthStore } = await import("../core/auth/store");
const { useToastStore } = await import("../core/toast/store");
const { ForgotPasswordPage, ResetPasswordPage, INVALID_RESET_LINK } = await import("./PasswordPages");

const PASSWORD = "a long password";
let users = 0;
const newUser = () => backend.addUser(`reset${++users}@example.com`, PASSWORD);

const toasts = () => useToastStore.getState().toasts.map((t) => ({ title: t.title, description: t.description, variant: t.variant }));
const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const button = (name: string) => screen.getByRole("button", { name });
const submit = (name: string) => act(async () => void fireEvent.submit(button(name).closest("form")!));
const heading = () => screen.getByRole("heading", { level: 1 }).textContent;

beforeAll(() => useAuthStore.getState().init());

afterEach(async () => {
  cleanup();
  backend.clearFaults();
  await useAuthStore.getState().signOut();
  useToastStore.setState({ toasts: [] });
});

async function signIn(email: string) {
  expect(await useAuthStore.getState().signIn({ email, password: PASSWORD })).toEqual({ ok: true });
}

/** Follows the reset mail the way the page's address would: the code is exchanged with the kept verifier. */
async function openResetLink(email: string) {
  expect((await supabase.auth.resetPasswordForEmail(email, { redirectTo: "http://app.example/reset-password" })).error).toBeNull();
  const code = new URL(backend.mails.at(-1)!.link!).searchParams.get("code")!;
  expect((await supabase.auth.exchangeCodeForSession(code)).error).toBeNull();
}

/** A code bound to a reset request's verifier that the backend didn't mark as recovery: only the client's event says so. */
async function openLinkKnownByTheEventAlone(userId: string, email: string) {
  await supabase.auth.resetPasswordForEmail(email);
  const challenge = JSON.parse(backend.requestsTo("/auth/v1/recover").at(-1)!.body).code_challenge as string;
  expect((await supabase.auth.exchangeCodeForSession(backend.issueAuthCode(userId, challenge, "s256", "otp"))).error).toBeNull();
}

async function shownView(): Promise<string | null> {
  await eventually(() => heading() !== "Reset your password", "a decided view");
  return heading();
}

describe("ResetPasswordPage picks its view from the session", () => {
  test.each<[string, string, () => Promise<void>]>([
    ["signed out", "Link invalid", async () => undefined],
    ["a password session of a user without a factor", "Link invalid", async () => signIn(newUser().email)],
    [
      "a password session that hasn't passed the user's factor",
      "Link invalid",
      async () => {
        const user = newUser();
        user.factors = [{ id: crypto.randomUUID(), factor_type: "totp", status: "verified" }];
        await signIn(user.email);
      },
    ],
    [
      "a session that passed the user's factor",
      "Set a new password",
      async () => {
        const user = newUser();
        await signIn(user.email);
        const { data } = await supabase.auth.mfa.enroll({ factorType: "totp", friendlyName: "App" });
        await supabase.auth.mfa.challengeAndVerify({ factorId: data!.id, code: await totpCode(data!.totp.secret, Date.now()) });
      },
    ],
    ["a reset link's session", "Set a new password", async () => openResetLink(newUser().email)],
    [
      "a session the client announced as recovery",
      "Set a new password",
      async () => {
        const user = newUser();
        await openLinkKnownByTheEventAlone(user.id, user.email);
      },
    ],
  ])("%s: %s", async (_, view, arrange) => {
    await arrange();
    renderRoute(<ResetPasswordPage />, "/reset-password");
    expect(await shownView()).toBe(view);
    if (view === "Link invalid") expect((await screen.findByText(INVALID_RESET_LINK)).closest("[role=status]")).not.toBeNull();
  });

  test("before the stored session is read it shows the loading view", () => {
    useAuthStore.setState({ isInitialized: false });
    try {
      renderRoute(<ResetPasswordPage />, "/reset-password");
      expect(screen.getByText("Loading…")).toBeTruthy();
      expect(heading()).toBe("Reset your password");
    } finally {
      useAuthStore.setState({ isInitialized: true });
    }
  });
});

describe("setting the new password", () => {
  const puts = () => backend.requestsTo("/auth/v1/user").filter((r) => r.method === "PUT").length;

  async function openForm() {
    const user = newUser();
    await openResetLink(user.email);
    const page = renderRoute(<ResetPasswordPage />, "/reset-password");
    expect(await shownView()).toBe("Set a new password");
    return { user, page };
  }

  test.each([
    ["11 characters", "elevenchars", "elevenchars", "Password must be at least 12 characters."],
    ["a differing confirmation", "twelve chars!", "twelve chars?", "Passwords don't match."],
  ])("%s is refused without a backend call", async (_, password, confirmation, shown) => {
    await openForm();
    const before = puts();
    type("New password", password);
    type("Confirm new password", confirmation);
    await submit("Update password");
    expect(screen.getByRole("alert").textContent).toBe(shown);
    expect(puts()).toBe(before);
    type("New password", "more");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  test("the backend's refusal is shown as it came", async () => {
    await openForm();
    backend.injectFault({
      method: "PUT",
      path: "/auth/v1/user",
      status: 422,
      body: { msg: "New password should be different from the old password.", error_code: "same_password" },
    });
    type("New password", PASSWORD);
    type("Confirm new password", PASSWORD);
    await submit("Update password");
    expect((await screen.findByRole("alert")).textContent).toBe("New password should be different from the old password.");
    expect(button("Update password")).toHaveProperty("disabled", false);
  });

  test("success changes the password, ends every session and goes to sign-in", async () => {
    const { user, page } = await openForm();
    // Another device of the same user.
    const other = await fetch(`${url}/auth/v1/token?grant_type=password`, {
      method: "POST",
      headers: { apikey: backend.publicKey, "content-type": "application/json" },
      body: JSON.stringify({ email: user.email, password: PASSWORD }),
    }).then((r) => r.json() as Promise<{ access_token: string }>);

    type("New password", "a brand new password");
    type("Confirm new password", "a brand new password");
    await submit("Update password");
    await eventually(() => page.at() === "/sign-in", "the way to sign-in");
    expect(page.router.state.historyAction).toBe("REPLACE");
    expect(toasts()).toEqual([{ title: "Password updated", description: "Sign in with your new password.", variant: "success" }]);
    expect(user.password).toBe("a brand new password");
    expect(useAuthStore.getState().session).toBeNull();
    const stale = await fetch(`${url}/auth/v1/user`, { headers: { apikey: backend.publicKey, authorization: `Bearer ${other.access_token}` } });
    expect(stale.status).toBe(403);
  });
});

describe("an authenticator user's reset link", () => {
  /** A user with a verified authenticator app, made outside the page; answers its key. */
  async function userWithApp() {
    const user = newUser();
    await signIn(user.email);
    const { data } = await supabase.auth.mfa.enroll({ factorType: "totp", friendlyName: "App" });
    await supabase.auth.mfa.challengeAndVerify({ factorId: data!.id, code: await totpCode(data!.totp.secret, Date.now()) });
    await useAuthStore.getState().signOut();
    return { user, secret: data!.totp.secret };
  }

  test("asks for the app's code first: a wrong one is refused, a right one opens the form, and the password changes", async () => {
    const { user, secret } = await userWithApp();
    await openResetLink(user.email);
    const page = renderRoute(<ResetPasswordPage />, "/reset-password");
    expect(await shownView()).toBe("Verify it's you");
    const right = await totpCode(secret, Date.now());
    fireEvent.change(screen.getByLabelText("Verification code"), { target: { value: right === "000000" ? "111111" : "000000" } });
    await submit("Verify");
    expect((await screen.findByRole("alert")).textContent).toBe("Invalid TOTP code entered");
    fireEvent.change(screen.getByLabelText("Verification code"), { target: { value: await totpCode(secret, Date.now()) } });
    await submit("Verify");
    await eventually(() => heading() === "Set a new password", "the password form");
    type("New password", "a brand new password");
    type("Confirm new password", "a brand new password");
    await submit("Update password");
    await eventually(() => page.at() === "/sign-in", "the way to sign-in");
    expect(user.password).toBe("a brand new password");
  });
});

describe("a sign-out everywhere the backend didn't confirm", () => {
  test("warns that other devices may still be signed in; a retry that works goes on to sign-in", async () => {
    const user = newUser();
    await openResetLink(user.email);
    const page = renderRoute(<ResetPasswordPage />, "/reset-password");
    expect(await shownView()).toBe("Set a new password");
    backend.injectFault({ path: "/auth/v1/logout", status: 500, body: { msg: "logout broke" }, times: 1 });
    type("New password", "a brand new password");
    type("Confirm new password", "a brand new password");
    await submit("Update password");
    await screen.findByText(/We couldn't confirm that your other devices were signed out\. They may still be signed in\./);
    // This device is signed out all the same.
    expect(useAuthStore.getState().session).toBeNull();
    expect(toasts()).toEqual([]);
    backend.injectFault({ path: "/auth/v1/logout", status: 500, body: { msg: "still broken" }, times: 1 });
    await act(async () => void fireEvent.click(button("Sign out other devices again")));
    await screen.findByText(/Trying again didn't work either\./);
    await act(async () => void fireEvent.click(button("Sign out other devices again")));
    await eventually(() => page.at() === "/sign-in", "the way to sign-in");
    expect(toasts()).toEqual([{ title: "Password updated", description: "Sign in with your new password.", variant: "success" }]);
  });
});

describe("ForgotPasswordPage", () => {
  test("a failure stays on the form; a success turns to the sent view, whose resend reports both outcomes", async () => {
    const user = newUser();
    renderRoute(<ForgotPasswordPage />, "/forgot-password");
    type("Email", user.email);
    backend.injectFault({
      path: "/auth/v1/recover",
      status: 429,
      body: { msg: "Email rate limit exceeded", error_code: "over_email_send_rate_limit" },
      times: 1,
    });
    await submit("Send reset link");
    expect((await screen.findByRole("alert")).textContent).toBe("Too many attempts. Wait a few minutes and try again.");
    expect(heading()).toBe("Reset your password");

    await submit("Send reset link");
    await eventually(() => heading() === "Check your email", "the sent view");
    expect(screen.getByText(user.email).tagName).toBe("STRONG");
    expect(backend.mails.filter((m) => m.email === user.email)).toHaveLength(1);

    await act(async () => void fireEvent.click(button("resend")));
    await eventually(() => toasts().length === 1, "the resent toast");
    expect(backend.mails.filter((m) => m.email === user.email)).toHaveLength(2);
    backend.injectFault({
      path: "/auth/v1/recover",
      status: 429,
      body: { msg: "Email rate limit exceeded", error_code: "over_email_send_rate_limit" },
      times: 1,
    });
    await act(async () => void fireEvent.click(button("resend")));
    await eventually(() => toasts().length === 2, "the failure toast");
    expect(toasts()).toEqual([
      { title: "Resent", description: "Check your inbox again", variant: "info" },
      { title: "Couldn't resend", description: "Too many attempts. Wait a few minutes and try again.", variant: "error" },
    ]);
    expect(heading()).toBe("Check your email");
  });

  test("Cancel goes to sign-in", async () => {
    const page = renderRoute(<ForgotPasswordPage />, "/forgot-password");
    await act(async () => void fireEvent.click(button("Cancel")));
    expect(page.at()).toBe("/sign-in");
  });
});
