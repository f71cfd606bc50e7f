// The relationships page (people), the calendar's month view and the
// transcript page, each at 5,000 rows (people, events in the month, stored
// lines) against the same page at 50, alternating in one run, in Chromium over
// the e2e build: from the arrival of the page's data to its first painted
// frame, and from a filter keystroke (the people search, a calendar source
// switched, the transcript search) to the painted frame after it.
//   cd web && npx tsx ../bench/web/heavy-pages.mts [runs]
import type { Page } from "playwright-core";
import { seedReadyUser, type FakeBackend } from "../../tools/fake-backend";
import { realisticEntities } from "./name-samples";
import { AFTER_PAINT, firstPaint, keystroke, median, probe, report, seedLongMeeting, signedInPage, withPageBench } from "./page-bench";

const RUNS = Number(process.argv[2]) || 5;
const SIZES = [5_000, 50] as const;
const KEYS = 4;
// BENCH_PAGES=relationships,calendar,transcript (all when unset).
const PAGES = new Set((process.env.BENCH_PAGES ?? "relationships,calendar,transcript").split(","));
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
  return { user, meetingId };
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

// The app reads the events at its start, so at 50 they land before the calendar's code has run and
// the page mounts with them: the span would time the page's start, not its data. So the events' reads
// are held at the backend until the page shows its empty month, at both sizes, and it shows them then.
// The calendar sync is held meanwhile: a provider's takes seconds, the fake's answers at once, and the
// reload after it (every event read again, on the same two cores) would land on the first frames.
const EMPTY_MONTH = "button[role=switch][aria-label='Google (0)']";
const MONTH_OF_EVENTS = "button[role=switch][aria-label^='Google (']:not([aria-label='Google (0)'])";

/** The calendar's first paint, then `after` (on the page as it is), with the sync still running. */
async function calendarFirstPaint(page: Page, origin: string, backend: FakeBackend, after: () => Promise<void>): Promise<number> {
  let drawnMonth = () => {};
  let synced = () => {};
  backend.injectFault({ method: "POST", path: "/functions/v1/calendar-sync", until: new Promise<void>((resolve) => (synced = resolve)) });
  backend.injectFault({ method: "GET", path: "/rest/v1/calendar_events", until: new Promise<void>((resolve) => (drawnMonth = resolve)) });
  const drawn = page.waitForSelector(EMPTY_MONTH, { state: "attached", timeout: 120_000 }).then(drawnMonth, drawnMonth);
  try {
    const took = await firstPaint(page, origin, "/calendar", MONTH_OF_EVENTS);
    await after();
    return took;
  } finally {
    drawnMonth();
    await drawn;
    synced();
    backend.clearFaults();
  }
}

type Samples = Map<number, number[]>;
const samples = (): Samples => new Map(SIZES.map((s) => [s, []]));

await withPageBench(async ({ origin, browser, running }) => {
  const pages = new Map<number, { page: Page; meetingId: string }>();
  for (const size of SIZES) {
    const { user, meetingId } = seed(running.backend, size);
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, timezoneId: "UTC" });
    await probe(context, running.url, user.id);
    await context.addInitScript(() => localStorage.setItem("pendro.calendar.view", "month"));
    pages.set(size, { page: await signedInPage(context, origin, user.email, PASSWORD), meetingId });
  }
  const figures = {
    "relationships (people): data to first paint": samples(),
    "relationships (people): search keystroke to paint": samples(),
    "calendar month: data to first paint": samples(),
    "calendar month: source switched to paint": samples(),
    "transcript: data to first paint": samples(),
    "transcript: search keystroke to paint": samples(),
  };
  const settle = (page: Page) => page.waitForTimeout(300);
  for (let run = 0; run < RUNS; run++) {
    for (const size of run % 2 === 0 ? SIZES : [...SIZES].reverse()) {
      const { page, meetingId } = pages.get(size)!;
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
        figures["calendar month: data to first paint"].get(size)!.push(await calendarFirstPaint(page, origin, running.backend, switches));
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
  for (const [label, bySize] of Object.entries(figures)) {
    if (bySize.get(50)!.length === 0) continue;
    for (const size of SIZES) report(`${label}, ${size} rows`, bySize.get(size)!);
    console.log(`${label}: 5,000 vs 50, median ratio ${(median(bySize.get(5_000)!) / median(bySize.get(50)!)).toFixed(2)}×`);
  }
});
