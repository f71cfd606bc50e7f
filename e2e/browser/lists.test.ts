// A heavy user's lists in the frame, with more rows than one read or one
// screen holds: only the rows in view are drawn, the last row is reachable,
// and the counts are the backend's. Chromium against the fake backend.
import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { go, startBrowserBed } from "../support/browser";
import { openPastTour, readyUser } from "../support/workspaces";

const bed = await startBrowserBed();
const { backend } = bed.backend;

/** Scrolls the frame's page to its end until `done` shows, as a user's wheel would. */
async function scrollUntil(page: Page, done: () => Promise<boolean>) {
  await expect
    .poll(async () => {
      await page.locator("main").evaluate((main) => main.scrollTo({ top: main.scrollHeight }));
      return done();
    })
    .toBe(true);
}

test("the workspace people page: a team of 5,000 draws a screenful, each with its controls, and scrolls to the last member", async () => {
  const owner = readyUser(backend, "owner@big.example", "Big Owner");
  const ws = backend.insertRows("workspaces", [{ name: "Big Team", owner_id: owner.id }])[0]!.id as string;
  const others = Array.from({ length: 4_999 }, (_, i) => ({
    id: crypto.randomUUID(),
    email: `p${i}@big.example`,
    full_name: `Person ${String(i).padStart(4, "0")}`,
  }));
  backend.insertRows("profiles", others);
  backend.insertRows("workspace_members", [
    { workspace_id: ws, user_id: owner.id, role: "owner", joined_at: "2026-01-01T00:00:00.000Z" },
    ...others.map((p, i) => ({ workspace_id: ws, user_id: p.id, role: "member", joined_at: new Date(Date.UTC(2026, 0, 2) + i * 1000).toISOString() })),
  ]);
  const { context, page } = await openPastTour(bed, owner.email, [owner.id]);
  await go(page, "/workspace/people");
  await page.getByText("5000 people · invite teammates and manage who's in.").waitFor();
  const members = page.getByRole("list", { name: "Members" });
  await members.getByRole("listitem").first().waitFor();
  expect(await members.getByRole("listitem").count()).toBeLessThan(100);
  expect(await members.getByRole("combobox", { name: /^Role of / }).count()).toBeLessThan(100);

  const last = members.locator("li[data-index='4999']");
  await scrollUntil(page, async () => (await last.count()) === 1);
  expect(await last.getByRole("combobox", { name: /^Role of Person / }).count()).toBe(1);
  expect(await members.getByRole("listitem").count()).toBeLessThan(100);
  await context.close();
});

test("the tasks page: the stat cards and group headings are the backend's counts, and Show more reaches the oldest item", async () => {
  const ada = readyUser(backend, "ada@tasks.example", "Ada Tasks");
  const meeting = backend.insertRows("meetings", [{ owner_id: ada.id, title: "Pipeline", status: "completed" }])[0]!.id as string;
  const now = Date.now();
  backend.insertRows("action_items", [
    ...Array.from({ length: 620 }, (_, i) => ({
      meeting_id: meeting,
      title: `Task ${i}`,
      state: i % 25 === 0 ? "dismissed" : "accepted",
      proposed_due_at: new Date(now + (i % 3 === 0 ? -3_600_000 : 40 * 86_400_000)).toISOString(),
      created_at: new Date(now - 3_600_000 + i * 1000).toISOString(),
    })),
    { meeting_id: meeting, title: "The oldest", state: "accepted", created_at: new Date(now - 7_200_000).toISOString() },
  ]);
  const rows = backend.rows("action_items").filter((r) => r.meeting_id === meeting);
  const open = rows.filter((r) => r.state !== "dismissed").length;
  const overdue = rows.filter((r) => r.state === "accepted" && r.proposed_due_at && new Date(r.proposed_due_at as string).getTime() < Date.now()).length;
  const dismissed = rows.filter((r) => r.state === "dismissed").length;

  const { context, page } = await openPastTour(bed, ada.email, [ada.id]);
  await go(page, "/tasks");
  const stat = (label: string) => page.locator("[data-page=Tasks] .grid > *").filter({ hasText: label }).locator("span").first().textContent();
  await expect.poll(() => stat("Open")).toBe(String(open));
  expect(await stat("Overdue")).toBe(String(overdue));
  expect(await stat("Dismissed")).toBe(String(dismissed));
  expect(await page.getByTestId("task-row").count()).toBeLessThan(100);
  // A heading counts its whole group before the rest is read.
  await expect.poll(() => page.locator("[data-testid=due-group][data-group=Overdue] [data-testid=group-count]").textContent()).toBe(String(overdue));

  await page.getByRole("button", { name: "Show more" }).click();
  await page.getByRole("button", { name: "Show more" }).waitFor({ state: "detached" });
  // The oldest, only in the second read, is the one without a due date: the last group, at the end.
  await scrollUntil(page, async () => (await page.getByText("The oldest", { exact: true }).count()) === 1);
  await page.getByPlaceholder("Search tasks…").fill("Task 1");
  await expect.poll(() => page.getByTestId("task-row").first().textContent()).toContain("Task 1");
  await context.close();
});

