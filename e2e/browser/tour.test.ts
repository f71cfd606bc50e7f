// The main guided tour over the signed-in frame, in Chromium against the fake backend.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, test } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { seedReadyUser } from "../../tools/fake-backend";
import { mainTourSteps } from "../../web/core/tour/steps";
import { ARTIFACTS, signIn, startBrowserBed, waitForFrame } from "../support/browser";
import { markMainTourSeen } from "../support/tours";

const bed = await startBrowserBed();
const { backend } = bed.backend;
const PASSWORD = "long enough";

const tess = backend.addUser("tess@example.com", PASSWORD);
seedReadyUser(backend, tess, { full_name: "Tess Tour" });
const theo = backend.addUser("theo@example.com", PASSWORD);
seedReadyUser(backend, theo, { full_name: "Theo Tour" });
const bea = backend.addUser("bea@example.com", PASSWORD);
seedReadyUser(backend, bea, { full_name: "Bea Beta", subscription_tier: "beta" });

const TOUR = "[role=dialog][aria-label='Pendro guided tour']";
const seenKey = (id: string) => `pendro.tour.main.seen.${id}`;

const openFrame = (context: BrowserContext, email: string) => bed.openSignedIn(context, email, PASSWORD);

const counter = (page: Page) => page.locator("[data-testid=tour-counter]").textContent();
const waitForCounter = (page: Page, text: string) => page.waitForFunction((t) => document.querySelector("[data-testid=tour-counter]")?.textContent === t, text);
const seen = (page: Page, id: string) => page.evaluate((key) => localStorage.getItem(key), seenKey(id));

async function box(page: Page, selector: string) {
  // The card enters with an animation; measure where it comes to rest.
  await page
    .locator(selector)
    .first()
    .evaluate((e) => Promise.all(e.getAnimations().map((a) => a.finished)));
  const b = await page.locator(selector).first().boundingBox();
  expect(b, selector).not.toBeNull();
  return { x: Math.round(b!.x), y: Math.round(b!.y), width: Math.round(b!.width), height: Math.round(b!.height) };
}
type Box = { x: number; y: number; width: number; height: number };
const grown = (b: Box) => ({ x: b.x - 8, y: b.y - 8, width: b.width + 16, height: b.height + 16 });
const sameBox = (a: Box, b: Box) => a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;

/**
 * Waits until the spotlight rests around its target and returns the target's box. Both are read on
 * each try: the target may still move (a font arriving, a resize settling) after the step shows.
 */
async function spotlightAround(page: Page, target: string): Promise<Box> {
  let targetBox: Box | undefined;
  await expect
    .poll(async () => {
      targetBox = await box(page, target);
      return { spotlight: await box(page, "[data-testid=tour-spotlight]"), wanted: grown(targetBox) };
    })
    .toSatisfy(({ spotlight, wanted }: { spotlight: Box; wanted: Box }) => sameBox(spotlight, wanted));
  return targetBox!;
}

