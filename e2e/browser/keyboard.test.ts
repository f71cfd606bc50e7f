// The frame by keyboard alone: signing in, every sidebar page, and each dialog
// giving focus back to what opened it, on one page throughout.
import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { go, startBrowserBed } from "../support/browser";
import { markMainTourSeen } from "../support/tours";
import { CALENDAR_READY, PASSWORD, seedAccessibilityAccount } from "../support/accessibility";
import { seedReadyUser } from "../../tools/fake-backend";

const bed = await startBrowserBed();
const { backend } = bed.backend;
const { ada } = seedAccessibilityAccount(backend);

// Cy has more meetings than two reads bring (a read brings 200), newest first: "Sync 001" an hour ago.
const cy = backend.addUser("cy@example.com", PASSWORD);
seedReadyUser(backend, cy, { full_name: "Cy Potter", email: cy.email });
const MEETINGS = 420;
backend.insertRows(
  "meetings",
  Array.from({ length: MEETINGS }, (_, i) => ({
    owner_id: cy.id,
    title: `Sync ${String(i + 1).padStart(3, "0")}`,
    status: "completed",
    starts_at: new Date(Date.now() - (i + 1) * 3_600_000).toISOString(),
    // The list reads newest made first: made as they started, so each read brings the next 200 in start order.
    created_at: new Date(Date.now() - (i + 1) * 3_600_000).toISOString(),
    duration_seconds: 600,
  })),
);
backend.insertRows("tasks", [{ owner_id: cy.id, title: "Order the kiln samples" }]);

/** What has focus: the element's name as a reader would give it (its label, else its text). */
const focused = (page: Page) =>
  page.evaluate(() => {
    const e = document.activeElement as HTMLElement | null;
    if (!e || e === document.body) return "body";
    return (e.getAttribute("aria-label") ?? e.textContent ?? "").trim();
  });

/** Presses Tab (or Shift+Tab) until focus is on `name`; how many presses it took. */
async function tabTo(page: Page, name: string, max: number, key: "Tab" | "Shift+Tab" = "Tab"): Promise<number> {
  for (let presses = 1; presses <= max; presses++) {
    await page.keyboard.press(key);
    // A row's count badge ("Shared with me" 1) is not part of the name looked for.
    if ((await focused(page)).replace(/\d+$/, "") === name) return presses;
  }
  throw new Error(`${name} not reached within ${max} presses of ${key}; focus is on ${await focused(page)}`);
}

// In an order that keeps the presses few: the calendar's checks come last but one, the dashboard's dialogs last.
const SIDEBAR = ["Insights", "Knowledge", "Tasks", "Meetings", "Relationships", "Documents", "Shared with me", "Settings", "Calendar"];

