// The frame by keyboard alone: signing in, every sidebar page, and each dialog
// giving focus back to what opened it, on one page throughout.
import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { startBrowserBed } from "../support/browser";
import { markMainTourSeen } from "../support/tours";
import { CALENDAR_READY, PASSWORD, seedAccessibilityAccount } from "../support/accessibility";

const bed = await startBrowserBed();
const { ada } = seedAccessibilityAccount(bed.backend.backend);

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
});
