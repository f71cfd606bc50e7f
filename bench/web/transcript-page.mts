// The transcript page with 5,000 stored lines, in Chromium over the e2e build:
// from the arrival of its data (the rows and the meeting) to the first painted frame of the list,
// and from a keystroke in its search to the frame that shows the result.
//   cd web && npx tsx ../bench/web/transcript-page.mts [runs]
import { createRequire } from "node:module";
import { startFakeBackend, seedReadyUser } from "../../tools/fake-backend";
import setupBrowserStage from "../../e2e/support/browser-setup";

// Resolved from the front end's packages, as the browser flows resolve them.
const { chromium } = createRequire(new URL("../../e2e/package.json", import.meta.url))("playwright-core") as typeof import("playwright-core");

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

/** Runs `done` with the time of the frame after the current one has been painted. */
const AFTER_PAINT = `(done) => requestAnimationFrame(() => { const c = new MessageChannel(); c.port1.onmessage = () => done(performance.now()); c.port2.postMessage(0); })`;

async function main() {
  const provided = new Map<string, unknown>();
  const teardown = await setupBrowserStage({ config: { maxWorkers: 1 }, provide: (key: string, value: unknown) => provided.set(key, value) } as never);
  const origin = provided.get("previewOrigin") as string;
  const [endpoint] = provided.get("chromiumEndpoints") as string[];
  const running = await startFakeBackend();
  const browser = await chromium.connect(endpoint!);
  try {
    const { backend } = running;
    const user = backend.addUser("bench@example.com", PASSWORD);
    seedReadyUser(backend, user, { full_name: "Bench User", email: user.email });
    const meetingId = backend.insertRows("meetings", [{ owner_id: user.id, title: "Long all-hands", status: "completed" }])[0]!.id as string;
    const speakers = [
      { speaker_label: "You", source: "mic" },
      { speaker_label: "Other", source: "system" },
      { speaker_label: null, source: "mixed" },
    ];
    backend.insertRows(
      "transcripts",
      Array.from({ length: LINES }, (_, i) => ({
        meeting_id: meetingId,
        chunk_index: i,
        start_ms: i * 3000,
        text: `Line ${i}: ${i % 7 === 0 ? "the budget for next quarter" : "we went through the roadmap and the hiring plan"} (item ${i % 40}).`,
        ...speakers[i % speakers.length]!,
      })),
    );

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

    const page = await context.newPage();
    await page.goto(`${origin}/sign-in`);
    await page.waitForFunction(() => window.__PENDRO_TEST__ !== undefined);
    await page.evaluate(([e, p]) => window.__PENDRO_TEST__!.auth.getState().signIn({ email: e!, password: p! }), [user.email, PASSWORD]);
    await page.waitForFunction(() => location.pathname === "/");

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
  } finally {
    await browser.close();
    await running.close();
    await teardown();
  }
}

function report(label: string, samples: number[]) {
  const sorted = [...samples].sort((a, b) => a - b);
  const mean = samples.reduce((a, b) => a + b, 0) / samples.length;
  const median = sorted[Math.floor(sorted.length / 2)]!;
  console.log(`${label}: mean ${mean.toFixed(1)} ms, median ${median.toFixed(1)} ms, min–max ${sorted[0]!.toFixed(1)}–${sorted.at(-1)!.toFixed(1)} ms (${samples.length} samples)`);
}

await main();
