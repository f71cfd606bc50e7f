// The signed-in frame, the root's per-user loads, deep links and the
// main-window-only native events, in Chromium against the fake backend.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, test } from "vitest";
import type { BrowserContext } from "playwright-core";
import { seedExternalCalendar, seedReadyUser } from "../../tools/fake-backend";
import { ARTIFACTS, signIn, startBrowserBed, testHooks } from "../support/browser";
import { FakeShell } from "../support/fake-shell";
import { markMainTourSeen } from "../support/tours";

const bed = await startBrowserBed();
const { backend } = bed.backend;
const PASSWORD = "long enough";

const rita = backend.addUser("rita@example.com", PASSWORD);
seedReadyUser(backend, rita, { full_name: "Rita Ready" });
backend.insertRows("tasks", [{ owner_id: rita.id, title: "Send the deck" }]);
// Rita's Google calendar, copied in by the sync at sign-in.
backend.insertRows("external_calendar_connections_public", [
  { user_id: rita.id, provider: "google", external_email: "rita@example.com", scopes: ["calendar.events"] },
]);
const board = {
  id: "g-board",
  calendar_id: "primary",
  title: "Board call",
  starts_at: new Date(Date.now() + 86_400_000).toISOString(),
  ends_at: new Date(Date.now() + 90_000_000).toISOString(),
  meeting_url: "https://meet.google.com/abc-defg-hij",
};
seedExternalCalendar(backend, rita.id, "google", [board]);
const bea = backend.addUser("bea@example.com", PASSWORD);
seedReadyUser(backend, bea, { full_name: "Bea Beta", subscription_tier: "beta" });
const nora = backend.addUser("nora@example.com", PASSWORD);
seedReadyUser(backend, nora, { full_name: null });

const openFrame = (context: BrowserContext, email: string) => bed.openSignedIn(context, email, PASSWORD);

// The guided tour has tests of its own; here it would only cover the frame.
async function newContext(): Promise<BrowserContext> {
  const context = await bed.newContext();
  await markMainTourSeen(context, [rita.id, bea.id, nora.id]);
  return context;
}

const paths = (since: number) => backend.requests.slice(since).map((r) => `${r.method} ${r.path}`);

