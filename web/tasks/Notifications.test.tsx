// The bell, the notifications page, the poll page and the sync indicator,
// over the notifications store and the fake backend.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { createMemoryRouter, Outlet, RouterProvider } from "react-router";
import type { User } from "@supabase/supabase-js";
import { eventually, installFakeBackend } from "../testing/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useAuthStore } = await import("../core/auth/store");
const { useNotificationsStore } = await import("./notifications-store");
const { NotificationBell, inAppPath } = await import("./Notifications");
const { NotificationsPage, PollPage } = await import("./NotificationsPage");
const { SyncStatusIndicator, useSyncStatusStore } = await import("./SyncStatus");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);

// The popover measures its trigger; jsdom has no observer of sizes.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

beforeAll(async () => {
  expect((await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD })).error).toBeNull();
  useAuthStore.setState({ user: { id: ada.id, email: ada.email } as User });
});
afterAll(() => supabase.auth.signOut());
beforeEach(() => {
  useNotificationsStore.getState().clear();
  backend.deleteRows("notifications", () => true);
  backend.requests.length = 0;
});
afterEach(cleanup);

async function seed(count: number, unread: number, extra: Record<string, unknown>[] = []) {
  const rows = Array.from({ length: count }, (_, i) => ({
    id: `n${i}`,
    user_id: ada.id,
    title: `Note ${i}`,
    read_at: i < unread ? null : "2026-12-16T10:00:00.000Z",
    created_at: new Date(Date.UTC(2026, 11, 16, 12, 0, 0) - i * 60_000).toISOString(),
    ...extra[i],
  }));
  backend.insertRows("notifications", rows);
  await useNotificationsStore.getState().load();
}

function show(page: React.ReactElement, at = "/") {
  const router = createMemoryRouter(
    [
      { path: "/", element: page },
      { path: "/polls/:id", element: page },
      { path: "*", element: <div data-testid="elsewhere" /> },
    ],
    { initialEntries: [at] },
  );
  render(<RouterProvider router={router} />);
  return router;
}

const bell = () => screen.getByRole("button", { name: /^Notifications/ });
const openBell = () => act(async () => fireEvent.click(bell()));
const badge = () => screen.queryByTestId("notification-badge")?.textContent ?? null;
const patches = () => backend.requestsTo("/rest/v1/notifications").filter((r) => r.method === "PATCH");

describe("the bell", () => {
  test.each([
    [9, "9", "9 unread", "Notifications, 9 unread"],
    [10, "9+", "10 unread", "Notifications, 10 unread"],
    [0, null, "You're all caught up", "Notifications"],
  ])("%i unread: badge %s, header %s", async (unread, shown, header, name) => {
    await seed(10, unread);
    show(<NotificationBell />);
    expect(badge()).toBe(shown);
    expect(bell().getAttribute("aria-label")).toBe(name);
    await openBell();
    expect(screen.getByText(header)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Mark all read" }) !== null).toBe(unread > 0);
  });

  test("shows the first 6 of 8; the page shows all 8", async () => {
    await seed(8, 2);
    show(<NotificationBell />);
    await openBell();
    expect(screen.getAllByTestId("notification-row").map((r) => within(r).getByText(/^Note/).textContent)).toEqual([
      "Note 0",
      "Note 1",
      "Note 2",
      "Note 3",
      "Note 4",
      "Note 5",
    ]);
    cleanup();
    show(<NotificationsPage />);
    expect(screen.getAllByTestId("notification-row")).toHaveLength(8);
  });

  test("Mark all read is one update", async () => {
    await seed(5, 3);
    show(<NotificationBell />);
    await openBell();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Mark all read" })));
    expect(screen.getByText("You're all caught up")).toBeTruthy();
    await eventually(() => patches().length === 1 && backend.rows("notifications").every((r) => r.read_at !== null), "the update");
    expect(patches()[0]!.query.get("id")).toBe("in.(n0,n1,n2)");
  });

  test("following an action marks it read and closes the popover; a path of no route of ours is no link", async () => {
    await seed(3, 3, [
      { action_label: "Open tasks", action_href: "/tasks" },
      { action_label: "Elsewhere", action_href: "//evil.example/x" },
      { action_label: "Script", action_href: "javascript:alert(1)" },
    ]);
    // The bell stays on screen across the navigation, as in the top bar.
    const router = createMemoryRouter([
      {
        path: "/",
        element: (
          <>
            <NotificationBell />
            <Outlet />
          </>
        ),
        children: [{ path: "tasks", element: <div>Tasks page</div> }],
      },
    ]);
    render(<RouterProvider router={router} />);
    await openBell();
    expect(screen.getByText("Elsewhere").closest("a")).toBeNull();
    expect(screen.getByText("Script").closest("a")).toBeNull();
    await act(async () => fireEvent.click(screen.getByRole("link", { name: "Open tasks" })));
    expect(router.state.location.pathname).toBe("/tasks");
    expect(screen.getByText("Tasks page")).toBeTruthy();
    expect(bell()).toBeTruthy();
    expect(screen.queryByText("Open tasks")).toBeNull();
    await eventually(() => backend.rows("notifications").find((r) => r.id === "n0")!.read_at !== null, "n0 read");
    expect(useNotificationsStore.getState().notifications.map((n) => n.read)).toEqual([true, false, false]);
  });

  test("a row's Mark read and dismiss", async () => {
    await seed(2, 2, [{ action_label: "Later" }, {}]);
    show(<NotificationsPage />);
    // Only a row with an action offers Mark read.
    expect(screen.getAllByRole("button", { name: "Mark read" })).toHaveLength(1);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Mark read" })));
    expect(screen.getByText("1 unread")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getAllByRole("button", { name: /^Dismiss / })[1]!));
    expect(screen.getAllByTestId("notification-row")).toHaveLength(1);
    await eventually(() => backend.rows("notifications").find((r) => r.id === "n1")!.dismissed_at !== null, "n1 dismissed");
  });

  test.each([
    ["/tasks", "/tasks"],
    ["/meeting/m1?tab=notes", "/meeting/m1?tab=notes"],
    ["//evil.example", null],
    ["/\\evil.example", null],
    ["https://evil.example", null],
    ["tasks", null],
    [undefined, null],
  ])("inAppPath(%j) is %j", (href, path) => expect(inAppPath(href)).toBe(path));
});

