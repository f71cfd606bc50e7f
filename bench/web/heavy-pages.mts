// The relationships page (people), the calendar's month and week views and the
// transcript page, each at 5,000 rows (people, events in the month, stored
// lines) against the same page at 50, alternating in one run, in Chromium over
// the e2e build: from the arrival of the page's data to its first painted
// frame, and from a filter keystroke (the people search, a calendar source
// switched, the transcript search) to the painted frame after it. "burst":
// 300 events pushed at once to the open week, the longest gap between its
// frames until they are all shown.
//   cd web && npx tsx ../bench/web/heavy-pages.mts [runs]
import type { Page } from "playwright-core";
import { seedReadyUser, type FakeBackend } from "../../tools/fake-backend";
import { realisticEntities } from "./name-samples";
import { AFTER_PAINT, firstPaint, keystroke, median, probe, report, seedLongMeeting, settledPaint, signedInPage, withPageBench } from "./page-bench";

const RUNS = Number(process.argv[2]) || 5;
const SIZES = [5_000, 50] as const;
const KEYS = 4;
// BENCH_PAGES=relationships,calendar,week,burst,transcript,long (all when unset). "long": a 50,000-line
// transcript against the 5,000-line one, both of the 5,000-row user.
const PAGES = new Set((process.env.BENCH_PAGES ?? "relationships,calendar,week,burst,transcript,long").split(","));
const LONG_LINES = 50_000;
const BURST = 300;
const PASSWORD = "long enough";

// The current month in UTC (the pages run in UTC too).
const now = new Date();
const monthDay = (day: number, minutes: number) => new Date(Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), 1 + day, 0, minutes));
const daysInMonth = new Date(Date.UTC(now.getUTCFullYear(), now.getUTCMonth() + 1, 0)).getUTCDate();

function seed(backend: FakeBackend, size: number) {
  const user = backend.addUser(`heavy${size}@example.com`, PASSWORD);
  seedReadyUser(backend, user, { full_name: `Heavy ${size}`, email: user.email });
  backend.insertRows(
    "brain_entities",
    // Names as extraction leaves them (shared first names, typos, initials): the duplicate clusters are a real list's.
    realisticEntities(size, "person").map((e, i) => ({ user_id: user.id, kind: "person", canonical_name: e.name, mention_count: size - i })),
  );
  backend.insertRows(
    "calendar_events",
    Array.from({ length: size }, (_, i) => {
      const start = monthDay(i % daysInMonth, 8 * 60 + ((i * 37) % (10 * 60)));
      const source = ["pendro", "google", "outlook"][i % 3]!;
      return {
        owner_id: user.id,
        title: `Event ${i % 300}`,
        source,
        sync_state: source === "pendro" ? "local" : "synced",
        starts_at: start.toISOString(),
        ends_at: new Date(start.getTime() + 30 * 60_000).toISOString(),
      };
    }),
  );
  const meetingId = seedLongMeeting(backend, user.id, size);
  const longId = size === 5_000 && PAGES.has("long") ? seedLongMeeting(backend, user.id, LONG_LINES) : null;
  return { user, meetingId, longId };
}

/** A click on what `selector` finds, to the painted frame after it. */
function clickToPaint(page: Page, selector: string): Promise<number> {
  return page.evaluate(
    ([afterPaint, target]) =>
      new Promise<number>((resolve) => {
        const start = performance.now();
        document.querySelector<HTMLElement>(target)!.click();
        (eval(afterPaint) as (done: (at: number) => void) => void)((at) => resolve(at - start));
      }),
    [AFTER_PAINT, selector] as const,
  );
}

/** A click on what `selector` finds, to the painted frame after the first change it makes inside `within`. */
function clickToChanged(page: Page, selector: string, within: string): Promise<number> {
  return page.evaluate(
    ([afterPaint, target, area]) =>
      new Promise<number>((resolve) => {
        const observer = new MutationObserver(() => {
          observer.disconnect();
          (eval(afterPaint) as (done: (at: number) => void) => void)((at) => resolve(at - start));
        });
        observer.observe(document.querySelector(area)!, { childList: true, subtree: true, attributes: true, characterData: true });
        const start = performance.now();
        document.querySelector<HTMLElement>(target)!.click();
      }),
    [AFTER_PAINT, selector, within] as const,
  );
}

// The app reads the events at its start, so at 50 they land before the calendar's code has run and
// the page mounts with them: the span would time the page's start, not its data. So the events' reads
// are held at the backend until the page shows its empty month, at both sizes, and it shows them then.
// The calendar sync is held meanwhile: a provider's takes seconds, the fake's answers at once, and the
// reload after it (every event read again, on the same two cores) would land on the first frames.
const EMPTY_MONTH = "button[role=switch][aria-label='Google (0)']";
const MONTH_OF_EVENTS = "button[role=switch][aria-label^='Google (']:not([aria-label='Google (0)'])";
// The week's counts and at least one of its blocks: a grid drawn after the counts is timed to its blocks.
const WEEK_OF_EVENTS = `body:has(${MONTH_OF_EVENTS}) [data-testid^=day-column-] [data-key^='event:']`;
// The whole week: a large change is drawn a column a frame, the grid busy meanwhile.
const WEEK_DRAWN = `body:has(${MONTH_OF_EVENTS}) [data-testid=time-grid-body]:not([aria-busy]) [data-key^='event:']`;

