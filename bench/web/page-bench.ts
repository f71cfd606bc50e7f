// What the page benchmarks in Chromium share: the browser stage's own set-up
// (the e2e bundle, a preview server, headless Chromium) with a fresh fake
// backend, the paint probe, and the report line.
import { createRequire } from "node:module";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { startFakeBackend, type RunningBackend } from "../../tools/fake-backend";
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
