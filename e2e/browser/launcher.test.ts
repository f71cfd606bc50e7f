// Starting recordings from the launcher, the return button, the companion
// windows' pages and the nudges, in Chromium against the fake backend and the
// fake shell relaying events between its windows.
import { describe, expect, test } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { seedReadyUser } from "../../tools/fake-backend";
import { go, signIn, startBrowserBed, testHooks, waitForFrame } from "../support/browser";
import { FakeShell } from "../support/fake-shell";
import { markMainAndMeetingToursSeen } from "../support/tours";
import type { FakeRecorder } from "../support/recorder";
import { scaled } from "../support/time";

const bed = await startBrowserBed();
const { backend } = bed.backend;
const PASSWORD = "long enough";

const lena = backend.addUser("lena@example.com", PASSWORD);
seedReadyUser(backend, lena, { full_name: "Lena Launch" });

async function freshContext(): Promise<BrowserContext> {
  const context = await bed.newContext();
  await markMainAndMeetingToursSeen(context, [lena.id]);
  return context;
}

function newShell(): { shell: FakeShell; recorder: FakeRecorder } {
  const shell = new FakeShell().linuxDesktop().windows();
  return { shell, recorder: shell.recorder() };
}

async function openMain(context: BrowserContext, shell: FakeShell): Promise<Page> {
  const page = await shell.openWindow(context, "main", bed.origin + "/sign-in");
  await signIn(page, lena.email, PASSWORD);
  await waitForFrame(page);
  return page;
}

const row = (id: string) => backend.rows("meetings").find((m) => m.id === id)!;
const lines = (id: string) => backend.rows("transcripts").filter((r) => r.meeting_id === id).length;
const button = (page: Page, name: string) => page.getByRole("button", { name, exact: true });
const meetingIdOf = (page: Page) => page.evaluate(() => /^\/meeting\/([^/]+)$/.exec(location.pathname)?.[1] ?? null);
const phaseIs = (page: Page, phase: string) => page.waitForSelector(`[data-testid=live-recording][data-phase=${phase}]`);
const quickStart = (page: Page, title?: string) => page.evaluate((t) => window.__PENDRO_TEST__!.stores.recordLauncher.getState().quickStart(t), title);

