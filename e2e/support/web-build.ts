// Builds the front end once per test run for the browser tests: the
// production build in the "e2e" mode, which reads the fake backend's address
// at run time. The directory is handed to the tests through `inject`.
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { TestProject } from "vitest/node";

export const WEB_DIR = join(import.meta.dirname, "..", "..", "web");

export function viteBuild(mode: string, outDir: string): void {
  const result = spawnSync("npx", ["vite", "build", "--mode", mode, "--outDir", outDir, "--emptyOutDir", "--logLevel", "warn"], {
    cwd: WEB_DIR,
    encoding: "utf8",
    // Vitest runs with NODE_ENV=test, which would make Vite build a development bundle.
    env: { ...process.env, NODE_ENV: "production" },
  });
  if (result.status !== 0) throw new Error(`vite build (${mode}) failed:\n${result.stdout}\n${result.stderr}`);
}

declare module "vitest" {
  export interface ProvidedContext {
    e2eWebDist: string;
  }
}

export default function setup(project: TestProject): () => void {
  const dist = mkdtempSync(join(tmpdir(), "pendro-web-e2e-"));
  viteBuild("e2e", dist);
  project.provide("e2eWebDist", dist);
  return () => rmSync(dist, { recursive: true, force: true });
}
