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
  const others = Array.from({ length: 4_999 }, (_, i) => ({ id: crypto.randomUUID(), email: `p${i}@big.example`, full_name: `Person ${String(i).padStart(4, "0")}` }));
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

test("the tasks page: the stat cards are the backend's counts, and Show more reaches the oldest item", async () => {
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

  await page.getByRole("button", { name: "Show more" }).click();
  await page.getByRole("button", { name: "Show more" }).waitFor({ state: "detached" });
  // The oldest, only in the second read, is the one without a due date: the last group, at the end.
  await scrollUntil(page, async () => (await page.getByText("The oldest", { exact: true }).count()) === 1);
  await page.getByPlaceholder("Search tasks…").fill("Task 1");
  await expect.poll(() => page.getByTestId("task-row").first().textContent()).toContain("Task 1");
  await context.close();
});