describe("the record launcher", () => {
  test("the record button starts “New recording”; the return button shows it away from its page; stop-and-restart stores its lines before finishing it", async () => {
    const context = await freshContext();
    const { shell, recorder } = newShell();
    const page = await openMain(context, shell);

    await page.click("[data-tour=topbar-record]");
    await button(page, "Skip — start without documents").click();
    await page.waitForFunction(() => location.pathname.startsWith("/meeting/"));
    const first = (await meetingIdOf(page))!;
    expect(row(first)).toMatchObject({ title: "New recording", owner_id: lena.id });
    await phaseIs(page, "recording");
    await recorder.final("First line.");
    await recorder.final("Second line.");
    await expect.poll(() => lines(first), { timeout: scaled(10_000) }).toBe(2);
    const notes = page.getByRole("textbox", { name: "Notes" });
    await notes.fill("Agenda: pricing");

    // Hidden on the meeting's own pages, shown with its meter elsewhere.
    const back = page.getByRole("button", { name: "Return to recording: New recording" });
    expect(await back.count()).toBe(0);
    await go(page, `/meeting/${first}/transcript`);
    expect(await back.count()).toBe(0);
    await go(page, "/");
    await back.waitFor();
    // The fake shell's level is 0.3: the first bar (from 0.15) is lit, the second (from 0.35) not.
    await expect.poll(() => back.locator("[data-lit=true]").count()).toBe(1);

    // The notes typed before leaving come back through the button, and the next keystroke adds to them.
    await back.click();
    await phaseIs(page, "recording");
    await expect.poll(() => notes.inputValue()).toBe("Agenda: pricing");
    await notes.press("End");
    await notes.pressSequentially(" and hiring");
    await expect.poll(() => row(first).notes, { timeout: scaled(10_000) }).toBe("Agenda: pricing and hiring");
    await go(page, "/");
    await back.waitFor();

    await quickStart(page, "Ignored title");
    await page.getByText("Pendro records one meeting at a time. “New recording” is still in progress — what would you like to do?").waitFor();
    await recorder.final("Said just before the stop.");
    const finalizesBefore = backend.requestsTo("/functions/v1/meeting-finalize").length;
    await button(page, "Stop it and start a new recording").click();
    await page.waitForFunction((old) => location.pathname.startsWith("/meeting/") && !location.pathname.endsWith(old), first);
    const second = (await meetingIdOf(page))!;
    expect(row(second).title).toBe("New recording");
    expect(recorder.stops).toBe(1);
    expect(row(first).status).toBe("completed");
    expect(lines(first)).toBe(3);
    // The finish came after the last of the old meeting's lines was stored.
    const log = backend.requests.map((r) => `${r.method} ${r.path}`);
    expect(backend.requestsTo("/functions/v1/meeting-finalize").length).toBe(finalizesBefore + 1);
    expect(log.lastIndexOf("POST /rest/v1/transcripts")).toBeLessThan(log.lastIndexOf("POST /functions/v1/meeting-finalize"));
    await phaseIs(page, "recording");
    expect(recorder.meetingId()).toBe(second);
    await recorder.close();
    await context.close();
  });

  test("the banner's Just record with the main window on a meeting's review starts a recording at once, and nothing later", async () => {
    const context = await freshContext();
    const { shell, recorder } = newShell();
    const page = await openMain(context, shell);
    const [done] = backend.insertRows("meetings", [{ owner_id: lena.id, title: "Old review", status: "completed" }]);
    await go(page, `/meeting/${done!.id}`);
    await page.getByText("Old review").first().waitFor();
    const query = new URLSearchParams({
      id: "e-2",
      title: "From the banner",
      minutes: "2",
      variant: "video",
      url: "https://meet.example/xyz",
      source: "event",
    });
    const banner = await shell.openWindow(context, "meeting-banner", `${bed.origin}/meeting-banner?${query}`);
    await banner.getByRole("button", { name: "More join options" }).click();
    await banner.getByRole("menuitem", { name: "Just record" }).click();
    const titled = () => backend.rows("meetings").filter((m) => m.title === "From the banner");
    await page.waitForFunction((old) => location.pathname.startsWith("/meeting/") && !location.pathname.endsWith(old), done!.id as string);
    await phaseIs(page, "recording");
    expect(titled().map((m) => m.id)).toEqual([await meetingIdOf(page)]);
    expect(recorder.meetingId()).toBe(titled()[0]!.id);

    // Leaving for the frame and coming back starts nothing more.
    await go(page, "/tasks");
    await page.getByRole("button", { name: "Return to recording: From the banner" }).waitFor();
    await go(page, `/meeting/${done!.id}`);
    await page.getByText("Old review").first().waitFor();
    await go(page, "/");
    await page.getByRole("button", { name: "Return to recording: From the banner" }).waitFor();
    expect(titled()).toHaveLength(1);
    await recorder.close();
    await context.close();
  });

  test("a quick start the main window can't act on (signed out) is dropped with a toast, and nothing starts after signing in", async () => {
    const context = await freshContext();
    const { shell, recorder } = newShell();
    const page = await shell.openWindow(context, "main", bed.origin + "/sign-in");
    await page.locator("input[type=email]").waitFor();
    await expect
      .poll(async () => {
        await shell.emit("meeting_action", { action: "record", title: "Too early", meetingUrl: "" });
        return page.getByText("Couldn't start recording").count();
      })
      .toBeGreaterThan(0);
    await signIn(page, lena.email, PASSWORD);
    await waitForFrame(page);
    await go(page, "/tasks");
    await page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
    expect(backend.rows("meetings").filter((m) => m.title === "Too early")).toHaveLength(0);
    expect(await page.evaluate(() => location.pathname)).toBe("/tasks");
    await recorder.close();
    await context.close();
  });

  test("the banner's Open Pendro & record opens the meeting once, with the launcher one click from recording it", async () => {
    const context = await freshContext();
    const { shell, recorder } = newShell();
    const page = await openMain(context, shell);
    const [planned] = backend.insertRows("meetings", [{ owner_id: lena.id, title: "Planning", status: "scheduled" }]);
    // As the notifier leaves it when it announces a scheduled meeting.
    await page.evaluate((id) => localStorage.setItem("pendro:pendingMeetingNav", id), planned!.id as string);
    const entries = await page.evaluate(() => history.length);
    const query = new URLSearchParams({ id: planned!.id as string, title: "Planning", minutes: "4", variant: "plain", url: "", source: "meeting" });
    const banner = await shell.openWindow(context, "meeting-banner", `${bed.origin}/meeting-banner?${query}`);
    const closed = new Promise((r) => banner.once("close", r));
    await banner.getByRole("button", { name: "Open Pendro & record" }).click();
    await closed;
    // The shell brings the main window forward: it gains focus.
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await page.waitForFunction((id) => location.pathname === `/meeting/${id}`, planned!.id as string);
    await page.getByText("Attach documents to this meeting").waitFor();
    await page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
    expect(await page.evaluate(() => history.length)).toBe(entries + 1);
    const titled = () => backend.rows("meetings").filter((m) => m.title === "Planning");
    expect(titled()).toHaveLength(1);
    expect(recorder.meetingId()).toBeNull();

    await button(page, "Start recording").click();
    await phaseIs(page, "recording");
    expect(titled()).toHaveLength(2);
    expect(recorder.meetingId()).toBe(await meetingIdOf(page));
    await recorder.close();
    await context.close();
  });
});

