// The signed-in root keeps the task, calendar and notification stores current
// from the fake backend's realtime socket: no reload between the changes.
import { describe, expect, test } from "vitest";
import { PUBLIC_KEY, seedReadyUser } from "../../tools/fake-backend";
import { signIn, startBrowserBed } from "../support/browser";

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
