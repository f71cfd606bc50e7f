// What the page benchmarks in Chromium share: the browser stage's own set-up
// (the e2e bundle, a preview server, headless Chromium) with a fresh fake
// backend, the paint probe, and the report line.
import { createRequire } from "node:module";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { startFakeBackend, type FakeBackend, type RunningBackend } from "../../tools/fake-backend";
import setupBrowserStage from "../../e2e/support/browser-setup";

// Resolved from the front end's packages, as the browser flows resolve them.
const { chromium } = createRequire(new URL("../../e2e/package.json", import.meta.url))("playwright-core") as typeof import("playwright-core");

/** Runs `done` with the time of the frame after the current one has been painted (a function's source, for pages). */
export const AFTER_PAINT = `(done) => requestAnimationFrame(() => { const c = new MessageChannel(); c.port1.onmessage = () => done(performance.now()); c.port2.postMessage(0); })`;

/** Runs `bench` with the preview's origin, a connected Chromium and a running fake backend, and tears all of them down. */
export async function withPageBench(bench: (bed: { origin: string; browser: Browser; running: RunningBackend }) => Promise<void>): Promise<void> {
  const provided = new Map<string, unknown>();
  const teardown = await setupBrowserStage({ config: { maxWorkers: 1 }, provide: (key: string, value: unknown) => provided.set(key, value) } as never);
  const origin = provided.get("previewOrigin") as string;
  const [endpoint] = provided.get("chromiumEndpoints") as string[];
  const running = await startFakeBackend();
  const browser = await chromium.connect(endpoint!);
  try {
    await bench({ origin, browser, running });
  } finally {
    await browser.close();
    await running.close();
    await teardown();
  }
}

export function report(label: string, samples: number[]): void {
  const sorted = [...samples].sort((a, b) => a - b);
  const mean = samples.reduce((a, b) => a + b, 0) / samples.length;
  const median = sorted[Math.floor(sorted.length / 2)]!;
  console.log(`${label}: mean ${mean.toFixed(1)} ms, median ${median.toFixed(1)} ms, min–max ${sorted[0]!.toFixed(1)}–${sorted.at(-1)!.toFixed(1)} ms (${samples.length} samples)`);
}

/** A new page of the context, signed in through the page's own auth store and showing the dashboard. */
export async function signedInPage(context: BrowserContext, origin: string, email: string, password: string): Promise<Page> {
  const page = await context.newPage();
  await page.goto(`${origin}/sign-in`);
  await page.waitForFunction(() => window.__PENDRO_TEST__ !== undefined);
  await page.evaluate(([e, p]) => window.__PENDRO_TEST__!.auth.getState().signIn({ email: e!, password: p! }), [email, password]);
  await page.waitForFunction(() => location.pathname === "/");
  return page;
}

declare global {
  interface Window {
    __benchReady: string | null;
    __benchDataAt: number | null;
    __benchFirstPaint: number | null;
    __benchSettled: string | null;
    __benchSettledPaint: number | null;
  }
}

/** Readies every page of the context for `firstPaint`: the page's data is the last backend read landed when its `ready` selector first matched. */
export async function probe(context: BrowserContext, url: string, userId: string): Promise<void> {
  await context.addInitScript(
    ([backendUrl, id, afterPaint]) => {
      (window as unknown as { __PENDRO_E2E__: unknown }).__PENDRO_E2E__ = { backendUrl };
      localStorage.setItem(`pendro.tour.main.seen.${id}`, "2026-01-01T00:00:00.000Z");
      window.__benchReady = null;
      window.__benchDataAt = null;
      window.__benchFirstPaint = null;
      window.__benchSettled = null;
      window.__benchSettledPaint = null;
      const paint = eval(afterPaint) as (done: (at: number) => void) => void;
      let settledSeen = false;
      const observer = new MutationObserver(() => {
        if (window.__benchReady === null) return;
        if (window.__benchDataAt === null) {
          if (!document.querySelector(window.__benchReady)) return;
          const reads = (performance.getEntriesByType("resource") as PerformanceResourceTiming[]).filter((e) => e.name.includes("/rest/v1/"));
          window.__benchDataAt = Math.max(...reads.map((e) => e.responseEnd));
          settledSeen = false;
          paint((at) => (window.__benchFirstPaint = at));
        }
        if (window.__benchSettled === null || settledSeen || !document.querySelector(window.__benchSettled)) return;
        settledSeen = true;
        paint((at) => (window.__benchSettledPaint = at));
      });
      // A page that draws in steps says so by aria-busy: its end is an attribute's change.
      document.addEventListener("DOMContentLoaded", () =>
        observer.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["aria-busy"] }),
      );
    },
    [url, userId, AFTER_PAINT] as const,
  );
}