describe("keyboard", () => {
  test("by keyboard alone: sign in, every sidebar page, and each dialog gives focus back to its opener", async () => {
    const context = await bed.newContext();
    await markMainTourSeen(context, [ada.id]);
    const page = await bed.openBrowserPage(context, "/sign-in");
    await page.waitForFunction(() => document.activeElement?.id === "sign-in-email");
    await page.keyboard.type(ada.email);
    await page.keyboard.press("Tab");
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("sign-in-password");
    await page.keyboard.type(PASSWORD);
    await page.keyboard.press("Tab");
    expect(await focused(page)).toBe("Forgot password?");
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => location.pathname === "/" && document.title === "Dashboard — Pendro");

    // Skip to content is the first stop and lands in the page.
    await tabTo(page, "Skip to content", 1);
    await page.keyboard.press("Enter");
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("content");

    const heading = () => page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.testid);
    const visit = async (label: string, presses: number) => {
      await tabTo(page, label, presses, "Shift+Tab");
      await page.keyboard.press("Enter");
      await page.waitForFunction((title) => document.title === title, `${label} — Pendro`);
      // The page's heading has focus, so a reader announces where the link led.
      expect(await heading(), label).toBe("page-title");
    };
    for (const label of SIDEBAR) await visit(label, 20);

    // Each dialog opened from the keyboard gives focus back to what opened it.
    const closesBackTo = async (opener: string, open: () => Promise<void>, shown: string) => {
      expect(await focused(page)).toBe(opener);
      await open();
      await page.locator(shown).first().waitFor();
      await page.keyboard.press("Escape");
      await page.locator(shown).first().waitFor({ state: "detached" });
      await expect.poll(() => focused(page), { message: `focus after ${shown} closed` }).toBe(opener);
    };
    const enter = () => page.keyboard.press("Enter");

    await page.getByText(CALENDAR_READY).first().waitFor();
    await tabTo(page, "Skip to content", 30, "Shift+Tab");
    await page.keyboard.press("Enter");
    // From the calendar's content to New event.
    expect(await tabTo(page, "New event", 10)).toBeLessThanOrEqual(10);
    await closesBackTo("New event", enter, "[role=dialog]");

    await visit("Dashboard", 30);
    await tabTo(page, "Take the tour", 5, "Shift+Tab");
    await closesBackTo("Take the tour", enter, "[aria-label='Pendro guided tour']");
    await tabTo(page, "Ask Pendro", 10);
    await closesBackTo("Ask Pendro", enter, "[data-testid=ask-drawer]");
    await tabTo(page, "Record", 2);
    await closesBackTo("Record", enter, "[role=dialog]");
    await closesBackTo("Record", () => page.keyboard.press("Control+k"), "[role=dialog]");
    await tabTo(page, "Prep", 30);
    await closesBackTo("Prep", enter, "[data-testid=meeting-prep]");
  });

  test("by keyboard: a meeting opens titled with focus on its heading, Show more keeps focus and says what came, the task editor and a rename give focus back", async () => {
    const context = await bed.newContext();
    await markMainTourSeen(context, [cy.id]);
    const page = await bed.openSignedIn(context, cy.email, PASSWORD);
    await go(page, "/meetings");
    const row = (title: string) => page.getByTestId("meeting-row").filter({ hasText: title });

    // A meeting opened from the list is announced: the window's title and the heading with focus name it.
    const first = page.getByTestId("meeting-row").first();
    const title = (await first.getByTestId("meeting-title").textContent())!;
    await first.getByRole("button").first().focus();
    await page.keyboard.press("Enter");
    await page.waitForFunction((title) => document.title === `${title} — Pendro`, title);
    await expect.poll(() => page.evaluate(() => [document.activeElement?.tagName, document.activeElement?.textContent])).toEqual(["H1", title]);
    await page.goBack();
    await row(title).waitFor();

    // Show more keeps focus while it reads and says how many came; when the list ends, the first new row takes focus.
    const more = page.getByRole("button", { name: "Show more" });
    await more.focus();
    await page.keyboard.press("Enter");
    await page.getByRole("status").filter({ hasText: "200 more meetings" }).waitFor({ state: "attached" });
    expect(await focused(page)).toBe("Show more");
    await page.keyboard.press("Enter");
    await page.getByRole("status").filter({ hasText: "20 more meetings" }).waitFor({ state: "attached" });
    await expect.poll(() => focused(page)).toMatch(/^Sync 401/);

    // The own task's editor gives focus back to its Edit button, on Escape and on a save.
    await go(page, "/tasks");
    const edit = page.getByRole("button", { name: "Edit Order the kiln samples", exact: true });
    for (const leave of ["Escape", "Enter"]) {
      await edit.focus();
      await page.keyboard.press("Enter");
      await page.getByRole("textbox", { name: "Title", exact: true }).waitFor();
      expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Title");
      await page.keyboard.press(leave);
      await expect.poll(() => focused(page), { message: `focus after ${leave} in the editor` }).toBe("Edit Order the kiln samples");
    }

    // A rename picked from a row's menu gives focus back to the row's menu button, named by the new title.
    await go(page, "/meetings");
    await page.getByRole("button", { name: `Meeting actions for ${title}`, exact: true }).focus();
    await page.keyboard.press("Enter");
    await page.getByRole("menuitem", { name: "Rename" }).focus();
    await page.keyboard.press("Enter");
    await page.getByRole("textbox", { name: "Meeting name" }).waitFor();
    await page.keyboard.press("Control+a");
    await page.keyboard.type("Kiln sync");
    await page.keyboard.press("Enter");
    await page.getByRole("dialog").waitFor({ state: "detached" });
    await expect.poll(() => focused(page)).toBe("Meeting actions for Kiln sync");
  });
});