describe("the return button outside the shell", () => {
  test("a paused meeting is offered for resuming, and the button leads to its page", async () => {
    const [paused] = backend.insertRows("meetings", [{ owner_id: lena.id, title: "Paused planning", status: "paused" }]);
    const context = await freshContext();
    const page = await bed.openBrowserPage(context, "/sign-in");
    await signIn(page, lena.email, PASSWORD);
    await waitForFrame(page);
    const resume = page.getByRole("button", { name: "Resume paused recording: Paused planning" });
    await resume.click();
    await page.waitForFunction((id) => location.pathname === `/meeting/${id}`, paused!.id);
    await expect.poll(() => resume.count()).toBe(0);
    row(paused!.id as string).status = "completed";
    await context.close();
  });
});

describe("the companion windows", () => {
  test("the pill: a 4-pixel press is a click that opens the co-pilot, 5 pixels drag the window, the right button does nothing", async () => {
    const context = await freshContext();
    const { shell, recorder } = newShell();
    await recorder.start({ meetingId: "m-running", deepgramToken: "key" });
    const pill = await shell.openWindow(context, "floating-pill", bed.origin + "/floating-pill");
    await testHooks(pill);
    const card = pill.getByTitle("Click to open the co-pilot · drag to move");
    const box = (await card.boundingBox())!;
    const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
    const count = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd && c.label === "floating-pill").length;

    await pill.mouse.move(x, y);
    await pill.mouse.down();
    await pill.mouse.move(x + 4, y);
    await pill.mouse.up();
    await expect.poll(() => count("show_copilot_popout")).toBe(1);
    expect(shell.calls.find((c) => c.cmd === "show_copilot_popout")?.args).toEqual({ meetingId: "m-running" });
    expect(count("plugin:window|start_dragging")).toBe(0);

    await pill.mouse.move(x, y);
    await pill.mouse.down();
    await pill.mouse.move(x + 3, y + 4);
    await pill.mouse.move(x + 10, y + 4);
    await pill.mouse.up();
    await expect.poll(() => count("plugin:window|start_dragging")).toBe(1);

    await pill.mouse.down({ button: "right" });
    await pill.mouse.move(x + 30, y);
    await pill.mouse.up({ button: "right" });
    await pill.evaluate(() => new Promise((r) => setTimeout(r, 100)));
    expect([count("show_copilot_popout"), count("plugin:window|start_dragging")]).toEqual([1, 1]);
    await recorder.close();
    await context.close();
  });

  test("the banner's Join & Record reaches the main window, which opens the link and starts a recording with its title; the banner closes", async () => {
    const context = await freshContext();
    const { shell, recorder } = newShell();
    const main = await openMain(context, shell);
    const query = new URLSearchParams({ id: "e-1", title: "Design sync", minutes: "3", variant: "video", url: "https://meet.example/abc", source: "event" });
    const banner = await shell.openWindow(context, "meeting-banner", `${bed.origin}/meeting-banner?${query}`);
    await banner.getByText("Starts in 3 minutes").waitFor();
    await expect.poll(() => shell.calls.filter((c) => c.cmd === "plugin:window|set_size").map((c) => c.args)).toEqual([{ width: 360, height: 140 }]);
    const closed = new Promise((r) => banner.once("close", r));
    await banner.getByRole("button", { name: "Join & Record", exact: true }).click();
    await closed;
    await expect
      .poll(() => shell.calls.filter((c) => c.cmd === "plugin:shell|open").map((c) => [c.label, c.args]))
      .toEqual([["main", { path: "https://meet.example/abc" }]]);
    await main.waitForFunction(() => location.pathname.startsWith("/meeting/"));
    expect(row((await meetingIdOf(main))!).title).toBe("Design sync");
    await recorder.close();
    await context.close();
  });
});

