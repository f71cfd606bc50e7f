// Production builds of the front end for the browser tests.
import { spawnSync } from "node:child_process";
import { join } from "node:path";

export const WEB_DIR = join(import.meta.dirname, "..", "..", "web");

export function viteBuild(mode: string, outDir: string, extra: readonly string[] = []): void {
  const result = spawnSync("npx", ["vite", "build", "--mode", mode, "--outDir", outDir, "--emptyOutDir", "--logLevel", "warn", ...extra], {
    cwd: WEB_DIR,
    encoding: "utf8",
    // Vitest runs with NODE_ENV=test, which would make Vite build a development bundle.
    env: { ...process.env, NODE_ENV: "production" },
  });
  if (result.status !== 0) throw new Error(`vite build (${mode}) failed:\n${result.stdout}\n${result.stderr}`);
}