/** The calendar's first paint in that view (and, for the week, to the whole week drawn), then `after` (on the page as it is), with the sync still running. */
async function calendarFirstPaint(
  page: Page,
  origin: string,
  backend: FakeBackend,
  view: "month" | "week",
  after: () => Promise<void>,
): Promise<{ first: number; whole: number }> {
  await page.evaluate((v) => localStorage.setItem("pendro.calendar.view", v), view);
  let drawnMonth = () => {};
  let synced = () => {};
  backend.injectFault({ method: "POST", path: "/functions/v1/calendar-sync", until: new Promise<void>((resolve) => (synced = resolve)) });
  backend.injectFault({ method: "GET", path: "/rest/v1/calendar_events", until: new Promise<void>((resolve) => (drawnMonth = resolve)) });
  const drawn = page.waitForSelector(EMPTY_MONTH, { state: "attached", timeout: 120_000 }).then(drawnMonth, drawnMonth);
  try {
    const first = await firstPaint(page, origin, "/calendar", view === "week" ? WEEK_OF_EVENTS : MONTH_OF_EVENTS, view === "week" ? WEEK_DRAWN : null);
    const whole = view === "week" ? await settledPaint(page) : first;
    await after();
    return { first, whole };
  } finally {
    drawnMonth();
    await drawn;
    synced();
    backend.clearFaults();
  }
}

/** Notes the time of every frame the page draws until `__framing` is cleared. */
const FRAMES = `(() => { window.__frames = []; window.__framing = true; const tick = (at) => { window.__frames.push(at); if (window.__framing) requestAnimationFrame(tick); }; requestAnimationFrame(tick); })()`;

/** The calendar's week as it is, `BURST` events pushed into it: the longest gap between painted frames until the last is shown, and that time. */
async function burst(page: Page, backend: FakeBackend, ownerId: string, round: number): Promise<{ gap: number; shown: number }> {
  const label = () => page.evaluate(() => document.querySelector("button[role=switch][aria-label^='Google (']")!.getAttribute("aria-label")!);
  const count = (text: string) => Number(/\((\d+)\)/.exec(text)![1]);
  const before = count(await label());
  // A string, as the bench's other page code: named functions compiled for Node don't run in the page.
  await page.evaluate(FRAMES);
  await page.waitForTimeout(100);
  const start = await page.evaluate(() => performance.now());
  // A third of them Google's, in the current week's working hours.
  const monday = new Date(Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate() - ((now.getUTCDay() + 6) % 7)));
  backend.insertRows(
    "calendar_events",
    Array.from({ length: BURST }, (_, i) => {
      const begins = new Date(monday.getTime() + (i % 7) * 86_400_000 + (8 * 60 + ((i * 53 + round * 11) % 600)) * 60_000);
      const source = ["pendro", "google", "outlook"][i % 3]!;
      return {
        owner_id: ownerId,
        title: `Pushed ${round}.${i}`,
        source,
        sync_state: source === "pendro" ? "local" : "synced",
        starts_at: begins.toISOString(),
        ends_at: new Date(begins.getTime() + 30 * 60_000).toISOString(),
      };
    }),
  );
  await page.waitForFunction((want) => document.querySelector("button[role=switch][aria-label='Google (" + want + ")']") !== null, before + BURST / 3, { timeout: 120_000, polling: 5 });
  return page.evaluate(
    ([from, afterPaint]) =>
      new Promise<{ gap: number; shown: number }>((resolve) =>
        (eval(afterPaint) as (done: (at: number) => void) => void)((at) => {
          const w = window as unknown as { __frames: number[]; __framing: boolean };
          w.__framing = false;
          const frames = w.__frames.filter((t) => t >= from - 50);
          let gap = 0;
          for (let i = 1; i < frames.length; i++) gap = Math.max(gap, frames[i]! - frames[i - 1]!);
          resolve({ gap, shown: at - from });
        }),
      ),
    [start, AFTER_PAINT] as const,
  );
}

type Samples = Map<number, number[]>;
const samples = (): Samples => new Map(SIZES.map((s) => [s, []]));