describe("the frame", () => {
  test("greets the user, shows the navigation and is screenshotted at both sizes", async () => {
    const context = await newContext();
    const page = await openFrame(context, "rita@example.com");
    await page.waitForFunction(() => /^Good (morning|afternoon|evening), Rita$/.test(document.querySelector("[data-testid=page-title]")?.textContent ?? ""));
    const nav = await page.locator("nav[aria-label=Main] a").evaluateAll((links) => links.map((a) => [a.textContent, a.getAttribute("data-tour")]));
    expect(nav).toEqual([
      ["Dashboard", "nav-dashboard"],
      ["Insights", "nav-insights"],
      ["Knowledge", "nav-knowledge"],
      ["Tasks", "nav-tasks"],
      ["Meetings", "nav-meetings"],
      ["Relationships", "nav-relationships"],
      ["Documents", "nav-documents"],
      ["Calendar", "nav-calendar"],
      ["Shared with me", "nav-shared"],
      ["Settings", "nav-settings"],
      ["Apps & Skills", null],
    ]);
    expect(await page.locator("[data-testid=sidebar-name]").textContent()).toBe("Rita Ready");
    for (const tour of ["lens-toggle", "topbar-search", "topbar-notifications", "topbar-ask", "topbar-record"])
      expect(await page.locator(`[data-tour=${tour}]`).count(), tour).toBe(1);

    mkdirSync(ARTIFACTS, { recursive: true });
    await page.screenshot({ path: join(ARTIFACTS, "frame-1280x800.png") });
    await page.setViewportSize({ width: 960, height: 600 });
    await page.screenshot({ path: join(ARTIFACTS, "frame-960x600.png") });
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    expect(overflow).toBeLessThanOrEqual(0);

    // Titles by exact path; pages without an entry show the product name.
    await page.click("a[data-tour=nav-relationships]");
    await page.waitForFunction(() => document.querySelector("[data-testid=page-title]")?.textContent === "Relationships");
    await page.click("a[data-tour=nav-insights]");
    await page.waitForFunction(() => document.querySelector("[data-testid=page-title]")?.textContent === "Insights");
    expect(await page.locator("[data-testid=page-subtitle]").count()).toBe(0);
    await page.evaluate(() => {
      history.pushState({}, "", "/polls/p1");
      dispatchEvent(new PopStateEvent("popstate"));
    });
    await page.waitForFunction(() => document.querySelector("[data-testid=page-title]")?.textContent === "Pendro");

    // A meeting page fills the window: no sidebar, no top bar.
    await page.evaluate(() => history.pushState({}, "", "/meeting/m-1"));
    await page.evaluate(() => window.dispatchEvent(new PopStateEvent("popstate")));
    await page.getByText("Couldn't open this meeting").waitFor();
    expect(await page.locator("aside").count()).toBe(0);
    expect(await page.locator("[data-testid=page-title]").count()).toBe(0);
    await context.close();
  });

  test("without a name in the profile the greeting stands alone", async () => {
    const context = await newContext();
    const page = await openFrame(context, "nora@example.com");
    await page.waitForFunction(() => /^Good (morning|afternoon|evening)$/.test(document.querySelector("[data-testid=page-title]")?.textContent ?? ""));
    expect(await page.locator("[data-testid=sidebar-name]").textContent()).toBe("nora@example.com");
    await context.close();
  });

  test("picking Team without a team shows the team navigation and keeps the personal workspace", async () => {
    const context = await newContext();
    const page = await openFrame(context, "rita@example.com");
    await page.getByRole("button", { name: "Team", exact: true }).click();
    await page.waitForFunction(() => location.pathname === "/workspace");
    const team = await page.locator("nav[aria-label=Team] a").evaluateAll((links) => links.map((a) => a.textContent));
    expect(team).toEqual(["Home", "Meetings", "Knowledge", "People", "Settings"]);
    expect(await page.getByRole("button", { name: "Create / join team" }).count()).toBe(1);
    expect(await page.getByRole("button", { name: "Team", exact: true }).getAttribute("aria-pressed")).toBe("true");
    await page.getByRole("button", { name: "Me" }).click();
    await page.waitForFunction(() => location.pathname === "/" && document.querySelector("nav[aria-label=Main]") !== null);
    await context.close();
  });

  test("a notification's dismiss button, shown on hover, leaves its age in view", async () => {
    backend.insertRows("notifications", [
      { user_id: nora.id, title: "A rather long notification title that runs towards the age", created_at: new Date(Date.now() - 3 * 3_600_000).toISOString() },
    ]);
    const context = await newContext();
    const page = await openFrame(context, "nora@example.com");
    await page.evaluate(() => history.pushState({}, "", "/notifications"));
    await page.evaluate(() => window.dispatchEvent(new PopStateEvent("popstate")));
    const row = page.getByTestId("notification-row").first();
    await row.hover();
    const [age, dismiss] = await Promise.all([row.getByTestId("notification-age").boundingBox(), row.getByRole("button", { name: "dismiss" }).boundingBox()]);
    expect(await row.getByTestId("notification-age").textContent()).toBe("3h");
    expect(age!.x + age!.width <= dismiss!.x || dismiss!.y >= age!.y + age!.height).toBe(true);
    await context.close();
  });

  test("a beta user is welcomed once", async () => {
    const context = await newContext();
    const page = await openFrame(context, "bea@example.com");
    await page.getByText("Welcome to the Pendro beta").waitFor();
    await page.getByRole("button", { name: "Start exploring" }).click();
    await page.getByText("Welcome to the Pendro beta").waitFor({ state: "detached" });
    expect(await page.evaluate((id) => localStorage.getItem(`pendro.beta_welcome.seen.${id}`), bea.id)).toMatch(/^\d{4}-/);
    await page.reload();
    await page.waitForSelector("[data-testid=page-title]");
    expect(await page.getByText("Welcome to the Pendro beta").count()).toBe(0);
    await context.close();
  });
});

