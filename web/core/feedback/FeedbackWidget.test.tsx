import { afterEach, beforeAll, describe, expect, test } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { User } from "@supabase/supabase-js";
import type { BackendFunction } from "../../../tools/fake-backend/fixtures";
import { functionError } from "../../../tools/fake-backend";
import { eventually, installFakeBackend } from "../../testing/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../backend/client");
const { useAuthStore } = await import("../auth/store");
// The app layer hands each error and warning toast to crash reporting.
await import("../../app/wiring");
const { useToastStore } = await import("../toast/store");
const { FeedbackWidget, useFeedbackPanelStore, FEEDBACK_EMPTY_TEXT } = await import("./FeedbackWidget");

const PASSWORD = "long enough";
const wren = backend.addUser("wren@example.com", PASSWORD);
const submit = backend.functions.get("submit-feedback")!;
const submissions = () => backend.requestsTo("/functions/v1/submit-feedback");

beforeAll(async () => {
  await supabase.auth.signInWithPassword({ email: "wren@example.com", password: PASSWORD });
  useAuthStore.setState({ user: { id: wren.id } as User });
});

afterEach(() => {
  cleanup();
  backend.functions.set("submit-feedback", submit);
  useFeedbackPanelStore.setState({ open: false });
  useToastStore.setState({ toasts: [] });
});

test("the corner button's name starts with the word it shows", () => {
  render(<FeedbackWidget pagePath="/tasks" pageLabel="Tasks" />);
  const button = screen.getByTestId("feedback-button");
  expect(button.textContent).toBe("Feedback Beta");
  expect(button.getAttribute("aria-label")).toMatch(/^Feedback, beta: /);
});

async function openPanel() {
  render(<FeedbackWidget pagePath="/tasks?view=open" pageLabel="Tasks" />);
  fireEvent.click(screen.getByRole("button", { name: "Feedback, beta: send beta feedback" }));
  const field = screen.getByPlaceholderText("Share feedback about this page…") as HTMLTextAreaElement;
  await eventually(() => screen.queryByText("Loading…") === null, "the thread load");
  return field;
}