/**
 * From the page's data to its first painted frame, `ready` (a selector) saying when the page shows it;
 * with `settled`, `settledPaint` then answers the time to the frame after that one first matched too.
 */
export async function firstPaint(page: Page, origin: string, path: string, ready: string, settled: string | null = null): Promise<number> {
  await page.goto(`${origin}${path}`);
  await page.evaluate(
    ([selector, done]) => {
      window.__benchReady = selector;
      window.__benchDataAt = null;
      window.__benchFirstPaint = null;
      window.__benchSettled = done;
      window.__benchSettledPaint = null;
    },
    [ready, settled] as const,
  );
  // The selector may have matched before it was set: a match now counts from now.
  await page.waitForFunction(() => window.__benchFirstPaint !== null || (window.__benchReady !== null && document.querySelector(window.__benchReady) !== null), undefined, { timeout: 120_000 });
  await page.waitForFunction(() => window.__benchFirstPaint !== null, undefined, { timeout: 5_000 }).catch(() => undefined);
  return page.evaluate(() => (window.__benchFirstPaint ?? performance.now()) - (window.__benchDataAt ?? performance.now()));
}

/** From the page's data to the frame after `firstPaint`'s `settled` selector first matched. */
export async function settledPaint(page: Page): Promise<number> {
  await page.waitForFunction(() => window.__benchSettledPaint !== null, undefined, { timeout: 120_000 });
  return page.evaluate(() => window.__benchSettledPaint! - window.__benchDataAt!);
}

/** One keystroke in the field of that placeholder, to the painted frame after it: `text` typed into it when empty, else cleared. */
export async function keystroke(page: Page, placeholder: string, text: string): Promise<number> {
  return page.evaluate(
    ([afterPaint, selector, typed]) =>
      new Promise<number>((resolve) => {
        const field = document.querySelector<HTMLInputElement>(selector)!;
        field.focus();
        const start = performance.now();
        const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
        set.call(field, field.value === "" ? typed : "");
        field.dispatchEvent(new Event("input", { bubbles: true }));
        (eval(afterPaint) as (done: (at: number) => void) => void)((at) => resolve(at - start));
      }),
    [AFTER_PAINT, `input[placeholder='${placeholder}']`, text] as const,
  );
}

/** The median of some samples. */
export const median = (samples: readonly number[]): number => [...samples].sort((a, b) => a - b)[Math.floor(samples.length / 2)]!;

/** A completed meeting of the owner's with `lines` stored lines in three speakers, a seventh of them about the budget; answers its id. */
export function seedLongMeeting(backend: FakeBackend, ownerId: string, lines: number): string {
  const meetingId = backend.insertRows("meetings", [{ owner_id: ownerId, title: "Long all-hands", status: "completed" }])[0]!.id as string;
  const speakers = [
    { speaker_label: "You", source: "mic" },
    { speaker_label: "Other", source: "system" },
    { speaker_label: null, source: "mixed" },
  ];
  backend.insertRows(
    "transcripts",
    Array.from({ length: lines }, (_, i) => ({
      meeting_id: meetingId,
      chunk_index: i,
      start_ms: i * 3000,
      text: `Line ${i}: ${i % 7 === 0 ? "the budget for next quarter" : "we went through the roadmap and the hiring plan"} (item ${i % 40}).`,
      ...speakers[i % speakers.length]!,
    })),
  );
  return meetingId;
}
