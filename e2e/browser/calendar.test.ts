// The calendar page over the production bundle on a fixed clock (Wednesday
// 4 March 2026, 14:00 in New York): the views at both window sizes, a click
// in the week grid into the editor, the "n" key, the now-line under a dialog,
// and what the page keeps in storage.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { seedReadyUser } from "../../tools/fake-backend";
import { ARTIFACTS, go, startBrowserBed } from "../support/browser";
import { markMainTourSeen } from "../support/tours";

const bed = await startBrowserBed();
const { backend } = bed.backend;
const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
seedReadyUser(backend, ada, { full_name: "Ada Lovelace", email: ada.email });
const bob = backend.addUser("bob@example.com", PASSWORD);
seedReadyUser(backend, bob, { full_name: "Bob Builder", email: bob.email });

// Wall-clock times in New York (UTC−5 in early March 2026).
const ny = (day: number, hour: number, minute = 0) => new Date(Date.UTC(2026, 2, day, hour + 5, minute)).toISOString();
backend.insertRows("calendar_events", [
  { owner_id: ada.id, title: "Standup", source: "pendro", starts_at: ny(4, 9), ends_at: ny(4, 9, 30) },
  { owner_id: ada.id, title: "Design review", source: "google", sync_state: "synced", starts_at: ny(4, 9, 15), ends_at: ny(4, 10, 30) },
  { owner_id: ada.id, title: "Board call", source: "outlook", sync_state: "synced", starts_at: ny(5, 15), ends_at: ny(5, 16) },
  { owner_id: ada.id, title: "Offsite", source: "pendro", starts_at: ny(2, 0), ends_at: ny(4, 0) },
  { owner_id: bob.id, title: "Bob's private", source: "pendro", starts_at: ny(4, 11), ends_at: ny(4, 12) },
]);
backend.insertRows("meetings", [
  { owner_id: ada.id, title: "Customer interview", status: "completed", recording_started_at: ny(3, 13), starts_at: ny(3, 13), duration_seconds: 2700 },
]);

async function openCalendar(view?: string, sources?: string): Promise<Page> {
  const context = await bed.newContext({ timezoneId: "America/New_York" });
  await markMainTourSeen(context, [ada.id]);
  await context.clock.install({ time: new Date(ny(4, 14)) });
  const page = await bed.openSignedIn(context, ada.email, PASSWORD);
  // Stored after the sign-in, which clears the calendar's keys.
  await page.evaluate(
    ([v, s]) => {
      if (v !== null) localStorage.setItem("pendro.calendar.view", v);
      if (s !== null) localStorage.setItem("pendro.calendar.sources", s);
    },
    [view ?? null, sources ?? null] as const,
  );
  await go(page, "/calendar");
  await page.getByTestId("calendar-range").waitFor();
  return page;
}

/** The range label shows whole: neither cut nor pushed past its header. */
const rangeFits = (page: Page) =>
  page.getByTestId("calendar-range").evaluate((label) => {
    const header = label.parentElement!.getBoundingClientRect();
    const box = label.getBoundingClientRect();
    return (
      label.scrollWidth <= label.clientWidth &&
      box.left >= header.left &&
      box.right <= header.right &&
      label.parentElement!.scrollWidth <= label.parentElement!.clientWidth
    );
  });

describe("the calendar page", () => {
  test("day, week and month at 1280 × 800 and the Calendars sheet at 960 × 600; other users' events never show", async () => {
    const page = await openCalendar();
    expect(await page.getByTestId("calendar-range").innerText()).toBe("Mar 1 – 7, 2026");
    await page.getByRole("button", { name: /^Standup, / }).waitFor();
    expect(await page.getByText("Bob's private").count()).toBe(0);
    mkdirSync(ARTIFACTS, { recursive: true });
    await page.screenshot({ path: join(ARTIFACTS, "calendar-week-1280x800.png") });
    await page.getByRole("tab", { name: "Day" }).click();
    await page.screenshot({ path: join(ARTIFACTS, "calendar-day-1280x800.png") });
    await page.getByRole("tab", { name: "Month" }).click();
    await page.getByText("Customer interview").waitFor();
    await page.screenshot({ path: join(ARTIFACTS, "calendar-month-1280x800.png") });

    // The range label is never cut, with the Calendars column beside the grid or in the sheet.
    await page.getByRole("tab", { name: "Week" }).click();
    for (const width of [960, 1024, 1100, 1280]) {
      await page.setViewportSize({ width, height: 800 });
      expect(await rangeFits(page), `at ${width} px`).toBe(true);
    }

    await page.setViewportSize({ width: 960, height: 600 });
    await page.getByRole("button", { name: "Calendars", exact: true }).click();
    await page.getByRole("switch", { name: "Google (1)" }).waitFor();
    await page.screenshot({ path: join(ARTIFACTS, "calendar-sheet-960x600.png") });
    // The sheet's content follows its title; the height left over stays below it.
    await page.setViewportSize({ width: 960, height: 800 });
    const gap = await page.getByRole("dialog").evaluate((sheet) => {
      const [title, content] = [sheet.querySelector("h2")!, sheet.children[1]!];
      return content.getBoundingClientRect().top - title.getBoundingClientRect().bottom;
    });
    expect(gap).toBeLessThanOrEqual(16);
  });

  test("stored view and sources: a bad view opens the week, Google alone shows Google; a click below 09:00 opens New event at 09:15", async () => {
    const page = await openCalendar("year", '["google","nope"]');
    expect(await page.getByTestId("calendar-range").innerText()).toBe("Mar 1 – 7, 2026");
    await page.getByRole("button", { name: /^Design review, / }).waitFor();
    expect(await page.getByRole("button", { name: /^Standup, / }).count()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem("pendro.calendar.view"))).toBe("week");

    // The scroll body opens two hours before now: 12:00 at its top, as far as the body scrolls.
    const [top, most] = await page.getByTestId("time-grid-body").evaluate((el) => [el.scrollTop, el.scrollHeight - el.clientHeight]);
    expect(top).toBe(Math.min(12 * 48, most!));
    await page.getByTestId("time-grid-body").evaluate((el) => void (el.scrollTop = 8 * 48));
    const column = page.getByTestId("day-column-2026-2-6");
    const box = (await column.boundingBox())!;
    await page.mouse.click(box.x + box.width / 2, box.y + 9 * 48 + 6);
    const dialog = page.getByRole("dialog");
    await dialog.getByText("New event", { exact: true }).waitFor();
    expect(await dialog.getByLabel("Start time").inputValue()).toBe("09:15");
    expect(await dialog.getByLabel("End time").inputValue()).toBe("09:45");
  });

  test('"n" opens New event with an empty title; the now-line stays under the open dialog', async () => {
    const page = await openCalendar();
    const line = page.getByTestId("now-line");
    // The line takes no pointer events by design; made to take them, is it what a click where it is drawn would hit?
    const lineOnTop = () =>
      line.evaluate((el) => {
        (el as HTMLElement).style.pointerEvents = "auto";
        const box = el.getBoundingClientRect();
        const found = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        return found !== null && el.contains(found);
      });
    expect(await lineOnTop()).toBe(true);
    await page.keyboard.press("n");
    const dialog = page.getByRole("dialog");
    await dialog.getByText("New event", { exact: true }).waitFor();
    const title = dialog.getByPlaceholder("Add a title");
    await expect.poll(() => title.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await title.inputValue()).toBe("");
    expect(await lineOnTop()).toBe(false);
  });
});