describe("per-user loads", () => {
  test("signing in loads the user's stores; signing out clears them and the calendar keys", async () => {
    const context = await newContext();
    const page = await bed.openBrowserPage(context, "/sign-in");
    await testHooks(page);
    const since = backend.requests.length;
    await signIn(page, "rita@example.com", PASSWORD);
    await expect
      .poll(() => paths(since))
      .toEqual(
        expect.arrayContaining([
          "GET /rest/v1/meeting_shares",
          "GET /rest/v1/tasks",
          "GET /rest/v1/calendar_events",
          "GET /rest/v1/notifications",
          "POST /rest/v1/rpc/reap_stale_recordings",
          "GET /rest/v1/meetings",
          "POST /functions/v1/calendar-sync",
          "POST /functions/v1/backfill-meeting-embeddings",
        ]),
      );
    await page.waitForFunction(() => window.__PENDRO_TEST__!.stores.tasks.getState().tasks.length === 1);
    expect(await page.evaluate(() => window.__PENDRO_TEST__!.stores.tasks.getState().tasks[0]?.title)).toBe("Send the deck");
    // The sync ran once and its Google event shows with its link.
    await page.waitForFunction(() => window.__PENDRO_TEST__!.stores.calendar.getState().events.length === 1);
    expect(await page.evaluate(() => window.__PENDRO_TEST__!.stores.calendar.getState().events.map((e) => [e.title, e.source, e.meetingUrl]))).toEqual([
      ["Board call", "google", board.meeting_url],
    ]);
    expect(paths(since).filter((p) => p === "POST /functions/v1/calendar-sync")).toHaveLength(1);

    await page.waitForSelector("[data-testid=page-title]");
    await page.evaluate(() => {
      localStorage.setItem("pendro.calendar.view", "week");
      localStorage.setItem("pendro.calendar.sources", "[]");
    });
    await page.getByRole("button", { name: "Sign out" }).click();
    await page.waitForFunction(() => location.pathname === "/sign-in");
    const after = await page.evaluate(() => {
      const t = window.__PENDRO_TEST__!;
      return {
        tasks: t.stores.tasks.getState().tasks.length,
        meetings: t.stores.meetings.getState().meetings.length,
        user: t.auth.getState().user,
        view: localStorage.getItem("pendro.calendar.view"),
        sources: localStorage.getItem("pendro.calendar.sources"),
      };
    });
    expect(after).toEqual({ tasks: 0, meetings: 0, user: null, view: null, sources: null });
    await context.close();
  });
});

