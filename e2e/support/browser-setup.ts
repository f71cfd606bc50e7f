// Once per browser run: the e2e build of the front end, one preview server
// that serves it to every worker, and one Chromium per worker. Test files
// connect to their worker's Chromium and open fresh contexts in it.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type BrowserServer } from "playwright-core";
import { preview } from "vite";
import type { TestProject } from "vitest/node";
import { WEB_DIR, viteBuild } from "./web-build";

export const CHROMIUM_FLAGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
];

// Debian's headless shell: the same engine as the full browser's headless mode,
// for about half its processor time, which two cores are short of.
export const CHROMIUM_PATH = process.env.PENDRO_CHROMIUM ?? "/usr/lib/chromium/chromium-headless-shell";

declare module "vitest" {
  export interface ProvidedContext {
    previewOrigin: string;
    chromiumEndpoints: string[];
  }
}

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const dist = mkdtempSync(join(tmpdir(), "pendro-web-e2e-"));
  viteBuild("e2e", dist);
  const server = await preview({
    root: WEB_DIR,
    configFile: join(WEB_DIR, "vite.config.ts"),
    logLevel: "warn",
    build: { outDir: dist },
    preview: { host: "127.0.0.1", port: 0, strictPort: false },
  });
  const address = server.httpServer.address();
  if (typeof address !== "object" || !address) throw new Error("the preview server has no address");
  const workers = Math.max(1, Number(project.config.maxWorkers) || 1);
  const browsers: BrowserServer[] = await Promise.all(
    Array.from({ length: workers }, () => chromium.launchServer({ executablePath: CHROMIUM_PATH, headless: true, args: CHROMIUM_FLAGS })),
  );
  project.provide("previewOrigin", `http://127.0.0.1:${address.port}`);
  project.provide(
    "chromiumEndpoints",
    browsers.map((b) => b.wsEndpoint()),
  );
  return async () => {
    await Promise.all(browsers.map((b) => b.close()));
    await new Promise<void>((resolve) => server.httpServer.close(() => resolve()));
    rmSync(dist, { recursive: true, force: true });
  };
}
