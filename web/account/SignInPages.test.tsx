// The sign-in and sign-up pages against the fake backend.
import { afterEach, beforeAll, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";

const { backend } = await installFakeBackend();
const { useAuthStore } = await import("../core/auth/store");
const { useToastStore } = await import("../core/toast/store");
const { SignInPage, SignUpPage } = await import("./SignInPages");

const PASSWORD = "a long password";
backend.addUser("sia@example.com", PASSWORD);

const toasts = () => useToastStore.getState().toasts.map((t) => ({ title: t.title, description: t.description, variant: t.variant }));
const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const button = (name: string) => screen.getByRole("button", { name });
const submit = (name: string) => act(async () => void fireEvent.submit(button(name).closest("form")!));
const requests = (path: string) => backend.requestsTo(path).length;

beforeAll(() => useAuthStore.getState().init());

afterEach(async () => {
  cleanup();
  backend.clearFaults();
  backend.signupNeedsConfirmation = false;
  await useAuthStore.getState().signOut();
  useToastStore.setState({ toasts: [] });
  delete (window as { __PENDRO_IPC__?: unknown }).__PENDRO_IPC__;
});

async function signInAt(address: string, password = PASSWORD) {
  const page = renderRoute(<SignInPage />, address, "/sign-in");
  type("Email", "sia@example.com");
  type("Password", password);
  await submit("Sign in");
  return page;
}

describe("SignInPage", () => {
  test("focus starts in Email, and Forgot password? comes after the password in the Tab order", () => {
    renderRoute(<SignInPage />, "/sign-in");
    expect(document.activeElement).toBe(screen.getByLabelText("Email"));
    const forgot = screen.getByRole("link", { name: "Forgot password?" });
    const password = screen.getByLabelText("Password");
    expect(password.compareDocumentPosition(forgot) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });

  test.each([
    ["no redirect", "/sign-in", "/"],
    ["an invitation", `/sign-in?redirect=${encodeURIComponent("/invite/tok-1")}`, "/invite/tok-1"],
    ["two slashes", "/sign-in?redirect=//evil.example", "/"],
    ["a slash and a backslash", `/sign-in?redirect=${encodeURIComponent("/\\evil.example")}`, "/"],
    ["a newline", `/sign-in?redirect=${encodeURIComponent("/\nevil.example")}`, "/"],
    ["a full web address", `/sign-in?redirect=${encodeURIComponent("https://evil.example/")}`, "/"],
    ["no leading slash", "/sign-in?redirect=settings", "/"],
  ])("signed in with %s in the address, the page goes on", async (_, address, landing) => {
    const page = await signInAt(address);
    await eventually(() => page.at() !== address, "the navigation");
    expect(page.at()).toBe(landing);
    // The welcome follows the second-factor check, which comes after the move.
    await eventually(() => toasts().length > 0, "the welcome");
    expect(toasts()).toEqual([{ title: "Signed in", description: "Welcome back", variant: "success" }]);
  });

  test("a wrong password shows the mapped message; editing clears it", async () => {
    await signInAt("/sign-in", "not the password");
    expect((await screen.findByRole("alert")).textContent).toBe("The email or password you entered is incorrect.");
    expect(button("Sign in")).toHaveProperty("disabled", false);
    type("Password", "again");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  test("an unconfirmed e-mail offers the resend, which reports its result", async () => {
    const ned = backend.addUser("ned@example.com", PASSWORD);
    ned.confirmed = false;
    renderRoute(<SignInPage />, "/sign-in");
    type("Email", "ned@example.com");
    type("Password", PASSWORD);
    await submit("Sign in");
    await screen.findByText("Verify your email before signing in. Check your inbox for the link we sent.");
    await act(async () => void fireEvent.click(button("Resend verification email")));
    await eventually(() => toasts().length > 0, "a toast");
    expect(toasts()).toEqual([{ title: "Verification email sent", description: "Check your inbox.", variant: "success" }]);
    expect(backend.mails.at(-1)).toMatchObject({ kind: "signup", email: "ned@example.com" });

    backend.injectFault({ path: "/auth/v1/resend", status: 429, body: { msg: "Email rate limit exceeded", error_code: "over_email_send_rate_limit" } });
    await act(async () => void fireEvent.click(button("Resend verification email")));
    await screen.findByText("Too many attempts. Wait a few minutes and try again.");
  });

  test("with the e-mail field empty, an unconfirmed e-mail offers no resend", async () => {
    backend.injectFault({ path: "/auth/v1/token", status: 400, body: { msg: "Email not confirmed", error_code: "email_not_confirmed" } });
    renderRoute(<SignInPage />, "/sign-in");
    type("Password", PASSWORD);
    await submit("Sign in");
    await screen.findByText("Verify your email before signing in. Check your inbox for the link we sent.");
    expect(screen.queryByRole("button", { name: "Resend verification email" })).toBeNull();
  });

  test("one browser sign-in at a time; a failed start frees the buttons and shows its message", async () => {
    let open: (value: unknown) => void = () => undefined;
    const ipc = {
      invoke: vi.fn((cmd: string) => (cmd === "plugin:shell|open" ? new Promise((resolve) => (open = resolve)) : Promise.resolve(null))),
      emit: vi.fn(),
      listen: vi.fn(() => () => undefined),
    };
    Object.defineProperty(window, "__PENDRO_IPC__", { value: ipc, configurable: true });
    const page = renderRoute(<SignInPage />, `/sign-in?redirect=${encodeURIComponent("/invite/tok-2")}`, "/sign-in");
    const opens = () => ipc.invoke.mock.calls.filter(([cmd]) => cmd === "plugin:shell|open");

    await act(async () => void fireEvent.click(button("Continue with Google")));
    await eventually(() => opens().length === 1, "the browser opening");
    expect([button("Continue with Google"), button("Continue with Microsoft")].map((b) => (b as HTMLButtonElement).disabled)).toEqual([true, true]);
    await act(async () => void fireEvent.click(button("Continue with Microsoft")));
    expect(opens()).toHaveLength(1);
    expect(localStorage.getItem("pendro.oauth_next")).toBe("/invite/tok-2");
    await act(async () => open(null));
    await eventually(() => !(button("Continue with Microsoft") as HTMLButtonElement).disabled, "the buttons freed");
    expect(page.at()).toBe("/sign-in?redirect=%2Finvite%2Ftok-2");

    ipc.invoke.mockImplementation(async (cmd: string) => {
      if (cmd === "plugin:shell|open") throw "xdg-open failed";
      return null;
    });
    await act(async () => void fireEvent.click(button("Continue with Microsoft")));
    // The opener's own text of a thrown string is the store's fallback.
    expect((await screen.findByRole("alert")).textContent).toBe("Couldn't open your browser for sign-in.");
    expect((button("Continue with Google") as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("SignUpPage", () => {
  function fill(password: string, confirmation = password, name = "Uma Ulm", email = `uma${Math.random().toString(36).slice(2)}@example.com`) {
    renderRoute(<SignUpPage />, "/sign-up");
    type("Full name", name);
    type("Email", email);
    type("Password", password);
    type("Confirm password", confirmation);
    return email;
  }

  test.each([
    ["an 11-character password", "elevenchars", "elevenchars", "Password must be at least 12 characters."],
    ["a differing confirmation", "twelve chars!", "twelve chars?", "Passwords don't match."],
  ])("%s is refused by the page without a backend call", async (_, password, confirmation, shown) => {
    const before = requests("/auth/v1/signup");
    fill(password, confirmation);
    await submit("Create account");
    expect(screen.getByRole("alert").textContent).toBe(shown);
    expect(requests("/auth/v1/signup")).toBe(before);
  });

  test("the mismatch hint follows the confirmation; editing a password clears the errors", async () => {
    fill("twelve chars!", "twelve");
    expect(screen.getAllByText("Passwords don't match.")).toHaveLength(1);
    await submit("Create account");
    expect(screen.getAllByText("Passwords don't match.")).toHaveLength(2);
    type("Confirm password", "twelve chars!");
    expect(screen.queryByText("Passwords don't match.")).toBeNull();
  });

  test.each([
    ["without a session", true, (email: string) => `/verify-email?email=${encodeURIComponent(email)}`],
    ["with a session", false, () => "/onboarding"],
  ])("a sign-up %s goes on", async (_, confirm, landing) => {
    backend.signupNeedsConfirmation = confirm;
    const email = fill(PASSWORD, PASSWORD, "Uma Ulm", "uma+test@example.com".replace("test", String(confirm)));
    await submit("Create account");
    await eventually(() => screen.queryByTestId("elsewhere") !== null, "the navigation");
    expect(screen.getByTestId("elsewhere").textContent).toBe(landing(email));
  });

  test("a name of spaces alone signs up without a name; a given one is trimmed", async () => {
    fill(PASSWORD, PASSWORD, "   ", "noname@example.com");
    await submit("Create account");
    await screen.findByTestId("elsewhere");
    cleanup();
    fill(PASSWORD, PASSWORD, "  Vic Vale ", "named@example.com");
    await submit("Create account");
    await screen.findByTestId("elsewhere");
    const sent = backend
      .requestsTo("/auth/v1/signup")
      .slice(-2)
      .map((r) => JSON.parse(r.body).data);
    expect(sent).toEqual([{}, { full_name: "Vic Vale" }]);
  });

  test.each([
    [
      "an existing account",
      { msg: "User already registered", error_code: "user_already_exists" },
      "An account with this email already exists. Try signing in instead.",
      "Sign in instead →",
    ],
    [
      "a weak password",
      { msg: "Password should be at least 16 characters", error_code: "weak_password" },
      "Password must be at least 12 characters.",
      "Use a longer password — at least 12 characters with a mix of letters and numbers.",
    ],
  ])("%s adds its help to the message", async (_, body, message, help) => {
    backend.injectFault({ path: "/auth/v1/signup", status: 422, body });
    fill(PASSWORD);
    await submit("Create account");
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain(message);
    expect(alert.textContent).toContain(help);
  });
});