describe("inside the fake shell", () => {
  function shellWith(links: string[] = []) {
    return new FakeShell()
      .answer("plugin:deep-link|get_current", links)
      .answer("plugin:shell|open", null)
      .answer("current_session_meeting_id", null)
      .answer("get_control_server_info", { port: 1, token: "t" })
      .answer("plugin:app|version", "0.3.36");
  }

  test("an auth link exchanges its code once, in the main window, and lands on the stored path", async () => {
    const shell = shellWith();
    const context = await newContext();
    const main = await shell.openWindow(context, "main", bed.origin + "/sign-in");
    await testHooks(main);
    const pill = await shell.openWindow(context, "pill", bed.origin + "/floating-pill");
    await testHooks(pill);
    expect(await main.evaluate(() => window.__PENDRO_TEST__!.auth.getState().signInWithOAuth("google", "/settings"))).toEqual({ ok: true });
    expect(await main.evaluate(() => localStorage.getItem("pendro.oauth_next"))).toBe("/settings");
    const opened = shell.calls.filter((c) => c.cmd === "plugin:shell|open");
    expect(opened).toHaveLength(1);
    const challenge = new URL((opened[0]!.args as { path: string }).path).searchParams.get("code_challenge");
    const code = backend.issueAuthCode(rita.id, challenge);
    const link = `pendro://auth/callback?code=${code}`;
    const exchanges = () => backend.requestsTo("/auth/v1/token").filter((r) => r.query.get("grant_type") === "pkce").length;

    const before = exchanges();
    await shell.emit("deep-link://new-url", [link]);
    await main.waitForFunction(() => location.pathname === "/settings" && document.querySelector("[data-testid=settings-page]") !== null);
    expect(exchanges() - before).toBe(1);
    expect(await main.evaluate(() => localStorage.getItem("pendro.oauth_next"))).toBeNull();
    expect(await pill.evaluate(() => location.pathname)).toBe("/floating-pill");

    // The same link again: no second exchange, straight to the return path.
    await main.evaluate(() => history.pushState({}, "", "/tasks"));
    await shell.emit("deep-link://new-url", [link]);
    await main.waitForFunction(() => location.pathname === "/");
    expect(exchanges() - before).toBe(1);
    await context.close();
  });

  test("links given at launch are handled once per window load", async () => {
    const shell = shellWith(["pendro://share/abc", "pendro://nowhere/x"]);
    const context = await newContext();
    const page = await shell.openWindow(context, "main", bed.origin + "/sign-in");
    await signIn(page, "rita@example.com", PASSWORD);
    const unknownHosts: string[] = [];
    page.on("console", (m) => {
      if (m.text().startsWith("deep-link: unknown host")) unknownHosts.push(m.text());
    });
    const registrations = () => shell.calls.filter((c) => c.cmd === "plugin:deep-link|get_current").length;
    await page.reload();
    // share → /shared/abc, then the unknown host → "/".
    await page.waitForFunction(() => location.pathname === "/" && document.querySelector("[data-page=Dashboard]") !== null);
    await expect.poll(() => unknownHosts.length).toBe(1);

    // A change of path registers again but leaves the launch links alone.
    const before = registrations();
    await page.click("a[data-tour=nav-tasks]");
    await expect.poll(registrations).toBeGreaterThan(before);
    await expect
      .poll(async () => {
        await shell.emit("deep-link://new-url", ["pendro://poll/p9"]);
        return page.evaluate(() => location.pathname);
      })
      .toBe("/polls/p9");
    await page.getByText("Update Pendro to answer this poll").waitFor();
    expect(unknownHosts).toHaveLength(1);
    await context.close();
  });

  test("open_meeting and meeting_action are acted on by the main window only", async () => {
    const shell = shellWith();
    const context = await newContext();
    const main = await shell.openWindow(context, "main", bed.origin + "/sign-in");
    await signIn(main, "rita@example.com", PASSWORD);
    await main.waitForSelector("[data-testid=page-title]");
    const banner = await shell.openWindow(context, "meeting-banner", bed.origin + "/meeting-banner");
    await testHooks(banner);
    await expect
      .poll(async () => {
        await shell.emit("open_meeting", "m-42");
        return main.evaluate(() => location.pathname);
      })
      .toBe("/meeting/m-42");
    expect(await banner.evaluate(() => location.pathname)).toBe("/meeting-banner");

    const opens = () => shell.calls.filter((c) => c.cmd === "plugin:shell|open");
    await shell.emit("meeting_action", { action: "join_record", title: "Standup", meetingUrl: "https://meet.example/abc" });
    await expect.poll(() => opens().length).toBe(1);
    expect(opens()[0]).toMatchObject({ label: "main", args: { path: "https://meet.example/abc" } });
    // The meeting page's launcher acts on it at once: a meeting with the title is made and opened.
    await main.waitForFunction(() => window.__PENDRO_TEST__!.stores.meetings.getState().meetings.some((m) => m.title === "Standup"));
    expect(await banner.evaluate(() => window.__PENDRO_TEST__!.stores.recordLauncher.getState().quickStartNonce)).toBe(0);

    // "join" without a link does nothing; one to a private host is refused with a toast.
    await shell.emit("meeting_action", { action: "join", title: "", meetingUrl: "" });
    await shell.emit("meeting_action", { action: "join", title: "", meetingUrl: "http://192.168.1.20/admin" });
    await main.getByText("Couldn't open meeting link").waitFor();
    expect(opens()).toHaveLength(1);
    // Side effects of start-up, and the start the action asked for, happened in the main window only.
    const asked = shell.calls.filter((c) => c.cmd === "current_session_meeting_id").map((c) => c.label);
    expect(asked.length).toBeGreaterThan(0);
    expect(new Set(asked)).toEqual(new Set(["main"]));
    await context.close();
  });
});
