// The meeting review over the production bundle: the summary request, a
// teammate's meeting, and action items made into tasks and holds in two time zones.
import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { PUBLIC_KEY, seedReadyUser } from "../../tools/fake-backend";
import { go, signIn, startBrowserBed, waitForFrame } from "../support/browser";
import { markMainTourSeen } from "../support/tours";

const bed = await startBrowserBed();
const { backend } = bed.backend;
const PASSWORD = "long enough";

const ada = backend.addUser("ada@example.com", PASSWORD);
seedReadyUser(backend, ada, { full_name: "Ada Lovelace", email: ada.email });
const bob = backend.addUser("bob@example.com", PASSWORD);
seedReadyUser(backend, bob, { full_name: "Bob Member", email: bob.email });

async function openAs(email: string, userId: string, timezoneId?: string): Promise<Page> {
  const context = await bed.newContext(timezoneId ? { timezoneId } : {});
  await markMainTourSeen(context, [userId]);
  const page = await bed.openBrowserPage(context, "/sign-in");
  await signIn(page, email, PASSWORD);
  await waitForFrame(page);
  return page;
}

async function tokenFor(email: string): Promise<string> {
  const response = await fetch(`${bed.backend.url}/auth/v1/token?grant_type=password`, {
    method: "POST",
    headers: { apikey: PUBLIC_KEY, "content-type": "application/json" },
    body: JSON.stringify({ email, password: PASSWORD }),
  });
  return ((await response.json()) as { access_token: string }).access_token;
}

const meeting = (row: Record<string, unknown>) =>
  backend.insertRows("meetings", [{ owner_id: ada.id, title: "Planning", status: "scheduled", ...row }])[0]!.id as string;
const itemRow = (page: Page, title: string) => page.locator("[data-testid=action-item]", { hasText: title });
/** Local wall-clock parts of an instant as the page's time zone reads them. */
const local = (page: Page, iso: string) =>
  page.evaluate((t) => {
    const d = new Date(t);
    return [d.getMonth() + 1, d.getDate(), d.getHours(), d.getMinutes()];
  }, iso);

describe("the meeting review", () => {
  test("a finished meeting with lines and no summary asks once and shows it as text", async () => {
    const id = meeting({ status: "completed" });
    backend.insertRows("transcripts", [{ meeting_id: id, chunk_index: 0, text: "We agreed on pricing." }]);
    const page = await openAs(ada.email, ada.id);
    await go(page, `/meeting/${id}`);
    await page.getByText("A short meeting.").waitFor();
    expect(backend.requestsTo("/functions/v1/summarize-meeting").filter((r) => r.body.includes(id))).toHaveLength(1);
    await expect.poll(() => backend.requestsTo("/functions/v1/embed-meeting-transcripts").filter((r) => r.body.includes(id)).length).toBe(1);
  });

  test("a teammate's shared meeting says whose it is, and the backend refuses the member's update", async () => {
    const workspace = crypto.randomUUID();
    backend.insertRows("workspace_members", [
      { workspace_id: workspace, user_id: ada.id, role: "owner" },
      { workspace_id: workspace, user_id: bob.id, role: "member" },
    ]);
    const id = meeting({ workspace_id: workspace, visibility: "workspace", title: "Team sync" });
    const hidden = meeting({ workspace_id: workspace, visibility: "private", title: "Ada only" });
    const page = await openAs(bob.email, bob.id);
    await go(page, `/meeting/${id}`);
    await page.getByText("Recorded by Ada Lovelace").waitFor();
    // The member's own token, straight at the table: the row rule lets no one but the owner change it.
    const token = await tokenFor(bob.email);
    const response = await fetch(`${bed.backend.url}/rest/v1/meetings?id=eq.${id}`, {
      method: "PATCH",
      headers: { apikey: PUBLIC_KEY, authorization: `Bearer ${token}`, "content-type": "application/json", prefer: "return=representation" },
      body: JSON.stringify({ visibility: "private", title: "Taken over" }),
    });
    expect(response.ok ? await response.json() : []).toEqual([]);
    expect(backend.rows("meetings").find((m) => m.id === id)).toMatchObject({ visibility: "workspace", title: "Team sync" });
    await go(page, `/meeting/${hidden}`);
    await page.getByText("Couldn't open this meeting").waitFor();
  });

  test.each(["America/Los_Angeles", "Europe/Berlin"])(
    "in %s a picked day gives a timed task and an evening hold; a midnight-UTC due gives a date-only task and a 09:00 hold",
    async (zone) => {
      const id = meeting({ title: `Holds ${zone}` });
      const [picked, midnight] = backend.insertRows("action_items", [
        { meeting_id: id, title: `Picked ${zone}`, priority: "high", created_at: "2026-01-01T00:00:00Z" },
        { meeting_id: id, title: `Midnight ${zone}`, priority: "high", proposed_due_at: "2027-07-15T00:00:00.000Z", created_at: "2026-01-01T00:01:00Z" },
      ]);
      const page = await openAs(ada.email, ada.id, zone);
      await go(page, `/meeting/${id}`);
      const row = itemRow(page, `Picked ${zone}`);
      await row.getByRole("button", { name: "Due date + destinations" }).click();
      await row.getByRole("button", { name: "Pick a date" }).click();
      // A summer day: step the month grid forward to July 2027.
      while (!(await page.getByTestId("viewed-month").innerText()).includes("2027") || !(await page.getByTestId("viewed-month").innerText()).startsWith("July"))
        await page.getByLabel("Next month").click();
      await page.locator('[data-day="2027-7-15"]').first().click();
      await row.getByRole("button", { name: "Accept" }).click();
      await itemRow(page, `Midnight ${zone}`).getByRole("button", { name: "Accept" }).click();
      await expect.poll(() => backend.rows("action_items").filter((r) => r.meeting_id === id && r.state === "accepted").length).toBe(2);

      const task = (itemId: unknown) => backend.rows("tasks").find((t) => t.source_action_item_id === itemId)!;
      const hold = (itemId: unknown) => backend.rows("calendar_events").find((e) => e.source_action_item_id === itemId)!;
      // 17:00 in Los Angeles in summer is midnight UTC, which would read as "no time of day": the picker gives 17:01.
      const minute = zone === "America/Los_Angeles" ? 1 : 0;
      expect(task(picked!.id).due_is_date_only).toBe(false);
      expect(await local(page, hold(picked!.id).starts_at as string)).toEqual([7, 15, 17, minute]);
      expect(await local(page, hold(picked!.id).ends_at as string)).toEqual([7, 15, 18, minute]);

      expect(task(midnight!.id).due_is_date_only).toBe(true);
      const day = zone === "America/Los_Angeles" ? 14 : 15;
      expect(await local(page, hold(midnight!.id).starts_at as string)).toEqual([7, day, 9, 0]);
      expect(await local(page, hold(midnight!.id).ends_at as string)).toEqual([7, day, 10, 0]);
    },
  );
});