describe("the pages", () => {
  test("an empty page says so", () => {
    show(<NotificationsPage />);
    expect(screen.getByText("No notifications yet")).toBeTruthy();
    expect(screen.getByText("Meeting summaries, action items, and announcements from the Pendro team will show up here.")).toBeTruthy();
    expect(screen.getByText("You're all caught up")).toBeTruthy();
  });

  test("a poll asks for an update and loads nothing", () => {
    show(<PollPage />, "/polls/p1");
    expect(screen.getByText("Update Pendro to answer this poll")).toBeTruthy();
    expect(screen.getByRole("link", { name: "Notifications" }).getAttribute("href")).toBe("/notifications");
    expect(backend.requests).toEqual([]);
  });
});

describe("the sync indicator", () => {
  afterEach(() => vi.useRealTimers());

  test("starts synced two minutes ago; Sync now syncs 3 for 1.2 s; Demo toggle goes offline with 3 queued and back", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "Date"] });
    useSyncStatusStore.setState({ status: "online", pendingItems: 0, lastSyncedAt: new Date(Date.now() - 120_000) });
    show(<SyncStatusIndicator />);
    const trigger = () => screen.getAllByRole("button")[0]!;
    expect(trigger().textContent).toBe("Synced");
    await act(async () => fireEvent.click(trigger()));
    expect(screen.getByText("All changes synced")).toBeTruthy();
    expect(screen.getByText("Last synced 2 min ago")).toBeTruthy();

    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Sync now" })));
    expect(trigger().textContent).toBe("Syncing 3");
    expect(screen.getByText("Syncing…")).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(1199));
    expect(trigger().textContent).toBe("Syncing 3");
    await act(async () => vi.advanceTimersByTime(1));
    expect(trigger().textContent).toBe("Synced");
    expect(screen.getByText("Last synced just now")).toBeTruthy();

    const toggle = screen.getByRole("button", { name: "Demo toggle" });
    expect(toggle.getAttribute("title")).toBe("Demo only · toggle state");
    await act(async () => fireEvent.click(toggle));
    expect(trigger().textContent).toBe("Offline · 3 queued");
    expect(screen.getByText("You're offline")).toBeTruthy();
    expect(screen.getByText("3 items waiting to sync")).toBeTruthy();
    await act(async () => fireEvent.click(toggle));
    expect(trigger().textContent).toBe("Synced");
  });
});