describe("the nudges", () => {
  test("a scheduled meeting is announced once across windows and reloads, and the main window opens it when it next gains focus", async () => {
    const context = await freshContext();
    const { shell, recorder } = newShell();
    const [soon] = backend.insertRows("meetings", [
      { owner_id: lena.id, title: "Board prep", status: "scheduled", starts_at: new Date(Date.now() + 3 * 60_000).toISOString() },
    ]);
    const [untitled] = backend.insertRows("calendar_events", [
      { owner_id: lena.id, title: "", notes: "weekly call", starts_at: new Date(Date.now() + 4 * 60_000).toISOString() },
    ]);
    const main = await openMain(context, shell);
    const banners = () => shell.calls.filter((c) => c.cmd === "show_meeting_banner").map((c) => c.args as Record<string, unknown>);
    // The scan at start-up ran before the sign-in; a fresh load scans at once for the signed-in user.
    await main.reload();
    await waitForFrame(main);
    await expect.poll(() => banners().length).toBe(2);
    expect(banners()).toEqual([
      { meetingId: soon!.id, title: "Board prep", minutesUntil: 3, meetingUrl: null, variant: "plain", source: "meeting" },
      { meetingId: untitled!.id, title: "Upcoming meeting", minutesUntil: 4, meetingUrl: null, variant: "plain", source: "event" },
    ]);
    const eventReads = () => backend.requestsTo("/rest/v1/calendar_events").length;
    let reads = eventReads();
    const pill = await shell.openWindow(context, "floating-pill", bed.origin + "/floating-pill");
    await testHooks(pill);
    await expect.poll(eventReads).toBeGreaterThan(reads);
    await pill.evaluate(() => dispatchEvent(new Event("focus")));
    expect(await pill.evaluate(() => [location.pathname, localStorage.getItem("pendro:pendingMeetingNav")])).toEqual(["/floating-pill", soon!.id]);
    await main.evaluate(() => dispatchEvent(new Event("focus")));
    await main.waitForFunction((id) => location.pathname === `/meeting/${id}`, soon!.id);
    expect(await main.evaluate(() => localStorage.getItem("pendro:pendingMeetingNav"))).toBeNull();
    // Another load scans again and announces nothing new.
    reads = eventReads();
    await main.reload();
    await expect.poll(eventReads).toBeGreaterThan(reads);
    await main.evaluate(() => new Promise((r) => setTimeout(r, 200)));
    expect(banners()).toHaveLength(2);
    // Out of the next tests' scans.
    row(soon!.id as string).status = "completed";
    backend.rows("calendar_events").find((e) => e.id === untitled!.id)!.deleted_at = new Date().toISOString();
    await recorder.close();
    await context.close();
  });

  test("system_mic_on shows the prompt once, in the main window only, and its Start recording starts a recording", async () => {
    const context = await freshContext();
    const { shell, recorder } = newShell();
    shell.grantOnRequest = true;
    const main = await openMain(context, shell);
    const pill = await shell.openWindow(context, "floating-pill", bed.origin + "/floating-pill");
    await testHooks(pill);
    await main.bringToFront();
    await main.evaluate(() => window.focus());
    const toasts = (page: Page) => page.getByText("Mic is on — start recording?").count();
    await expect
      .poll(async () => {
        await shell.emit("system_mic_on", null);
        return toasts(main);
      })
      .toBe(1);
    await shell.emit("system_mic_on", null);
    await main.evaluate(() => new Promise((r) => setTimeout(r, 100)));
    expect(await toasts(main)).toBe(1);
    expect(await toasts(pill)).toBe(0);
    expect(shell.notifications).toEqual([{ title: "Your mic just turned on", body: "Record this conversation with Pendro?" }]);
    await button(main, "Start recording").click();
    await main.waitForFunction(() => location.pathname.startsWith("/meeting/"));
    expect(row((await meetingIdOf(main))!).title).toBe("New recording");
    expect(await toasts(main)).toBe(0);
    await recorder.close();
    await context.close();
  });
});