describe("the composer", () => {
  test("Enter sends once, Shift+Enter and blank text don't", async () => {
    backend.rows("feedback_messages").length = 0;
    const field = await openPanel();
    expect(screen.getByText(FEEDBACK_EMPTY_TEXT)).toBeTruthy();
    const before = submissions().length;

    fireEvent.change(field, { target: { value: "  \n " } });
    expect(fireEvent.keyDown(field, { key: "Enter" })).toBe(false);
    expect((screen.getByRole("button", { name: "Send" }) as HTMLButtonElement).disabled).toBe(true);

    fireEvent.change(field, { target: { value: "Filters reset" } });
    // Shift+Enter keeps the browser's own new line.
    expect(fireEvent.keyDown(field, { key: "Enter", shiftKey: true })).toBe(true);

    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const slow: BackendFunction = async (ctx) => {
      await held;
      return submit(ctx);
    };
    backend.functions.set("submit-feedback", slow);
    fireEvent.keyDown(field, { key: "Enter" });
    await eventually(() => submissions().length === before + 1, "the submission");
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    expect((screen.getByRole("button", { name: "Send" }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => release());

    await eventually(() => field.value === "", "the field emptied");
    expect(submissions().length).toBe(before + 1);
    expect(JSON.parse(submissions().at(-1)!.body)).toMatchObject({ body: "Filters reset", pagePath: "/tasks?view=open", pageLabel: "Tasks" });
    // Sent locally and pushed over realtime with the same id: one bubble. Pushes
    // arrive in order, so once a later reply shows, the row's own push came too.
    backend.insertRows("feedback_messages", [{ user_id: wren.id, author: "staff", body: "Noted" }]);
    await eventually(() => screen.queryByText("Noted") !== null, "the later reply");
    expect(screen.getAllByText("Filters reset")).toHaveLength(1);
    expect(backend.rows("feedback_messages").map((r) => r.body)).toEqual(["Filters reset", "Noted"]);
  });

  test("a follow-up typed while a send is under way survives it", async () => {
    const field = await openPanel();
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    backend.functions.set("submit-feedback", async (ctx) => {
      await held;
      return submit(ctx);
    });
    const before = submissions().length;
    fireEvent.change(field, { target: { value: "The timer drifts" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await eventually(() => submissions().length === before + 1, "the submission");
    fireEvent.change(field, { target: { value: "The timer drifts, on battery only" } });
    await act(async () => release());
    await eventually(() => screen.queryByText("The timer drifts") !== null, "the sent message");
    expect(field.value).toBe("The timer drifts, on battery only");
  });

  test("a failed send shows the reason in an error toast and keeps the text", async () => {
    backend.functions.set("submit-feedback", () => functionError(503, "unavailable", "Feedback is paused"));
    const field = await openPanel();
    fireEvent.change(field, { target: { value: "Keep me" } });
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    await eventually(() => useToastStore.getState().toasts.length === 1, "the toast");
    expect(useToastStore.getState().toasts.map((t) => [t.variant, t.title, t.description])).toEqual([
      ["error", "Couldn't send feedback", "Feedback is paused"],
    ]);
    expect(field.value).toBe("Keep me");
    // What the user was told goes to crash reporting too.
    await eventually(() => backend.crashReports.some((r) => JSON.stringify(r.body).includes("Feedback is paused")), "the crash report");
    await eventually(() => !(screen.getByRole("button", { name: "Send" }) as HTMLButtonElement).disabled, "sending over");
  });
});

describe("the thread", () => {
  test("shows earlier messages in order, staff replies labelled, and live replies while open", async () => {
    backend.rows("feedback_messages").length = 0;
    backend.insertRows("feedback_messages", [
      { user_id: wren.id, author: "staff", body: "Fixed in the next build", created_at: "2026-03-01T10:05:00.000Z" },
      { user_id: wren.id, body: "Export hangs", created_at: "2026-03-01T10:00:00.000Z" },
    ]);
    await openPanel();
    const bubbles = () => [...document.querySelectorAll("[data-author]")].map((b) => [b.getAttribute("data-author"), b.textContent]);
    expect(bubbles()).toEqual([
      ["user", "Export hangs"],
      ["staff", "Fixed in the next buildPendro team"],
    ]);
    await eventually(() => backend.realtimeTopics().includes(`realtime:feedback:${wren.id}`), "the subscription");
    backend.insertRows("feedback_messages", [{ user_id: wren.id, author: "staff", body: "Anything else?", created_at: "2026-03-01T11:00:00.000Z" }]);
    await eventually(() => bubbles().length === 3, "the live reply");
    expect(bubbles()[2]).toEqual(["staff", "Anything else?Pendro team"]);

    // Closing ends the subscription.
    fireEvent.click(screen.getByRole("button", { name: "Close feedback" }));
    await eventually(() => !backend.realtimeTopics().includes(`realtime:feedback:${wren.id}`), "the leave");
  });

  test("another user never sees the previous user's thread, even when their load fails", async () => {
    backend.rows("feedback_messages").length = 0;
    backend.insertRows("feedback_messages", [{ user_id: wren.id, body: "Wren's own" }]);
    await openPanel();
    expect(screen.getByText("Wren's own")).toBeTruthy();

    backend.injectFault({ path: "/rest/v1/feedback_messages", status: 500, body: { message: "down" }, times: 1 });
    act(() => useAuthStore.setState({ user: { id: "someone-else" } as User }));
    await eventually(() => screen.queryByText(FEEDBACK_EMPTY_TEXT) !== null, "the empty thread");
    expect(screen.queryByText("Wren's own")).toBeNull();
    await eventually(() => !backend.realtimeTopics().includes(`realtime:feedback:${wren.id}`), "the old user's leave");
    act(() => useAuthStore.setState({ user: { id: wren.id } as User }));
  });
});
