// An e-mail item is marked done only once the compose dialog reports the mail
// sent; the dialog itself is a stand-in here, so only the page's rule runs.
import { afterAll, afterEach, beforeAll, describe, expect, test, vi } from "vitest";
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";

vi.mock("../ask/ComposeEmailDialog", () => ({
  ComposeEmailDialog: (p: { open: boolean; to: string; onSent?: () => void }) =>
    p.open ? (
      <div role="dialog">
        <span>{p.to}</span>
        <button onClick={() => p.onSent?.()}>Sent</button>
      </div>
    ) : null,
}));

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useToastStore } = await import("../core/toast/store");
const { MeetingReviewPage } = await import("./MeetingReviewPage");
const { useAuthStore } = await import("../core/auth/store");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
beforeAll(async () => {
  expect((await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD })).error).toBeNull();
  // The review's action-item buttons are the owner's: the page must know who is signed in.
  await useAuthStore.getState().init();
});
afterAll(() => supabase.auth.signOut());
afterEach(() => cleanup());

const setUp = () => {
  const id = backend.insertRows("meetings", [{ owner_id: ada.id, title: "Planning", status: "scheduled" }])[0]!.id as string;
  const item = backend.insertRows("action_items", [{ meeting_id: id, title: "Mail Bo", action_type: "email", recipient_email: "bo@x.io" }])[0]!;
  renderRoute(<MeetingReviewPage />, `/meeting/${id}`, "/meeting/:id");
  return item.id as string;
};
const state = (id: string) => backend.rows("action_items").find((r) => r.id === id)!.state;

describe("a sent e-mail item", () => {
  test("is accepted once the dialog reports the mail sent, not before", async () => {
    const id = setUp();
    const row = (await screen.findByText("Mail Bo")).closest("li")!;
    fireEvent.click(within(row as HTMLElement).getByRole("button", { name: "Send" }));
    const dialog = await screen.findByRole("dialog");
    expect(dialog.textContent).toContain("bo@x.io");
    expect(state(id)).toBe("pending");
    fireEvent.click(within(dialog).getByRole("button", { name: "Sent" }));
    await waitFor(() => expect(state(id)).toBe("accepted"));
    expect(screen.getByText("Email sent")).toBeTruthy();
  });

  test("a failed mark shows its toast and leaves the row pending", async () => {
    const id = setUp();
    const row = (await screen.findByText("Mail Bo")).closest("li")!;
    fireEvent.click(within(row as HTMLElement).getByRole("button", { name: "Send" }));
    const dialog = await screen.findByRole("dialog");
    backend.injectFault({ method: "PATCH", path: "/rest/v1/action_items", status: 500, body: { message: "" }, times: 1 });
    fireEvent.click(within(dialog).getByRole("button", { name: "Sent" }));
    await waitFor(() =>
      expect(useToastStore.getState().toasts.map((t) => [t.title, t.description])).toContainEqual([
        "Couldn't mark the email done",
        "It sent — but may show as pending on reload.",
      ]),
    );
    expect(state(id)).toBe("pending");
  });
});
