// The meetings list page against the fake backend: its body by store state, and the rename dialog's no-ops.
import { afterEach, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";

const { backend } = await installFakeBackend();
const { useAuthStore } = await import("../core/auth/store");
const { useMeetingsStore } = await import("../shared/meetings/meetings-store");
const { MeetingsPage } = await import("./MeetingsPage");
const { useSharesStore } = await import("./shares-store");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);

beforeAll(async () => {
  await useAuthStore.getState().init();
  await useAuthStore.getState().signIn({ email: ada.email, password: PASSWORD });
});
beforeEach(() => {
  backend.rows("meetings").length = 0;
  useMeetingsStore.getState().clear();
});
afterEach(async () => {
  cleanup();
  await eventually(() => !useMeetingsStore.getState().isLoading, "the meetings load");
});

const open = () => renderRoute(<MeetingsPage />, "/meetings");
const patches = () => backend.requestsTo("/rest/v1/meetings").filter((r) => r.method === "PATCH").length;

describe("MeetingsPage", () => {
  test("a meeting shared with the user opens its shared page; an own meeting its review", async () => {
    const carl = backend.addUser("carl@example.com", PASSWORD);
    const [shared, own] = backend.insertRows("meetings", [
      { owner_id: carl.id, title: "Carl's call", status: "completed" },
      { owner_id: ada.id, title: "Mine", status: "completed" },
    ]);
    const share = backend.insertRows("meeting_shares", [{ meeting_id: shared!.id, owner_id: carl.id, recipient_email: ada.email }])[0]!;
    await act(() => useSharesStore.getState().loadShares());
    await act(() => useMeetingsStore.getState().loadMeetings());
    const { at } = open();
    fireEvent.click(await screen.findByText("Carl's call"));
    await waitFor(() => expect(at()).toBe(`/shared/${share.id}`));
    cleanup();
    const again = open();
    fireEvent.click(await screen.findByText("Mine"));
    await waitFor(() => expect(again.at()).toBe(`/meeting/${own!.id}`));
  });

  test("an empty store says so; a load with meetings already held shows them, not the loading card", async () => {
    open();
    await screen.findByText("No meetings yet");
    backend.insertRows("meetings", [{ owner_id: ada.id, title: "Held", status: "completed" }]);
    await act(() => useMeetingsStore.getState().loadMeetings());
    let release!: () => void;
    backend.injectFault({ method: "GET", path: "/rest/v1/meetings", until: new Promise<void>((r) => (release = r)), times: 1 });
    const reload = useMeetingsStore.getState().loadMeetings();
    await eventually(() => useMeetingsStore.getState().isLoading, "the reload");
    await screen.findByText("Held");
    expect(screen.queryByText("Loading meetings…")).toBeNull();
    release();
    await act(() => reload);
  });

  test("the loading card shows only while the store holds nothing", async () => {
    let release!: () => void;
    backend.injectFault({ method: "GET", path: "/rest/v1/meetings", until: new Promise<void>((r) => (release = r)), times: 1 });
    open();
    await screen.findByText("Loading meetings…");
    release();
    await screen.findByText("No meetings yet");
  });

  test.each([
    { name: "the same title", text: "Weekly sync" },
    { name: "spaces only", text: "   " },
  ])("renaming to $name: Save is disabled and Enter closes without a write", async ({ text }) => {
    backend.insertRows("meetings", [{ owner_id: ada.id, title: "Weekly sync", status: "completed" }]);
    open();
    fireEvent.click(await screen.findByRole("button", { name: "Meeting actions for Weekly sync" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Rename" }));
    const input = screen.getByLabelText("Meeting name") as HTMLInputElement;
    expect(input.value).toBe("Weekly sync");
    fireEvent.change(input, { target: { value: text } });
    expect((screen.getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(true);
    const before = patches();
    fireEvent.submit(input.closest("form")!);
    await waitFor(() => expect(screen.queryByText("Rename meeting")).toBeNull());
    expect(patches()).toBe(before);
  });
});
