// The calendar's week view with 2,000 events in the week and 200 meetings, in
// Chromium over the e2e build: from the arrival of its data to the first
// painted frame of the whole week, and from one tick of the page's clock to
// the painted frame after it, with what the tick changed in the document.
//   cd web && npx tsx ../bench/web/calendar-week.mts [runs]
//   BENCH_EVENTS=200 npx tsx ../bench/web/calendar-week.mts   (another count, for comparison)
import { seedReadyUser } from "../../tools/fake-backend";
import { AFTER_PAINT, report, signedInPage, withPageBench } from "./page-bench";

// 2,000 by default: one read of the calendar store (it reads on until the window is whole).
const EVENTS = Number(process.env.BENCH_EVENTS) || 2_000;
const MEETINGS = 200;
const RUNS = Number(process.argv[2]) || 5;
const PASSWORD = "long enough";
const CLOCK_MS = 60_000;

declare global {
  interface Window {
    __benchDataAt: number | null;
    __benchFirstPaint: number | null;
    __benchBlocksAtPaint: number;
    __benchClocks: (() => void)[];
  }
}

// The week of today, in UTC (the page runs in UTC too): Sunday first.
const today = new Date();
const sunday = Date.UTC(today.getUTCFullYear(), today.getUTCMonth(), today.getUTCDate() - today.getUTCDay());
const at = (day: number, minutes: number) => new Date(sunday + (day * 24 * 60 + minutes) * 60_000);

// As the layout bench in Node: 07:00–19:00 over the seven days, every 25th all day, three sources.
const events = Array.from({ length: EVENTS }, (_, i) => {
  const allDay = i % 25 === 0;
  const start = allDay ? at(i % 7, 0) : at(i % 7, 7 * 60 + ((i * 37) % (12 * 60)));
  const end = allDay ? at((i % 7) + 1 + (i % 3), 0) : new Date(start.getTime() + (15 + (i % 6) * 15) * 60_000);
  const source = ["pendro", "google", "outlook"][i % 3]!;
  return { title: `Event ${i % 300}`, source, sync_state: source === "pendro" ? "local" : "synced", starts_at: start.toISOString(), ends_at: end.toISOString() };
});

// A quarter of the meetings match an event (same title, a minute after its start); every 50th is recording.
const meetings = Array.from({ length: MEETINGS }, (_, i) => {
  const match = i % 4 === 0 ? events[(i * 7) % EVENTS]! : null;
  const start = match ? new Date(Date.parse(match.starts_at) + 60_000) : at(i % 7, 9 * 60 + i);
  const recording = i % 50 === 0;
  return {
    title: match ? match.title : `Recording ${i}`,
    status: recording ? "recording" : "completed",
    starts_at: start.toISOString(),
    recording_started_at: start.toISOString(),
    ...(recording ? {} : { duration_seconds: 1800 }),
  };
});

