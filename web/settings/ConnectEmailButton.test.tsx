import { afterEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useToastStore } from "../core/toast/store";

// The connects stay the landed ones unless a test scripts them.
const scripted = vi.hoisted(() => ({ google: null as null | (() => Promise<unknown>), outlook: null as null | (() => Promise<unknown>) }));
vi.mock("./connections", async (importActual) => {
  const actual = await importActual<typeof import("./connections")>();
  return {
    ...actual,
    connectGoogle: () => (scripted.google ?? actual.connectGoogle)(),
    connectOutlook: () => (scripted.outlook ?? actual.connectOutlook)(),
  };
});
const { ConnectEmailButton, isQuietConnectFailure } = await import("./ConnectEmailButton");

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

test.each(["Gmail", "Outlook"])("%s fails until the connect flows are built, in the error toast", async (choice) => {
  const onConnected = open();
  await act(async () => fireEvent.click(button(choice)));
  expect(toasts()).toEqual([["error", "Couldn't connect", "Connecting email accounts is not built yet."]]);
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

describe("which failures stay quiet", () => {
  test.each<[string, unknown, boolean]>([
    ["a cancelled sign-in", new Error("Sign-in was cancelled."), true],
    ["a closed window", new Error("Window CLOSED by user"), true],
    ["an abort", new Error("The operation was aborted"), true],
    ["a bare text from the shell reads as cancelled", "listener busy", true],
    ["the time-out text has none of the words", new Error("Sign-in timed out. Try again."), false],
    ["another failure", new Error("Couldn't start Google sign-in: 500"), false],
  ])("%s", async (_, failure, quiet) => {
    scripted.google = () => Promise.reject(failure);
    open();
    await act(async () => fireEvent.click(button("Gmail")));
    expect(toasts().length).toBe(quiet ? 0 : 1);
  });

  test.each([
    ["timeout", true],
    ["Request TIMEOUT", true],
    ["connection refused", false],
  ])("%s → %s", (message, quiet) => expect(isQuietConnectFailure(message)).toBe(quiet));
});
