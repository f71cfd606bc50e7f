// The command palette in Chromium against the fake backend: the shortcut,
// filtering over loaded meetings and tasks, running entries, and the guards.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, test } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { seedReadyUser } from "../../tools/fake-backend";
import { ARTIFACTS, startBrowserBed, testHooks } from "../support/browser";
import { markMainTourSeen } from "../support/tours";

const bed = await startBrowserBed();
const { backend } = bed.backend;
const PASSWORD = "long enough";

const rita = backend.addUser("rita@example.com", PASSWORD);
seedReadyUser(backend, rita, { full_name: "Rita Ready" });
const standup = crypto.randomUUID();
const review = crypto.randomUUID();
const untitled = crypto.randomUUID();
backend.insertRows("meetings", [
  { id: standup, owner_id: rita.id, title: "Monday standup", status: "done", created_at: "2026-03-01T09:00:00Z" },
  { id: review, owner_id: rita.id, title: "Budget review", status: "done", created_at: "2026-03-02T09:00:00Z" },
  { id: untitled, owner_id: rita.id, title: "", status: "done", created_at: "2026-03-03T09:00:00Z" },
]);
backend.insertRows("tasks", [
  { owner_id: rita.id, title: "Send the deck", source_meeting_id: review },
  { owner_id: rita.id, title: "Book the offsite" },
]);

async function openFrame(context: BrowserContext): Promise<Page> {
  // The guided tour would take the keys and clicks meant for the palette and the page.
  await markMainTourSeen(context, [rita.id]);
  const page = await bed.openSignedIn(context, rita.email!, PASSWORD);
  await page.waitForSelector("[data-page=Dashboard]");
  await page.waitForFunction(() => {
    const s = window.__PENDRO_TEST__!.stores;
    return s.meetings.getState().meetings.length === 3 && s.tasks.getState().tasks.length === 2;
  });
  return page;
}

const dialog = (page: Page) => page.getByRole("dialog", { name: "Command palette" });
const shown = (page: Page) => page.locator("[data-palette-id]").evaluateAll((rows) => rows.map((r) => r.getAttribute("data-palette-id")));
const selected = (page: Page) => page.locator("[data-palette-id][aria-selected=true]").getAttribute("data-palette-id");

async function openPalette(page: Page): Promise<void> {
  await page.keyboard.press("Control+k");
  await dialog(page).waitFor();
}

