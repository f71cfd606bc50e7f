// The dashboard's upcoming calls under a fixed clock inside the fake shell,
// and the tasks page of action items, in Chromium against the fake backend.
import { describe, expect, test } from "vitest";
import type { BrowserContext, Locator, Page } from "playwright-core";
import { seedReadyUser } from "../../tools/fake-backend";
import { flashOf, go, noteFlashes, signIn, startBrowserBed, waitForFrame } from "../support/browser";
import { FakeShell } from "../support/fake-shell";
import { markMainTourSeen } from "../support/tours";

const bed = await startBrowserBed();
const { backend } = bed.backend;
const PASSWORD = "long enough";
const MINUTE = 60_000;
const DAY = 86_400_000;

function user(email: string, name: string) {
  const added = backend.addUser(email, PASSWORD);
  seedReadyUser(backend, added, { full_name: name, email });
  return added;
}

const button = (page: Page | Locator, name: string) => page.getByRole("button", { name, exact: true });
const toast = (page: Page, title: string) => page.getByText(title, { exact: true });

describe("the dashboard's upcoming calls", () => {
  const now = Math.floor(Date.now() / MINUTE) * MINUTE;
  const call = (owner: string, title: string, startsIn: number, extra: { length?: number; url?: string; notes?: string } = {}) =>
    backend.insertRows("calendar_events", [
      {
        owner_id: owner,
        title,
        notes: extra.notes ?? null,
        starts_at: new Date(now + startsIn).toISOString(),
        ends_at: new Date(now + startsIn + (extra.length ?? 30 * MINUTE)).toISOString(),
        metadata: extra.url ? { meeting_url: extra.url } : {},
      },
    ]);

  async function openDashboard(userId: string, email: string): Promise<{ page: Page; shell: FakeShell; context: BrowserContext }> {
    const context = await bed.newContext();
    await markMainTourSeen(context, [userId]);
    // Fixed, not frozen: the page's timers still run.
    await context.clock.setFixedTime(now);
    const shell = new FakeShell().linuxDesktop().windows().opener();
    shell.recorder();
    const page = await shell.openWindow(context, "main", bed.origin + "/sign-in");
    await signIn(page, email, PASSWORD);
    await waitForFrame(page);
    await page.getByTestId("upcoming-calls").waitFor();
    return { page, shell, context };
  }

  const titles = (page: Page) => page.getByTestId("call-title").allInnerTexts();

  test("which calls are listed, their buttons and durations; a double click opens the link and the launcher once", async () => {
    const ivy = user("ivy@example.com", "Ivy Upcoming");
    call(ivy.id, "In a minute", MINUTE, { url: "https://zoom.us/j/123", length: 10_000 });
    call(ivy.id, "Began a minute ago", -MINUTE, { url: "https://zoom.us/j/124" });
    call(ivy.id, "Notes name a host", 2 * 60 * MINUTE, { notes: "Join: https://meet.google.com/abc-defg", length: 90 * MINUTE });
    call(ivy.id, "Neither link nor host", 3 * 60 * MINUTE);
    call(ivy.id, "", 4 * 60 * MINUTE, { notes: "on teams.microsoft.com" });
    call(ivy.id, "Seven days ahead", 7 * DAY, { url: "https://meet.google.com/xyz" });
    call(ivy.id, "A millisecond too far", 7 * DAY + 1, { url: "https://meet.google.com/xyz" });

    const { page, shell } = await openDashboard(ivy.id, ivy.email);
    await expect.poll(() => titles(page)).toEqual(["In a minute", "Notes name a host", "Untitled event", "Seven days ahead"]);
    const rows = page.getByTestId("upcoming-call");
    const first = rows.nth(0);
    expect(await first.getByTestId("call-details").innerText()).toBe("1 min · Pendro");
    expect(await rows.nth(1).getByTestId("call-details").innerText()).toBe("90 min · Pendro");
    expect(await button(first, "Open & Record").getAttribute("title")).toBe("Open zoom.us in your browser and start recording");
    expect(await first.getByLabel("Online meeting link available").count()).toBe(1);
    expect(await button(rows.nth(1), "Record").getAttribute("title")).toBe("Start recording this meeting");
    expect(await rows.nth(1).getByLabel("Online meeting link available").count()).toBe(0);

    await page.evaluate(() => {
      const launcher = window.__PENDRO_TEST__!.stores.recordLauncher;
      (window as unknown as { launcherOpens: unknown[] }).launcherOpens = [];
      launcher.subscribe((s, before) => {
        if (s.isOpen && !before.isOpen) (window as unknown as { launcherOpens: unknown[] }).launcherOpens.push(s.defaultTitle);
      });
    });
    const opens = () => page.evaluate(() => (window as unknown as { launcherOpens: unknown[] }).launcherOpens);
    await button(first, "Open & Record").dblclick();
    await expect.poll(opens).toEqual(["In a minute"]);
    await expect.poll(() => shell.opened).toEqual(["https://zoom.us/j/123"]);
    // Still once after the pause is over.
    await page.waitForTimeout(1_000);
    expect(await opens()).toEqual(["In a minute"]);
    expect(shell.opened).toEqual(["https://zoom.us/j/123"]);

    await page.evaluate(() => window.__PENDRO_TEST__!.stores.recordLauncher.getState().close());
    await button(rows.nth(2), "Record").click();
    await expect.poll(opens).toEqual(["In a minute", null]);
    expect(shell.opened).toHaveLength(1);
  });

  test("of six qualifying calls the five earliest are listed", async () => {
    const sam = user("sam@example.com", "Sam Six");
    for (const hour of [6, 1, 5, 2, 4, 3]) call(sam.id, `Call at +${hour}h`, hour * 60 * MINUTE, { url: "https://zoom.us/j/9" });
    const { page } = await openDashboard(sam.id, sam.email);
    await expect.poll(() => titles(page)).toEqual([1, 2, 3, 4, 5].map((h) => `Call at +${h}h`));
  });
});

