// The signed-in root keeps the task, calendar and notification stores current
// from the fake backend's realtime socket: no reload between the changes.
import { describe, expect, test } from "vitest";
import { PUBLIC_KEY, seedReadyUser } from "../../tools/fake-backend";
import { signIn, startBrowserBed, testHooks } from "../support/browser";

const bed = await startBrowserBed();
const { backend, url } = bed.backend;
const PASSWORD = "long enough";

const rita = backend.addUser("rita@example.com", PASSWORD);
seedReadyUser(backend, rita, { full_name: "Rita Ready" });
const bob = backend.addUser("bob@example.com", PASSWORD);
seedReadyUser(backend, bob, { full_name: "Bob Other" });

async function tokenFor(email: string): Promise<string> {
  const response = await fetch(`${url}/auth/v1/token?grant_type=password`, {
    method: "POST",
    headers: { apikey: PUBLIC_KEY, "content-type": "application/json" },
    body: JSON.stringify({ email, password: PASSWORD }),
  });
  return ((await response.json()) as { access_token: string }).access_token;
}

async function rest(token: string, method: string, path: string, body?: unknown): Promise<void> {
  const response = await fetch(`${url}/rest/v1/${path}`, {
    method,
    headers: { apikey: PUBLIC_KEY, authorization: `Bearer ${token}`, "content-type": "application/json" },
    ...(body === undefined ? {} : { body: JSON.stringify(body) }),
  });
  expect(response.ok, `${method} ${path}`).toBe(true);
}

type StoreName = "tasks" | "calendar" | "notifications";
const soon = new Date(Date.now() + 3_600_000).toISOString();
const CASES: { store: StoreName; table: string; owner: string; extra: Record<string, unknown>; removal: "delete" | Record<string, unknown> }[] = [
  { store: "tasks", table: "tasks", owner: "owner_id", extra: {}, removal: "delete" },
  { store: "calendar", table: "calendar_events", owner: "owner_id", extra: { starts_at: soon, ends_at: soon }, removal: "delete" },
  { store: "notifications", table: "notifications", owner: "user_id", extra: {}, removal: { dismissed_at: new Date().toISOString() } },
];

describe("realtime stores", () => {
  test.each(CASES)("$table: an insert appears, an update replaces it, a removal takes it out", async ({ store, table, owner, extra, removal }) => {
    const context = await bed.newContext();
    const page = await bed.openBrowserPage(context, "/sign-in");
    await signIn(page, "rita@example.com", PASSWORD);
    await expect.poll(() => backend.realtimeTopics()).toContain(`realtime:${table}:${rita.id}`);
    const items = () =>
      page.evaluate((s) => {
        const stores = window.__PENDRO_TEST__!.stores;
        const list: { id: string; title: string | null }[] =
          s === "tasks" ? stores.tasks.getState().tasks : s === "calendar" ? stores.calendar.getState().events : stores.notifications.getState().notifications;
        return list.map((r) => [r.id, r.title]);
      }, store);
    await expect.poll(items).toEqual([]);

    // Another user's row never reaches Rita's store.
    backend.insertRows(table, [{ id: `${table}-bob`, [owner]: bob.id, title: "Bob's", ...extra }]);
    const token = await tokenFor("rita@example.com");
    await rest(token, "POST", table, { id: `${table}-1`, [owner]: rita.id, title: "First", ...extra });
    await expect.poll(items).toEqual([[`${table}-1`, "First"]]);

    await rest(token, "PATCH", `${table}?id=eq.${table}-1`, { title: "Renamed" });
    await expect.poll(items).toEqual([[`${table}-1`, "Renamed"]]);

    if (removal === "delete") await rest(token, "DELETE", `${table}?id=eq.${table}-1`);
    else await rest(token, "PATCH", `${table}?id=eq.${table}-1`, removal);
    await expect.poll(items).toEqual([]);
    await context.close();
  });
});

describe("two pages of one user", () => {
  test("stay in step: a task added and dismissed, an event moved, notifications read and dismissed", async () => {
    const later = (hours: number) => new Date(Date.now() + hours * 3_600_000).toISOString();
    backend.insertRows("calendar_events", [
      { id: "ev-a", owner_id: rita.id, title: "First", starts_at: later(1), ends_at: later(2) },
      { id: "ev-b", owner_id: rita.id, title: "Second", starts_at: later(3), ends_at: later(4) },
    ]);
    backend.insertRows("notifications", [
      { id: "nt-a", user_id: rita.id, title: "Summary ready", created_at: later(-2) },
      { id: "nt-b", user_id: rita.id, title: "Task due", created_at: later(-3) },
    ]);
    const context = await bed.newContext();
    const one = await bed.openBrowserPage(context, "/sign-in");
    await signIn(one, "rita@example.com", PASSWORD);
    const two = await bed.openBrowserPage(context, "/");
    await testHooks(two);
    await expect.poll(() => backend.realtimeTopics().filter((t) => t === `realtime:notifications:${rita.id}`).length).toBe(2);
    const state = (page: typeof one) =>
      page.evaluate(() => {
        const { tasks, calendar, notifications } = window.__PENDRO_TEST__!.stores;
        return {
          tasks: tasks.getState().tasks.map((t) => [t.title, t.status]),
          events: calendar.getState().events.map((e) => e.title),
          notifications: notifications.getState().notifications.map((n) => [n.title, n.read]),
        };
      });
    await expect
      .poll(() => state(two))
      .toEqual({
        tasks: [],
        events: ["First", "Second"],
        notifications: [
          ["Summary ready", false],
          ["Task due", false],
        ],
      });

    await one.evaluate(
      async (hours) => {
        const { tasks, calendar, notifications } = window.__PENDRO_TEST__!.stores;
        const task = await tasks.getState().addTask({ title: "Write recap" });
        await calendar
          .getState()
          .updateEvent("ev-a", { startsAt: new Date(Date.now() + hours[0]! * 3_600_000), endsAt: new Date(Date.now() + hours[1]! * 3_600_000) });
        notifications.getState().markRead("nt-a");
        notifications.getState().dismiss("nt-b");
        await tasks.getState().setStatus(task.id, "dismissed");
      },
      [5, 6],
    );
    backend.insertRows("tasks", [{ owner_id: bob.id, title: "Bob's task" }]);
    backend.insertRows("notifications", [{ user_id: bob.id, title: "Bob's note" }]);
    const inStep = { tasks: [["Write recap", "dismissed"]], events: ["Second", "First"], notifications: [["Summary ready", true]] };
    await expect.poll(() => state(two)).toEqual(inStep);
    expect(await state(one)).toEqual(inStep);

    // The next load leaves the dismissed task out.
    await two.evaluate(() => window.__PENDRO_TEST__!.stores.tasks.getState().load());
    expect((await state(two)).tasks).toEqual([]);
    await context.close();
  });
});