describe("the command palette", () => {
  test("Ctrl+K opens it over the frame; typing filters the fixed and loaded entries", async () => {
    const context = await bed.newContext();
    const page = await openFrame(context);
    await openPalette(page);
    expect(await page.evaluate(() => document.activeElement?.getAttribute("placeholder"))).toBe("Search meetings, people, docs, tasks… or type to Ask Pendro");
    const groups = await dialog(page)
      .getByRole("group")
      .evaluateAll((gs) =>
        gs.map((g) => [document.getElementById(g.getAttribute("aria-labelledby")!)?.textContent, g.querySelectorAll("[role=option]").length]),
      );
    expect(groups).toEqual([
      ["Actions", 2],
      ["Navigate", 8],
      ["Admin", 3],
    ]);
    mkdirSync(ARTIFACTS, { recursive: true });
    await page.screenshot({ path: join(ARTIFACTS, "palette-1280x800.png") });

    await page.keyboard.type("meetings");
    await expect.poll(() => shown(page)).toEqual(["action-ask", "nav-meetings", `m-${untitled}`, `m-${review}`, `m-${standup}`]);
    expect(await dialog(page).locator(`[data-palette-id="m-${untitled}"]`).textContent()).toBe("Untitled meeting");

    await page.keyboard.press("Control+a");
    await page.keyboard.type("budget");
    await expect.poll(() => shown(page)).toEqual(["action-ask", `m-${review}`, "tsk-" + (await taskId(page, "Send the deck"))]);
    // The task's subtitle is the meeting it came from.
    expect(await dialog(page).locator("[data-palette-id^=tsk-]").textContent()).toBe("Send the deckBudget review");
    await page.screenshot({ path: join(ARTIFACTS, "palette-budget.png") });
    await context.close();
  });

  test("arrows and Enter go to the chosen page; the palette closes", async () => {
    const context = await bed.newContext();
    const page = await openFrame(context);
    await openPalette(page);
    await page.keyboard.type("tasks");
    // The ask entry, the Tasks page, then both tasks (their category matches).
    await expect.poll(() => shown(page)).toHaveLength(4);
    expect(await selected(page)).toBe("action-ask");
    await page.keyboard.press("ArrowDown");
    await expect.poll(() => selected(page)).toBe("nav-tasks");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => location.pathname === "/tasks" && document.querySelector("[data-page=Tasks]") !== null);
    await dialog(page).waitFor({ state: "detached" });

    // A click runs the entry under the pointer.
    await openPalette(page);
    expect(await page.locator("[data-palette-id]").count()).toBe(13);
    await page.keyboard.type("monday");
    await dialog(page).locator(`[data-palette-id="m-${standup}"]`).click();
    await page.waitForFunction((id) => location.pathname === `/meeting/${id}`, standup);
    await dialog(page).waitFor({ state: "detached" });
    await context.close();
  });

  test("Escape and Ctrl+K again close it; Ctrl+Shift+K does nothing", async () => {
    const context = await bed.newContext();
    const page = await openFrame(context);
    await openPalette(page);
    await page.keyboard.press("Escape");
    await dialog(page).waitFor({ state: "detached" });

    await openPalette(page);
    await page.keyboard.type("set");
    // The focus is in the search field: the shortcut still toggles.
    await page.keyboard.press("Control+k");
    await dialog(page).waitFor({ state: "detached" });

    // Shift gives the key "K", which is not the shortcut: the palette stays closed, then stays open.
    await page.keyboard.press("Control+Shift+K");
    await openPalette(page);
    expect(await page.locator("[data-palette-id]").count()).toBe(13);
    await page.keyboard.press("Control+Shift+K");
    await page.keyboard.type("admin");
    await expect.poll(() => shown(page)).toEqual(["action-ask", "nav-ws", "nav-settings", "nav-extend"]);
    await context.close();
  });

  test("Start a new recording closes the palette and shows the record launcher on the same page", async () => {
    const context = await bed.newContext();
    const page = await openFrame(context);
    await openPalette(page);
    await page.keyboard.type("record");
    await expect.poll(() => selected(page)).toBe("action-record");
    await page.keyboard.press("Enter");
    const attach = page.getByRole("dialog", { name: "Attach documents to this meeting" });
    await attach.getByRole("button", { name: "Skip — start without documents", exact: true }).waitFor();
    expect(await dialog(page).count()).toBe(0);
    expect(await page.evaluate(() => [location.pathname, window.__PENDRO_TEST__!.stores.recordLauncher.getState().defaultTitle])).toEqual(["/", null]);
    // Escape right away reaches the launcher, and with both dialogs gone the page takes pointer input again.
    await page.keyboard.press("Escape");
    await attach.waitFor({ state: "detached" });
    await page.click("a[data-tour=nav-tasks]");
    await page.waitForFunction(() => location.pathname === "/tasks");
    await context.close();
  });

  test("the ask entry sends the trimmed, lower-cased query and opens the drawer", async () => {
    const context = await bed.newContext();
    const page = await openFrame(context);
    await page.evaluate(() => {
      const ask = window.__PENDRO_TEST__!.stores.ask;
      const send = ask.getState().sendAndOpen;
      const asked: string[] = [];
      (window as unknown as { asked: string[] }).asked = asked;
      ask.setState({ sendAndOpen: (text: string) => (asked.push(text), send(text)) });
    });
    await openPalette(page);
    await page.keyboard.type("  Budget  ");
    await expect.poll(() => dialog(page).locator("[data-palette-id=action-ask]").textContent()).toBe('Ask Pendro: "budget"');
    await page.keyboard.press("Enter");
    await page.locator("[data-testid=ask-drawer]").waitFor();
    expect(await dialog(page).count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { asked: string[] }).asked)).toEqual(["budget"]);
    await page.keyboard.press("Escape");
    await page.locator("[data-testid=ask-drawer]").waitFor({ state: "detached" });
    await context.close();
  });

  test("on the sign-in page, Tasks goes through the guard back to sign-in", async () => {
    const context = await bed.newContext();
    const page = await bed.openBrowserPage(context, "/sign-in");
    await testHooks(page);
    await page.getByRole("heading", { name: "Sign in to Pendro" }).waitFor();
    const before = await page.evaluate(() => history.length);
    await openPalette(page);
    await page.keyboard.type("tasks");
    await dialog(page).locator("[data-palette-id=nav-tasks]").click();
    await dialog(page).waitFor({ state: "detached" });
    // One entry was pushed for /tasks, which the guard replaced with the sign-in page.
    await page.waitForFunction((n) => history.length === n + 1 && location.pathname === "/sign-in", before);
    await page.getByRole("heading", { name: "Sign in to Pendro" }).waitFor();
    await context.close();
  });
});

async function taskId(page: Page, title: string): Promise<string> {
  return page.evaluate((t) => window.__PENDRO_TEST__!.stores.tasks.getState().tasks.find((i) => i.title === t)!.id, title);
}