await withPageBench(async ({ origin, browser, running }) => {
  const pages = new Map<number, { page: Page; meetingId: string; userId: string; longId: string | null }>();
  for (const size of SIZES) {
    const { user, meetingId, longId } = seed(running.backend, size);
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, timezoneId: "UTC" });
    await probe(context, running.url, user.id);
    pages.set(size, { page: await signedInPage(context, origin, user.email, PASSWORD), meetingId, userId: user.id, longId });
  }
  const figures = {
    "relationships (people): data to first paint": samples(),
    "relationships (people): search keystroke to paint": samples(),
    "calendar month: data to first paint": samples(),
    "calendar month: source switched to paint": samples(),
    "calendar week: data to first paint": samples(),
    "calendar week: data to the whole week drawn": samples(),
    "calendar week: source switched to paint": samples(),
    "calendar week: source switched to the grid drawn again": samples(),
    [`calendar week: ${BURST} events pushed, longest frame gap`]: samples(),
    [`calendar week: ${BURST} events pushed, to all shown`]: samples(),
    "transcript: data to first paint": samples(),
    "transcript: search keystroke to paint": samples(),
  };
  const long = new Map<number, number[]>([
    [LONG_LINES, []],
    [5_000, []],
  ]);
  const settle = (page: Page) => page.waitForTimeout(300);
  for (let run = 0; run < RUNS; run++) {
    for (const size of run % 2 === 0 ? SIZES : [...SIZES].reverse()) {
      const { page, meetingId, userId, longId } = pages.get(size)!;
      if (PAGES.has("relationships")) {
        figures["relationships (people): data to first paint"].get(size)!.push(await firstPaint(page, origin, "/relationships", "[data-testid=entity-row]"));
        await settle(page);
        for (let k = 0; k < KEYS; k++) {
          figures["relationships (people): search keystroke to paint"].get(size)!.push(await keystroke(page, "Search people by name…", "an"));
          await settle(page);
        }
      }
      if (PAGES.has("calendar")) {
        const switches = async () => {
          await settle(page);
          for (let k = 0; k < KEYS; k++) {
            figures["calendar month: source switched to paint"].get(size)!.push(await clickToPaint(page, "button[role=switch][aria-label^=Google]"));
            await settle(page);
          }
        };
        figures["calendar month: data to first paint"].get(size)!.push((await calendarFirstPaint(page, origin, running.backend, "month", switches)).first);
      }
      if (PAGES.has("week") || PAGES.has("burst")) {
        const after = async () => {
          await settle(page);
          for (let k = 0; PAGES.has("week") && k < KEYS; k++) {
            figures["calendar week: source switched to paint"].get(size)!.push(await clickToPaint(page, "button[role=switch][aria-label^=Google]"));
            await settle(page);
          }
          for (let k = 0; PAGES.has("week") && k < KEYS; k++) {
            const grid = "[data-testid=time-grid-body]";
            figures["calendar week: source switched to the grid drawn again"].get(size)!.push(await clickToChanged(page, "button[role=switch][aria-label^=Google]", grid));
            await settle(page);
          }
        };
        const took = await calendarFirstPaint(page, origin, running.backend, "week", after);
        if (PAGES.has("week")) {
          figures["calendar week: data to first paint"].get(size)!.push(took.first);
          figures["calendar week: data to the whole week drawn"].get(size)!.push(took.whole);
        }
        if (PAGES.has("burst")) {
          // The sync's own reload has landed; the pushed events are the last ones, then taken away again.
          await page.waitForTimeout(1_000);
          const { gap, shown } = await burst(page, running.backend, userId, run);
          figures[`calendar week: ${BURST} events pushed, longest frame gap`].get(size)!.push(gap);
          figures[`calendar week: ${BURST} events pushed, to all shown`].get(size)!.push(shown);
          running.backend.deleteRows("calendar_events", (r) => typeof r.title === "string" && r.title.startsWith("Pushed "));
          await page.waitForTimeout(1_000);
        }
      }
      if (PAGES.has("long") && longId) {
        for (const [lines, id] of (run % 2 === 0 ? [[LONG_LINES, longId], [5_000, meetingId]] : [[5_000, meetingId], [LONG_LINES, longId]]) as [number, string][]) {
          long.get(lines)!.push(await firstPaint(page, origin, `/meeting/${id}/transcript`, "[data-testid=transcript-line]"));
          // Every line is built after the first frame: the next load starts from a settled page.
          await page.waitForTimeout(lines === LONG_LINES ? 3_000 : 500);
        }
      }
      if (PAGES.has("transcript")) {
        figures["transcript: data to first paint"].get(size)!.push(await firstPaint(page, origin, `/meeting/${meetingId}/transcript`, "[data-testid=transcript-line]"));
        await settle(page);
        for (let k = 0; k < KEYS; k++) {
          figures["transcript: search keystroke to paint"].get(size)!.push(await keystroke(page, "Search within transcript…", "budget"));
          await settle(page);
        }
      }
    }
  }
  if (long.get(5_000)!.length > 0) {
    for (const [lines, taken] of long) report(`transcript of ${lines} lines: data to first paint`, taken);
    console.log(`transcript: 50,000 vs 5,000 lines, median ratio ${(median(long.get(LONG_LINES)!) / median(long.get(5_000)!)).toFixed(2)}×`);
  }
  for (const [label, bySize] of Object.entries(figures)) {
    if (bySize.get(50)!.length === 0) continue;
    for (const size of SIZES) report(`${label}, ${size} rows`, bySize.get(size)!);
    console.log(`${label}: 5,000 vs 50, median ratio ${(median(bySize.get(5_000)!) / median(bySize.get(50)!)).toFixed(2)}×`);
  }
});