await withPageBench(async ({ origin, browser, running }) => {
  const { backend } = running;
  const user = backend.addUser("bench@example.com", PASSWORD);
  seedReadyUser(backend, user, { full_name: "Bench Owner", email: user.email });
  backend.insertRows("calendar_events", events.map((e) => ({ owner_id: user.id, ...e })));
  backend.insertRows("meetings", meetings.map((m) => ({ owner_id: user.id, ...m })));

  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, timezoneId: "UTC" });
  await context.addInitScript(
    ([url, userId, eventCount, meetingCount, clockMs, afterPaint]) => {
      (window as unknown as { __PENDRO_E2E__: unknown }).__PENDRO_E2E__ = { backendUrl: url };
      localStorage.setItem(`pendro.tour.main.seen.${userId}`, "2026-01-01T00:00:00.000Z");
      localStorage.setItem("pendro.calendar.view", "week");
      window.__benchDataAt = null;
      window.__benchFirstPaint = null;
      window.__benchBlocksAtPaint = 0;
      // The calendar's clock: a one-minute interval started once the page is on screen
      // (the pre-meeting scan's, of the same period, starts before it).
      window.__benchClocks = [];
      const setInterval = window.setInterval.bind(window);
      window.setInterval = ((run: () => void, ms?: number, ...rest: unknown[]) => {
        if (ms === clockMs && document.querySelector("[data-testid=calendar-range]")) window.__benchClocks.push(run);
        return setInterval(run, ms, ...rest);
      }) as typeof window.setInterval;
      // The data: the last backend read that had arrived when both lists were in and drawn.
      const paint = eval(afterPaint) as (done: (at: number) => void) => void;
      const observer = new MutationObserver(() => {
        const stores = window.__PENDRO_TEST__?.stores;
        if (stores?.calendar.getState().events.length !== eventCount || stores.meetings.getState().meetings.length !== meetingCount) return;
        const blocks = document.querySelectorAll("[data-testid=time-grid-body] button").length;
        if (blocks === 0) return;
        observer.disconnect();
        window.__benchBlocksAtPaint = blocks;
        const reads = (performance.getEntriesByType("resource") as PerformanceResourceTiming[]).filter((e) => e.name.includes("/rest/v1/"));
        window.__benchDataAt = Math.max(...reads.map((e) => e.responseEnd));
        paint((at) => (window.__benchFirstPaint = at));
      });
      document.addEventListener("DOMContentLoaded", () => observer.observe(document.body, { childList: true, subtree: true }));
    },
    [running.url, user.id, EVENTS, MEETINGS, CLOCK_MS, AFTER_PAINT] as const,
  );

  const page = await signedInPage(context, origin, user.email, PASSWORD);

  const firstPaint: number[] = [];
  const tick: number[] = [];
  let blocks = 0;
  let changes = "";
  for (let run = 0; run < RUNS; run++) {
    await page.goto(`${origin}/calendar`);
    await page.waitForFunction(() => window.__benchFirstPaint !== null && window.__benchDataAt !== null, undefined, { timeout: 120_000 });
    firstPaint.push(await page.evaluate(() => window.__benchFirstPaint! - window.__benchDataAt!));
    await page.waitForTimeout(500);
    // The frame measured must have been the whole week, not a part drawn before a later read.
    const settled = await page.evaluate(() => document.querySelectorAll("[data-testid=time-grid-body] button").length);
    const measured = await page.evaluate(() => window.__benchBlocksAtPaint);
    if (settled !== measured) throw new Error(`the first paint held ${measured} blocks, the settled week ${settled}`);
    blocks = settled;
    if ((await page.evaluate(() => window.__benchClocks.length)) !== 1) throw new Error("the calendar's clock was not found");

    // One tick: the page's own interval callback, run at once, to the next painted frame;
    // the mutation records say what it changed.
    const result = await page.evaluate(
      (afterPaint) =>
        new Promise<{ took: number; attributes: Record<string, number>; added: number; removed: number; text: number }>((resolve) => {
          const attributes: Record<string, number> = {};
          let added = 0;
          let removed = 0;
          let text = 0;
          const observer = new MutationObserver((records) => {
            for (const r of records) {
              if (r.type === "attributes") attributes[r.attributeName!] = (attributes[r.attributeName!] ?? 0) + 1;
              else if (r.type === "characterData") text++;
              else {
                added += r.addedNodes.length;
                removed += r.removedNodes.length;
              }
            }
          });
          observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
          const start = performance.now();
          window.__benchClocks[0]!();
          (eval(afterPaint) as (done: (at: number) => void) => void)((end) => {
            for (const r of observer.takeRecords()) if (r.type === "attributes") attributes[r.attributeName!] = (attributes[r.attributeName!] ?? 0) + 1;
            observer.disconnect();
            resolve({ took: end - start, attributes, added, removed, text });
          });
        }),
      AFTER_PAINT,
    );
    tick.push(result.took);
    changes = `attributes ${JSON.stringify(result.attributes)}, nodes added ${result.added}, removed ${result.removed}, texts ${result.text}`;
  }
  console.log(`${blocks} blocks drawn in the week's time grid`);
  report(`${EVENTS} events and ${MEETINGS} meetings, week view: data to first paint`, firstPaint);
  report("one clock tick to paint", tick);
  console.log(`the last tick changed: ${changes}`);
});