describe("the main tour", () => {
  test("starts once per user after the frame shows, steps to its end with the arrow keys and is replayed from the sidebar", async () => {
    const context = await bed.newContext();
    await context.addInitScript(() => {
      const w = window as unknown as { frameAt?: number; tourAt?: number };
      new MutationObserver(() => {
        if (w.frameAt === undefined && document.querySelector("[data-testid=page-title]")) w.frameAt = performance.now();
        if (w.tourAt === undefined && document.querySelector("[aria-label='Pendro guided tour']")) w.tourAt = performance.now();
      }).observe(document, { childList: true, subtree: true });
    });
    const page = await openFrame(context, "tess@example.com");
    await page.waitForSelector(TOUR);
    const delay = await page.evaluate(() => {
      const w = window as unknown as { frameAt: number; tourAt: number };
      return w.tourAt - w.frameAt;
    });
    // The observer notes the title only when the task that drew the frame
    // ends, and the 600 ms timer may start inside that task: on a loaded
    // machine the note comes late. A start without the wait would be near 0.
    expect(delay).toBeGreaterThanOrEqual(400);
    expect(await page.locator(TOUR).getAttribute("aria-modal")).toBe("true");

    const steps = mainTourSteps({ isBeta: false });
    expect(steps).toHaveLength(17);
    for (const [i, step] of steps.entries()) {
      await waitForCounter(page, `${i + 1} / 17`);
      expect(await page.locator(`${TOUR} h2`).textContent()).toBe(step.title);
      expect(await page.locator(`${TOUR} p`).textContent()).toBe(step.body);
      expect(await page.locator("[data-tour-next]").textContent()).toBe(i === 16 ? "Done" : "Next");
      expect(await page.getByRole("button", { name: "Back", exact: true }).count()).toBe(i === 0 ? 0 : 1);
      expect(await seen(page, tess.id)).toBeNull();
      await page.keyboard.press("ArrowRight");
    }
    await page.waitForSelector(TOUR, { state: "detached" });
    expect(await seen(page, tess.id)).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);

    await page.reload();
    await page.waitForSelector("[data-testid=page-title]");
    // Well past the autostart's moment: nothing comes.
    await page.waitForTimeout(1500);
    expect(await page.locator(TOUR).count()).toBe(0);

    await page.getByRole("button", { name: "Take the tour" }).click();
    await waitForCounter(page, "1 / 17");
    await page.keyboard.press("ArrowRight");
    await waitForCounter(page, "2 / 17");
    await page.keyboard.press("ArrowLeft");
    await waitForCounter(page, "1 / 17");
    await page.keyboard.press("Escape");
    await page.waitForSelector(TOUR, { state: "detached" });

    // Another user in the same window has a tour of their own.
    await page.getByRole("button", { name: "Sign out" }).click();
    await page.waitForFunction(() => location.pathname === "/sign-in");
    await signIn(page, "theo@example.com", PASSWORD);
    await waitForFrame(page);
    await page.waitForSelector(TOUR);
    expect(await counter(page)).toBe("1 / 17");
    expect(await page.evaluate(() => window.__PENDRO_TEST__!.stores.tour.getState().userId)).toBe(theo.id);
    await context.close();
  });

  test("the spotlight surrounds each target, the card sits beside it and the page beneath takes no clicks", async () => {
    const context = await bed.newContext();
    const page = await openFrame(context, "tess@example.com");
    await page.waitForSelector(TOUR);
    // The first card has no target: centred over the scrim.
    await waitForCounter(page, "1 / 17");
    expect(await page.locator("[data-testid=tour-scrim]").count()).toBe(1);
    const first = await box(page, "[data-testid=tour-card]");
    expect(first.x).toBe(Math.round((1280 - first.width) / 2));
    expect(first.width).toBe(336);
    await expect.poll(() => page.evaluate(() => document.activeElement?.hasAttribute("data-tour-next"))).toBe(true);

    // "Record" is below the top bar's right end: the card goes underneath it.
    await page.keyboard.press("ArrowRight");
    await waitForCounter(page, "2 / 17");
    const record = await spotlightAround(page, "[data-tour=topbar-record]");
    expect((await box(page, "[data-testid=tour-card]")).y).toBe(record.y + record.height + 14);

    // The spotlight follows its target when the window shrinks.
    await page.setViewportSize({ width: 960, height: 600 });
    const moved = await spotlightAround(page, "[data-tour=topbar-record]");
    expect(moved.x).not.toBe(record.x);
    await page.setViewportSize({ width: 1280, height: 800 });

    await page.keyboard.press("ArrowRight");
    await waitForCounter(page, "3 / 17");
    const row = await spotlightAround(page, "a[data-tour=nav-dashboard]");
    const card = await box(page, "[data-testid=tour-card]");
    expect(card.x).toBe(row.x + row.width + 14);
    expect(card.y).toBe(Math.max(16, Math.round(row.y + row.height / 2 - card.height / 2)));
    expect(await page.locator("[data-testid=tour-scrim]").count()).toBe(0);
    mkdirSync(ARTIFACTS, { recursive: true });
    await page.screenshot({ path: join(ARTIFACTS, "tour-step-3.png") });

    // A point on a navigation row belongs to the tour's layer, not to the row.
    const hit = await page.evaluate(
      ([x, y]) => document.elementFromPoint(x!, y!)?.closest("[role=dialog]")?.getAttribute("aria-label"),
      [row.x + row.width / 2, row.y + row.height / 2],
    );
    expect(hit).toBe("Pendro guided tour");
    await context.close();
  });

  test.each([
    ["Escape", (page: Page) => page.keyboard.press("Escape")],
    ["Skip", (page: Page) => page.getByRole("button", { name: "Skip", exact: true }).click()],
    ["Skip tour", (page: Page) => page.getByRole("button", { name: "Skip tour" }).click()],
  ])("%s ends the tour on its first step and marks it seen", async (_name, leave) => {
    const context = await bed.newContext();
    const page = await openFrame(context, "tess@example.com");
    await waitForCounter(page, "1 / 17");
    await leave(page);
    await page.waitForSelector(TOUR, { state: "detached" });
    expect(await seen(page, tess.id)).not.toBeNull();
    await context.close();
  });

  test("in team mode the navigation targets are missing and their steps show centred over the scrim", async () => {
    const context = await bed.newContext();
    await markMainTourSeen(context, [tess.id]);
    const page = await openFrame(context, "tess@example.com");
    await page.getByRole("button", { name: "Team", exact: true }).click();
    await page.waitForFunction(() => location.pathname === "/workspace");
    await page.getByRole("button", { name: "Take the tour" }).click();
    await waitForCounter(page, "1 / 17");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowRight");
    await waitForCounter(page, "3 / 17");
    // Longer than the whole search for a target.
    await page.waitForTimeout(2000);
    expect(await page.locator("[data-testid=tour-spotlight]").count()).toBe(0);
    expect(await page.locator("[data-testid=tour-scrim]").count()).toBe(1);
    const card = await box(page, "[data-testid=tour-card]");
    expect(card.x).toBe(Math.round((1280 - card.width) / 2));
    // The lens toggle is still there: its step has a spotlight.
    for (let i = 3; i < 15; i += 1) await page.keyboard.press("ArrowRight");
    await waitForCounter(page, "15 / 17");
    await spotlightAround(page, "[data-tour=lens-toggle]");
    await context.close();
  });

  test("a beta user sees the welcome first, then the tour with the beta bodies", async () => {
    const context = await bed.newContext();
    const page = await openFrame(context, "bea@example.com");
    await page.getByText("Welcome to the Pendro beta").waitFor();
    await page.waitForTimeout(1200);
    expect(await page.locator(TOUR).count()).toBe(0);
    await page.getByRole("button", { name: "Start exploring" }).click();
    await waitForCounter(page, "1 / 17");
    const beta = mainTourSteps({ isBeta: true });
    expect(await page.locator(`${TOUR} p`).textContent()).toBe(beta[0]!.body);
    for (let i = 0; i < 16; i += 1) await page.keyboard.press("ArrowRight");
    await waitForCounter(page, "17 / 17");
    expect(await page.locator(`${TOUR} p`).textContent()).toBe(beta[16]!.body);
    await context.close();
  });
});
