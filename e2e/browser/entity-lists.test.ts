// The relationships list, the calendar's month and the transcript page with
// more rows than one read or one screen holds: the last row is reachable, the
// counts are the backend's, another user's rows never show, and only the rows
// in view are drawn. Chromium against the fake backend.
import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { go, startBrowserBed } from "../support/browser";
import { markMainTourSeen } from "../support/tours";
import { openPastTour, PASSWORD, readyUser } from "../support/workspaces";
import { scaled } from "../support/time";

const bed = await startBrowserBed();
const { backend } = bed.backend;

/** Scrolls `scroller` to its end until `done` holds, as a user's wheel would. */
async function scrollUntil(page: Page, scroller: string, done: () => Promise<boolean>) {
  await expect
    .poll(async () => {
      await page.evaluate((selector) => {
        const at = selector === "window" ? document.scrollingElement! : document.querySelector(selector)!;
        at.scrollTo({ top: at.scrollHeight });
      }, scroller);
      return done();
    })
    .toBe(true);
}

test("relationships: 620 people count as the backend counts them, and Show more and scrolling reach the least mentioned", async () => {
  const ada = readyUser(backend, "ada@brain.example", "Ada Brain");
  const bob = readyUser(backend, "bob@brain.example", "Bob Brain");
  backend.insertRows("brain_entities", [
    ...Array.from({ length: 620 }, (_, i) => ({
      user_id: ada.id,
      kind: "person",
      canonical_name: `Person ${String(i).padStart(3, "0")}`,
      mention_count: 1_000 - i,
    })),
    ...Array.from({ length: 50 }, (_, i) => ({ user_id: bob.id, kind: "person", canonical_name: `Bob's contact ${i}`, mention_count: 5_000 })),
  ]);
  const ours = backend.rows("brain_entities").filter((e) => e.user_id === ada.id && e.kind === "person").length;
  const { context, page } = await openPastTour(bed, ada.email, [ada.id]);
  await go(page, "/relationships");
  await expect.poll(() => page.getByTestId("entity-count").textContent(), { timeout: scaled(15_000) }).toBe(`${ours} people`);
  expect(await page.getByTestId("entity-row").count()).toBeLessThan(60);
  await page.getByRole("button", { name: "Show more" }).click();
  await page.getByRole("button", { name: "Show more" }).waitFor({ state: "detached" });
  await scrollUntil(page, "main", async () => (await page.getByText("Person 619", { exact: true }).count()) === 1);
  expect(await page.getByTestId("entity-row").count()).toBeLessThan(60);
  await page.getByPlaceholder("Search people by name…").fill("contact");
  await page.getByText("No matches for “contact”.").waitFor();
  await context.close();
});

test("calendar month: a day of 2,100 events shows two and the rest as a count of the backend's, and the event after them all shows on its day", async () => {
  const ada = readyUser(backend, "ada@calendar.example", "Ada Calendar");
  const bob = readyUser(backend, "bob@calendar.example", "Bob Calendar");
  const day = Date.UTC(2026, 2, 4);
  const at = (ms: number) => new Date(day + ms).toISOString();
  backend.insertRows("calendar_events", [
    ...Array.from({ length: 2_100 }, (_, i) => ({
      owner_id: ada.id,
      title: `Busy ${i}`,
      source: "pendro",
      starts_at: at(i * 10_000),
      ends_at: at(i * 10_000 + 1_800_000),
    })),
    ...Array.from({ length: 40 }, (_, i) => ({
      owner_id: bob.id,
      title: `Bob's ${i}`,
      source: "pendro",
      starts_at: at(i * 1000),
      ends_at: at(i * 1000 + 600_000),
    })),
    { owner_id: ada.id, title: "After them all", source: "pendro", starts_at: at(36 * 3_600_000), ends_at: at(37 * 3_600_000) },
  ]);
  const onDay = backend.rows("calendar_events").filter((e) => e.owner_id === ada.id && Date.parse(e.starts_at as string) < day + 86_400_000).length;
  const context = await bed.newContext({ timezoneId: "UTC" });
  await markMainTourSeen(context, [ada.id]);
  await context.clock.install({ time: new Date(day + 14 * 3_600_000) });
  const page = await bed.openSignedIn(context, ada.email, PASSWORD);
  await page.evaluate(() => localStorage.setItem("pendro.calendar.view", "month"));
  await go(page, "/calendar");
  const cell = page.getByTestId("month-cell-2026-2-4");
  await cell.getByRole("button", { name: `+${onDay - 2} more` }).waitFor({ timeout: scaled(15_000) });
  expect(await cell.getByRole("button").count()).toBe(3);
  await page.getByTestId("month-cell-2026-2-5").getByText("After them all").waitFor();
  expect(await page.getByText(/^Bob's/).count()).toBe(0);
  await context.close();
});

test("transcript: 3,000 lines draw a screenful, scroll to the last, and a search finds it", async () => {
  const ada = readyUser(backend, "ada@transcript.example", "Ada Transcript");
  const meeting = backend.insertRows("meetings", [{ owner_id: ada.id, title: "Long all-hands", status: "completed" }])[0]!.id as string;
  backend.insertRows(
    "transcripts",
    Array.from({ length: 3_000 }, (_, i) => ({
      meeting_id: meeting,
      chunk_index: i,
      start_ms: i * 3000,
      text: i === 2_999 ? "The very last word: farewell." : `Line ${i} of the plan.`,
      speaker_label: i % 2 ? "Other" : "You",
      source: i % 2 ? "system" : "mic",
    })),
  );
  const { context, page } = await openPastTour(bed, ada.email, [ada.id]);
  await go(page, `/meeting/${meeting}/transcript`);
  const lines = page.getByTestId("transcript-line");
  await lines.first().waitFor({ timeout: scaled(15_000) });
  expect(await lines.count()).toBeLessThan(60);
  await scrollUntil(page, "window", async () => (await page.getByText("The very last word: farewell.").count()) === 1);
  expect(await lines.count()).toBeLessThan(60);
  await page.getByPlaceholder("Search within transcript…").fill("farewell");
  await expect.poll(() => lines.count()).toBe(1);
  await context.close();
});
