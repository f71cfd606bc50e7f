import { afterEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useToastStore } from "../core/toast/store";

// The connects stay the landed ones unless a test scripts them.
const scripted = vi.hoisted(() => ({ google: null as null | (() => Promise<unknown>), outlook: null as null | (() => Promise<unknown>) }));
vi.mock("../shared/integrations/integration-sign-in", async (importActual) => {
  const actual = await importActual<typeof import("../shared/integrations/integration-sign-in")>();
  return {
    ...actual,
    connectGoogle: () => (scripted.google ?? actual.connectGoogle)(),
    connectOutlook: () => (scripted.outlook ?? actual.connectOutlook)(),
  };
});
const { ConnectEmailButton } = await import("./ConnectEmailButton");
const { OAuthCancelledError, OAuthTimeoutError } = await import("../shared/integrations/integration-sign-in");

afterEach(() => {
  cleanup();
  scripted.google = scripted.outlook = null;
  useToastStore.setState({ toasts: [] });
});

const toasts = () => useToastStore.getState().toasts.map((t) => [t.variant, t.title, t.description]);
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

function open(onConnected = vi.fn()) {
  render(<ConnectEmailButton onConnected={onConnected} />);
  fireEvent.click(button("Connect email"));
  return onConnected;
}

test("the button unfolds into the choice, and Cancel folds it back", () => {
  open();
  expect(screen.getByText("Connect:")).toBeTruthy();
  expect([button("Gmail"), button("Outlook")].map((b) => b.disabled)).toEqual([false, false]);
  fireEvent.click(button("Cancel"));
  expect(screen.queryByText("Connect:")).toBeNull();
  expect(button("Connect email")).toBeTruthy();
});

test.each(["Gmail", "Outlook"])("%s in a plain browser says it needs the desktop app, in the error toast", async (choice) => {
  const onConnected = open();
  await act(async () => fireEvent.click(button(choice)));
  expect(toasts()).toEqual([["error", "Couldn't connect", "Connecting accounts requires the desktop app — not available in the browser preview."]]);
  expect(onConnected).not.toHaveBeenCalled();
  expect(screen.getByText("Connect:")).toBeTruthy();
});

test("a success says so, calls back and folds; while it runs every choice is disabled", async () => {
  let finish!: () => void;
  scripted.outlook = () => new Promise<void>((resolve) => (finish = resolve));
  const onConnected = open();
  fireEvent.click(button("Outlook"));
  expect([button("Gmail"), button("Outlook"), button("Cancel")].map((b) => b.disabled)).toEqual([true, true, true]);
  await act(async () => finish());
  expect(toasts()).toEqual([["success", "Email connected", "Outlook is ready to send from."]]);
  expect(onConnected).toHaveBeenCalledTimes(1);
  expect(button("Connect email")).toBeTruthy();
});

describe("which failures stay quiet: only the user's own cancel", () => {
  const busy = "all fixed loopback ports for hubspot are in use (53696, 53697, 53698); close the app using them and try connecting again";
  test.each<[string, unknown, string | null]>([
    ["a cancelled sign-in", new OAuthCancelledError(), null],
    ["a time-out", new OAuthTimeoutError(), "Sign-in timed out. Try again."],
    ["the shell's bare text: every port busy", busy, busy],
    ["the shell's bare text: a bind failure", "loopback bind failed: permission denied", "loopback bind failed: permission denied"],
    ["a message that merely mentions cancelling", new Error("Google returned an error: request_cancelled"), "Google returned an error: request_cancelled"],
    ["another failure", new Error("Couldn't start Google sign-in: 500"), "Couldn't start Google sign-in: 500"],
  ])("%s", async (_, failure, shown) => {
    scripted.google = () => Promise.reject(failure);
    open();
    await act(async () => fireEvent.click(button("Gmail")));
    expect(toasts()).toEqual(shown === null ? [] : [["error", "Couldn't connect", shown]]);
    expect(screen.getByText("Connect:")).toBeTruthy();
  });
});
