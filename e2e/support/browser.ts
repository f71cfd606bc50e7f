// Playwright over Debian's Chromium: each test file connects to its worker's
// Chromium (started once per run, see browser-setup.ts), loads the shared
// preview server's build, and gets a fresh fake backend of its own.
import { afterAll, afterEach, beforeEach, expect, inject } from "vitest";
import { chromium, type BrowserContext, type Page } from "playwright-core";
import { mkdirSync } from "node:fs";
import { basename, join } from "node:path";
import { startFakeBackend, type RunningBackend } from "../../tools/fake-backend";
import { scaled } from "./time";

/** Screenshots that tests keep, and those of failed tests under failures/. */
export const ARTIFACTS = join(import.meta.dirname, "..", "artifacts");

export interface BrowserBed {
  backend: RunningBackend;
  /** The preview server's origin, e.g. http://127.0.0.1:4173 */
  origin: string;
  /** A fresh context (empty storage) that knows where the fake backend is; optionally in another time zone. */
  newContext(options?: { timezoneId?: string }): Promise<BrowserContext>;
  /** A page outside the shell: no bridge object at all. */
  openBrowserPage(context: BrowserContext, path?: string): Promise<Page>;
  /** A page outside the shell, signed in and showing the frame on the dashboard. */
  openSignedIn(context: BrowserContext, email: string, password: string): Promise<Page>;
}

export async function startBrowserBed(): Promise<BrowserBed> {
  const endpoints = inject("chromiumEndpoints");
  const worker = Number(process.env.VITEST_POOL_ID ?? "1");
  const [backend, browser] = await Promise.all([startFakeBackend(), chromium.connect(endpoints[(worker - 1) % endpoints.length]!)]);
  const origin = inject("previewOrigin");
  const contexts: BrowserContext[] = [];
  let firstOfTest = 0;

  beforeEach(() => {
    firstOfTest = contexts.length;
  });
  afterEach(async ({ task }) => {
    if (task.result?.state !== "fail") return;
    // The failed test's own pages; those of a context shared from before when it opened none.
    const own = contexts.slice(firstOfTest);
    await keepFailureScreenshots(task.file.name, task.name, own.length ? own : contexts);
  });
  afterAll(async () => {
    // Closing a connected browser closes this file's contexts and leaves the worker's Chromium running.
    await browser.close();
    await backend.close();
  });

  const openBrowserPage = async (context: BrowserContext, path = "/") => {
    const page = await context.newPage();
    await page.goto(origin + path);
    return page;
  };

  return {
    backend,
    origin,
    async newContext(options = {}) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, ...options });
      context.setDefaultTimeout(scaled(30_000));
      contexts.push(context);
      await context.addInitScript((url) => {
        (window as unknown as { __PENDRO_E2E__: unknown }).__PENDRO_E2E__ = { backendUrl: url };
      }, backend.url);
      return context;
    },
    openBrowserPage,
    async openSignedIn(context, email, password) {
      const page = await openBrowserPage(context, "/sign-in");
      await signIn(page, email, password);
      await waitForFrame(page);
      return page;
    },
  };
}

/** Every page still open when a test failed, as failures/<file> › <test>[-n].png. */
async function keepFailureScreenshots(file: string, test: string, contexts: BrowserContext[]): Promise<void> {
  const dir = join(ARTIFACTS, "failures");
  mkdirSync(dir, { recursive: true });
  const stem = `${basename(file, ".test.ts")} › ${test}`.replace(/[^\w .,›-]+/g, "_").slice(0, 150);
  const pages = contexts.flatMap((c) => c.pages()).filter((p) => !p.isClosed());
  const kept: string[] = [];
  for (const [i, page] of pages.entries()) {
    const path = join(dir, pages.length > 1 ? `${stem}-${i + 1}.png` : `${stem}.png`);
    if (
      await page.screenshot({ path, timeout: 5_000 }).then(
        () => true,
        () => false,
      )
    )
      kept.push(path);
  }
  if (kept.length) console.log(`screenshot of the failed test: ${kept.join(", ")}`);
}

/** Waits for the e2e build's test hooks in the page. */
export async function testHooks(page: Page): Promise<void> {
  await page.waitForFunction(() => window.__PENDRO_TEST__ !== undefined);
}

/** Signs in through the page's own auth store, as the sign-in form would, and checks that it worked. */
export async function signIn(page: Page, email: string, password: string): Promise<void> {
  await testHooks(page);
  const result = await page.evaluate(([e, p]) => window.__PENDRO_TEST__!.auth.getState().signIn({ email: e!, password: p! }), [email, password]);
  expect(result).toEqual({ ok: true });
}

/** Waits for the signed-in frame on the dashboard. */
/** Moves the open page to `path` as an in-app link would: no reload, the router follows. */
export async function go(page: Page, path: string): Promise<void> {
  await page.evaluate((p) => {
    history.pushState(null, "", p);
    dispatchEvent(new PopStateEvent("popstate"));
  }, path);
}

export async function waitForFrame(page: Page): Promise<void> {
  // The dashboard is a chunk of its own: its first load of the meetings (which reaps stale recordings) is over
  // before a test makes a meeting, as a user's press would come after it.
  await page.waitForFunction(
    () =>
      location.pathname === "/" &&
      document.querySelector("[data-testid=page-title]") !== null &&
      document.querySelector("[data-page=Dashboard]") !== null &&
      window.__PENDRO_TEST__?.stores.meetings.getState().isLoading === false,
  );
}

/** A list row's highlight flash as it started: its row id, animation, and whether its ring is inset. */
export interface Flash {
  id: string;
  animation: string;
  inset: boolean;
}

/** Notes each row's flash the moment it starts, from the page's first load: it lasts 1.5 s, which a poll or a slow load can miss. */
export async function noteFlashes(context: BrowserContext): Promise<void> {
  await context.addInitScript(() => {
    const w = window as unknown as { flashes: Flash[] };
    w.flashes = [];
    new MutationObserver(() => {
      for (const el of document.querySelectorAll(".pendro-highlight-active")) {
        const id = el.getAttribute("data-highlight-id");
        if (!id || w.flashes.some((f) => f.id === id)) continue;
        const style = getComputedStyle(el);
        w.flashes.push({ id, animation: style.animationName, inset: style.boxShadow.includes("inset") });
      }
    }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ["class"] });
  });
}

/** The flash noted for row `id`, or null. */
export const flashOf = (page: Page, id: string): Promise<Flash | null> =>
  page.evaluate((id) => (window as unknown as { flashes?: Flash[] }).flashes?.find((f) => f.id === id) ?? null, id);
