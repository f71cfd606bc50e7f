// Playwright over Debian's Chromium, against `vite preview` of the e2e build
// and a fresh fake backend per test file.
import { afterAll, expect } from "vitest";
import { inject } from "vitest";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { preview, type PreviewServer } from "vite";
import { join } from "node:path";
import { startFakeBackend, type RunningBackend } from "../../tools/fake-backend";
import { WEB_DIR } from "./web-build";

export const CHROMIUM_FLAGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
];

export interface BrowserBed {
  browser: Browser;
  backend: RunningBackend;
  /** The preview server's origin, e.g. http://127.0.0.1:4173 */
  origin: string;
  /** A fresh context (empty storage) that knows where the fake backend is. */
  newContext(): Promise<BrowserContext>;
  /** A page outside the shell: no bridge object at all. */
  openBrowserPage(context: BrowserContext, path?: string): Promise<Page>;
  /** A page outside the shell, signed in and showing the frame on the dashboard. */
  openSignedIn(context: BrowserContext, email: string, password: string): Promise<Page>;
}

export async function startBrowserBed(): Promise<BrowserBed> {
  const backend = await startFakeBackend();
  const server: PreviewServer = await preview({
    root: WEB_DIR,
    configFile: join(WEB_DIR, "vite.config.ts"),
    logLevel: "warn",
    build: { outDir: inject("e2eWebDist") },
    preview: { host: "127.0.0.1", port: 0, strictPort: false },
  });
  const address = server.httpServer.address();
  const origin = typeof address === "object" && address ? `http://127.0.0.1:${address.port}` : "";
  const browser = await chromium.launch({ executablePath: process.env.PENDRO_CHROMIUM ?? "/usr/bin/chromium", headless: true, args: CHROMIUM_FLAGS });
  const contexts: BrowserContext[] = [];

  afterAll(async () => {
    await Promise.all(contexts.map((c) => c.close().catch(() => undefined)));
    await browser.close();
    await new Promise<void>((resolve) => server.httpServer.close(() => resolve()));
    await backend.close();
  });

  const openBrowserPage = async (context: BrowserContext, path = "/") => {
    const page = await context.newPage();
    await page.goto(origin + path);
    return page;
  };

  return {
    browser,
    backend,
    origin,
    async newContext() {
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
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
export async function waitForFrame(page: Page): Promise<void> {
  await page.waitForFunction(() => location.pathname === "/" && document.querySelector("[data-testid=page-title]") !== null);
}
