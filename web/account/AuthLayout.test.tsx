// The account pages' frame and their smaller pages.
import { afterEach, beforeAll, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { User } from "@supabase/supabase-js";
import { useState } from "react";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";

const { backend } = await installFakeBackend();
const { useAuthStore } = await import("../core/auth/store");
const { useToastStore, toast } = await import("../core/toast/store");
const { AuthLayout } = await import("./AuthLayout");
const { VerifyEmailPage } = await import("./VerifyEmailPage");
const { SsoPage } = await import("./SsoPage");
const { OneTimeCodeInput } = await import("./OneTimeCodeInput");

const toasts = () => useToastStore.getState().toasts.map((t) => ({ title: t.title, description: t.description, variant: t.variant }));

function inShell(invoke: (cmd: string) => Promise<unknown>) {
  Object.defineProperty(window, "__PENDRO_IPC__", {
    value: { invoke: vi.fn(invoke), emit: vi.fn(), listen: vi.fn(() => () => undefined) },
    configurable: true,
  });
}

beforeAll(() => useAuthStore.getState().init());

afterEach(() => {
  cleanup();
  backend.clearFaults();
  useToastStore.setState({ toasts: [] });
  useAuthStore.setState({ user: null });
  delete (window as { __PENDRO_IPC__?: unknown }).__PENDRO_IPC__;
});

describe("AuthLayout", () => {
  test("title, description, content, the encryption line and the footer; toasts show inside it", async () => {
    render(
      <AuthLayout title="The title" description="The description" footer={<span>The footer</span>}>
        <p>The content</p>
      </AuthLayout>,
    );
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("The title");
    for (const text of ["The description", "The content", "Encrypted at rest", "The footer"]) expect(screen.getByText(text)).toBeTruthy();
    act(() => void toast.info("Shown here"));
    expect(screen.getByText("Shown here")).toBeTruthy();
  });

  test("inside the shell, the frames of one run ask the version once", async () => {
    const invoke = vi.fn(async (_cmd: string) => "0.3.36");
    inShell(invoke);
    vi.resetModules();
    const { AppVersionBadge: Badge } = await import("./AuthLayout");
    const first = render(<Badge />);
    first.unmount();
    render(<Badge />);
    expect((await screen.findByTestId("app-version")).textContent).toBe("v0.3.36");
    expect(invoke.mock.calls.filter(([cmd]) => cmd === "plugin:app|version")).toHaveLength(1);
  });

  test.each<[string, ((cmd: string) => Promise<unknown>) | null, string | null]>([
    ["in a plain browser", null, "vdev"],
    ["inside the shell", async (cmd) => (cmd === "plugin:app|version" ? "0.3.36" : null), "v0.3.36"],
    [
      "inside the shell, when the version can't be read",
      async () => {
        throw "no version";
      },
      null,
    ],
  ])("the version badge %s", async (_, shell, shown) => {
    if (shell) inShell(shell);
    // The badge keeps the shell's answer for the run: each case starts with a fresh module.
    vi.resetModules();
    const { AppVersionBadge: Badge } = await import("./AuthLayout");
    render(<Badge />);
    if (shown === null) {
      await act(async () => undefined);
      expect(screen.queryByTestId("app-version")).toBeNull();
    } else expect((await screen.findByTestId("app-version")).textContent).toBe(shown);
  });
});

describe("VerifyEmailPage", () => {
  test("without an address it says so, and resending asks for a new sign-up without calling the backend", async () => {
    renderRoute(<VerifyEmailPage />, "/verify-email");
    expect(screen.getByText(/We emailed a verification link to your address\./)).toBeTruthy();
    const before = backend.requestsTo("/auth/v1/resend").length;
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Resend email" })));
    expect(toasts()).toEqual([{ title: "Missing email", description: "Sign up again to get a verification link.", variant: "error" }]);
    expect(backend.requestsTo("/auth/v1/resend")).toHaveLength(before);
  });

  test("with an address it resends, and shows the backend's own text on failure", async () => {
    renderRoute(<VerifyEmailPage />, `/verify-email?email=${encodeURIComponent("zoe+1@example.com")}`, "/verify-email");
    expect(screen.getByText("zoe+1@example.com").tagName).toBe("STRONG");
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Resend email" })));
    await eventually(() => toasts().length === 1, "the sent toast");
    expect(backend.mails.at(-1)).toMatchObject({ kind: "signup", email: "zoe+1@example.com" });
    backend.injectFault({ path: "/auth/v1/resend", status: 429, body: { msg: "Email rate limit exceeded", error_code: "over_email_send_rate_limit" } });
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Resend email" })));
    await eventually(() => toasts().length === 2, "the failure toast");
    expect(toasts()).toEqual([
      { title: "Sent", description: "Check your inbox.", variant: "success" },
      { title: "Couldn't resend", description: "Email rate limit exceeded", variant: "error" },
    ]);
  });

  test("a signed-in user goes on to /, in place of the page", async () => {
    const page = renderRoute(<VerifyEmailPage />, "/verify-email");
    act(() => useAuthStore.setState({ user: { id: "u-1" } as User }));
    await eventually(() => page.at() === "/", "the way in");
    expect(page.router.state.historyAction).toBe("REPLACE");
  });

  test("I verified goes to sign-in", async () => {
    const page = renderRoute(<VerifyEmailPage />, "/verify-email");
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "I verified — sign in" })));
    expect(page.at()).toBe("/sign-in");
  });
});

test("the single sign-on page writes to sales and leads back to the e-mail sign-in", () => {
  renderRoute(<SsoPage />, "/sso");
  expect(screen.getByRole("link", { name: "Contact sales" }).getAttribute("href")).toBe("mailto:sales@pendro.local?subject=SSO%20interest");
  expect(screen.getByRole("link", { name: "Use email instead" }).getAttribute("href")).toBe("/sign-in");
  expect(screen.getByText("SSO is coming soon")).toBeTruthy();
});

describe("OneTimeCodeInput", () => {
  function Host() {
    const [value, setValue] = useState("");
    return <OneTimeCodeInput value={value} onChange={setValue} />;
  }

  test.each([
    ["12 34-56", "123456"],
    ["ab1c2", "12"],
    ["1234567890", "123456"],
    ["code: 987-654!", "987654"],
  ])("typing or pasting %j leaves %j", (typed, kept) => {
    render(<Host />);
    const field = screen.getByLabelText("Verification code") as HTMLInputElement;
    fireEvent.change(field, { target: { value: typed } });
    expect(field.value).toBe(kept);
  });

  test("asks for digits and offers one-time codes", () => {
    render(<Host />);
    const field = screen.getByLabelText("Verification code");
    expect({
      placeholder: field.getAttribute("placeholder"),
      inputMode: field.getAttribute("inputmode"),
      autoComplete: field.getAttribute("autocomplete"),
      maxLength: field.getAttribute("maxlength"),
      focused: document.activeElement === field,
    }).toEqual({ placeholder: "000000", inputMode: "numeric", autoComplete: "one-time-code", maxLength: "6", focused: true });
  });
});
