// The transcript page with 5,000 stored lines, in Chromium over the e2e build:
// from the arrival of its data (the rows and the meeting) to the first painted frame of the list,
// and from a keystroke in its search to the frame that shows the result.
//   cd web && npx tsx ../bench/web/transcript-page.mts [runs]
import { seedReadyUser } from "../../tools/fake-backend";
import { AFTER_PAINT, report, seedLongMeeting, signedInPage, withPageBench } from "./page-bench";

const LINES = Number(process.env.BENCH_LINES) || 5_000;
const RUNS = Number(process.argv[2]) || 10;
const QUERY = "budget";
const PASSWORD = "long enough";

declare global {
  interface Window {
    __benchPaints: number[];
    __benchDataAt: number | null;
    __benchFirstPaint: number | null;
  }
}

await withPageBench(async ({ origin, browser, running }) => {
  const { backend } = running;
  const user = backend.addUser("bench@example.com", PASSWORD);
  seedReadyUser(backend, user, { full_name: "Bench User", email: user.email });
  const meetingId = seedLongMeeting(backend, user.id, LINES);

  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(
    ([url, userId, afterPaint]) => {
      (window as unknown as { __PENDRO_E2E__: unknown }).__PENDRO_E2E__ = { backendUrl: url };
      localStorage.setItem(`pendro.tour.main.seen.${userId}`, "2026-01-01T00:00:00.000Z");
      window.__benchPaints = [];
      window.__benchDataAt = null;
      window.__benchFirstPaint = null;
      // The data: the last backend read that had arrived when the first line was drawn (the rows, the meeting).
      const paint = eval(afterPaint) as (done: (at: number) => void) => void;
      const observer = new MutationObserver(() => {
        if (!document.querySelector("[data-testid=transcript-line]")) return;
        observer.disconnect();
        const reads = (performance.getEntriesByType("resource") as PerformanceResourceTiming[]).filter((e) => e.name.includes("/rest/v1/"));
        window.__benchDataAt = Math.max(...reads.map((e) => e.responseEnd));
        paint((at) => (window.__benchFirstPaint = at));
      });
      document.addEventListener("DOMContentLoaded", () => observer.observe(document.body, { childList: true, subtree: true }));
      document.addEventListener(
        "keydown",
        (e) => {
          if (!(e.target instanceof HTMLInputElement)) return;
          const start = performance.now();
          paint((at) => window.__benchPaints.push(at - start));
        },
        true,
      );
    },
    [running.url, user.id, AFTER_PAINT] as const,
  );

  const page = await signedInPage(context, origin, user.email, PASSWORD);

  const firstPaint: number[] = [];
  const keystroke: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    await page.goto(`${origin}/meeting/${meetingId}/transcript`);
    await page.waitForFunction(() => window.__benchFirstPaint !== null && window.__benchDataAt !== null);
    firstPaint.push(await page.evaluate(() => window.__benchFirstPaint! - window.__benchDataAt!));
    const search = page.getByPlaceholder("Search within transcript…");
    await search.click();
    for (const letter of QUERY) {
      const before = await page.evaluate(() => window.__benchPaints.length);
      await page.keyboard.press(letter);
      await page.waitForFunction((n) => window.__benchPaints.length > n, before);
    }
    keystroke.push(...(await page.evaluate(() => window.__benchPaints)));
    const shown = await page.getByTestId("transcript-line").count();
    if (run === 0) console.log(`"${QUERY}" shows ${shown} merged lines of ${LINES} stored`);
  }
  report("data to first paint", firstPaint);
  report("one search keystroke to paint", keystroke);
});