test("the meetings list: the tiles and day groups are the backend's counts, Show more reaches the oldest, and another user's meetings never show", async () => {
  const ada = readyUser(backend, "ada@meetings.example", "Ada Meetings");
  const bob = readyUser(backend, "bob@meetings.example", "Bob Meetings");
  const now = Date.now();
  const HOUR = 3_600_000;
  backend.insertRows("meetings", [
    ...Array.from({ length: 450 }, (_, i) => ({
      owner_id: ada.id,
      title: i === 0 ? "The first meeting" : `Meeting ${i}`,
      status: i % 9 === 0 ? "scheduled" : i % 7 === 0 ? "processing" : "completed",
      duration_seconds: i % 4 === 0 ? null : 90 + i,
      starts_at: new Date(now - (450 - i) * 2 * HOUR).toISOString(),
      created_at: new Date(now - (450 - i) * 2 * HOUR).toISOString(),
    })),
    { owner_id: bob.id, title: "Bob's private call", status: "completed", duration_seconds: 6000, created_at: new Date(now).toISOString() },
  ]);
  const mine = backend.rows("meetings").filter((r) => r.owner_id === ada.id);
  const recorded = mine.filter((r) => r.status === "completed");
  // The minutes of the seconds summed, thousands apart.
  const seconds = recorded.reduce((sum, r) => sum + ((r.duration_seconds as number | null) ?? 0), 0);
  const minutes = (seconds ? Math.max(1, Math.round(seconds / 60)) : 0).toLocaleString("en-US");
  const yesterday = new Date(now);
  yesterday.setDate(yesterday.getDate() - 1);
  const inYesterday = mine.filter((r) => new Date(r.starts_at as string).toDateString() === yesterday.toDateString()).length;

  const { context, page } = await openPastTour(bed, ada.email, [ada.id]);
  await go(page, "/meetings");
  const tile = (label: string) => page.getByTestId(`tile-${label}`);
  await expect.poll(() => tile("Recordings").getByTestId("tile-value").textContent()).toBe(String(recorded.length));
  expect(await tile("Recordings").textContent()).toContain(`${minutes} min captured`);
  expect(await tile("Active").getByTestId("tile-value").textContent()).toBe(String(mine.filter((r) => r.status === "processing").length));
  await expect.poll(() => page.locator("[data-group=Yesterday] [data-testid=group-count]").textContent()).toBe(`${inYesterday} meetings`);
  // The newest first: Bob's, newer than all, would head the list.
  expect(await page.getByTestId("meeting-title").first().textContent()).toBe("Meeting 449");
  expect(await page.getByText("Bob's private call").count()).toBe(0);
  expect(await page.getByTestId("meeting-row").count()).toBeLessThan(100);

  for (let read = 0; read < 2; read++) {
    await scrollUntil(page, async () => (await page.getByRole("button", { name: "Show more" }).count()) === 1);
    await page.getByRole("button", { name: "Show more" }).click();
    await expect.poll(() => page.getByTestId("meeting-row").count()).toBeGreaterThan(0);
  }
  await scrollUntil(page, async () => (await page.getByText("The first meeting", { exact: true }).count()) === 1);
  expect(await page.getByRole("button", { name: "Show more" }).count()).toBe(0);
  expect(await page.getByTestId("meeting-row").count()).toBeLessThan(100);
  await context.close();
});

test("the documents list: Show more reaches the oldest document, a search finds one beyond the first read, and another user's never show", async () => {
  const ada = readyUser(backend, "ada@documents.example", "Ada Documents");
  const bob = readyUser(backend, "bob@documents.example", "Bob Documents");
  const now = Date.now();
  backend.insertRows("documents", [
    ...Array.from({ length: 230 }, (_, i) => ({
      owner_id: ada.id,
      name: i === 0 ? "The first document" : `Document ${i}`,
      state: "analyzed",
      created_at: new Date(now - (230 - i) * 60_000).toISOString(),
    })),
    { owner_id: bob.id, name: "Bob's contract", state: "analyzed", created_at: new Date(now).toISOString() },
  ]);
  const { context, page } = await openPastTour(bed, ada.email, [ada.id]);
  await go(page, "/documents");
  const rows = page.getByTestId("document-row");
  await expect.poll(() => rows.first().textContent()).toContain("Document 229");
  expect(await page.getByText("Bob's contract").count()).toBe(0);
  expect(await rows.count()).toBeLessThan(100);

  await scrollUntil(page, async () => (await page.getByRole("button", { name: "Show more" }).count()) === 1);
  await page.getByRole("button", { name: "Show more" }).click();
  await scrollUntil(page, async () => (await page.getByText("The first document", { exact: true }).count()) === 1);
  expect(await page.getByRole("button", { name: "Show more" }).count()).toBe(0);

  await page.getByPlaceholder("Search by document name or summary…").fill("first document");
  await expect.poll(() => rows.count()).toBe(1);
  await page.getByPlaceholder("Search by document name or summary…").fill("contract");
  await page.getByText("Nothing matches that search").waitFor();
  await context.close();
});