describe("the tasks page", () => {
  const meeting = (owner: string, title: string) => backend.insertRows("meetings", [{ owner_id: owner, title, status: "completed" }])[0]!.id as string;
  const item = (meetingId: string, row: Record<string, unknown>) => backend.insertRows("action_items", [{ meeting_id: meetingId, ...row }])[0]!.id as string;
  const stored = (id: string) => backend.rows("action_items").find((r) => r.id === id)!;

  async function openTasks(who: { id: string; email?: string }, path = "/tasks"): Promise<Page> {
    const context = await bed.newContext();
    await markMainTourSeen(context, [who.id]);
    await noteFlashes(context);
    const page = await bed.openSignedIn(context, who.email!, PASSWORD);
    await go(page, path);
    await page.locator("[data-page=Tasks]").waitFor();
    return page;
  }
  const shownTitles = (page: Page) => page.getByTestId("task-title").allInnerTexts();
  const emptyTitle = (page: Page, title: string) => page.getByText(title, { exact: true }).waitFor();

  test("without items: “No tasks yet”", async () => {
    const nell = user("nell@example.com", "Nell None");
    const page = await openTasks(nell);
    await emptyTitle(page, "No tasks yet");
    await page.getByText("Record a meeting and Pendro will surface action items here.").waitFor();
  });

  test("filters and search; Restore sets a new accepted_at and keeps dismissed_at", async () => {
    const tara = user("tara@example.com", "Tara Tasks");
    const roadmap = meeting(tara.id, "Roadmap Review");
    const standup = meeting(tara.id, "Standup");
    const soon = new Date(Date.now() + 2 * MINUTE);
    const today = soon.getDate() === new Date().getDate() ? soon : null;
    item(roadmap, { title: "Send slides", state: "accepted", proposed_due_at: (today ?? new Date(Date.now() + 3 * DAY)).toISOString() });
    item(standup, { title: "File report", state: "accepted", proposed_due_at: new Date(Date.now() - DAY).toISOString() });
    item(roadmap, { title: "Book room", state: "pending" });
    const oldDismissedAt = "2026-01-02T03:04:05.000Z";
    const dismissed = item(standup, { title: "Skip lunch", state: "dismissed", accepted_at: "2026-01-01T00:00:00.000Z", dismissed_at: oldDismissedAt });

    const page = await openTasks(tara);
    await expect.poll(async () => (await shownTitles(page)).sort()).toEqual(["Book room", "File report", "Send slides"]);
    await button(page, "Overdue").click();
    await expect.poll(() => shownTitles(page)).toEqual(["File report"]);
    await button(page, "Today").click();
    await expect.poll(() => shownTitles(page)).toEqual(today ? ["Send slides"] : []);
    await button(page, "Open").click();
    const search = page.getByPlaceholder("Search tasks…");
    await search.fill("  ROADMAP ");
    await expect.poll(async () => (await shownTitles(page)).sort()).toEqual(["Book room", "Send slides"]);
    await search.fill("no such words");
    await emptyTitle(page, "Nothing matches");
    await page.getByText("Try a different filter or clear the search.").waitFor();
    await search.fill("");
    await button(page, "Dismissed").click();
    await expect.poll(() => shownTitles(page)).toEqual(["Skip lunch"]);

    await page.getByRole("button", { name: "Restore" }).click();
    await emptyTitle(page, "Nothing dismissed");
    await expect.poll(() => stored(dismissed).state).toBe("accepted");
    expect(stored(dismissed).dismissed_at).toBe(oldDismissedAt);
    expect(Date.parse(String(stored(dismissed).accepted_at))).toBeGreaterThan(Date.parse("2026-01-01T00:00:00.000Z"));
    expect(String(stored(dismissed).accepted_at)).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });

  test("a failed write toasts and the reload shows the stored state; ?highlight flashes a row and leaves no history entry", async () => {
    const uma = user("uma@example.com", "Uma Update");
    const sync = meeting(uma.id, "Sync");
    const pending = item(sync, { title: "Book room", state: "pending" });
    const accepted = item(sync, { title: "File report", state: "accepted" });

    let page = await openTasks(uma);
    backend.injectFault({ method: "PATCH", path: "/rest/v1/action_items", status: 500, body: { message: "write refused" }, times: 1 });
    const pendingRow = page.locator(`[data-highlight-id="${pending}"]`);
    await button(pendingRow, "Accept").click();
    await toast(page, "Couldn't update task").waitFor();
    await page.getByText("write refused").first().waitFor();
    // The reload brings the stored state back: still awaiting, with its buttons.
    await button(pendingRow, "Accept").waitFor();
    expect(stored(pending).state).toBe("pending");
    await page.context().close();

    page = await openTasks(uma, `/tasks?highlight=${accepted}&view=x`);
    const historyBefore = await page.evaluate(() => history.length);
    await expect.poll(() => flashOf(page, accepted)).not.toBeNull();
    await page.waitForFunction(() => location.search === "?view=x");
    expect(await page.evaluate(() => history.length)).toBe(historyBefore);
    await page.waitForSelector(`[data-highlight-id="${accepted}"]:not(.pendro-highlight-active)`);
  });
});
