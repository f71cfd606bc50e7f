import { availableParallelism } from "node:os";
import { defineConfig } from "vitest/config";
import { scaled } from "./support/time.ts";

// Browser flows run in parallel, one Chromium per worker. A worker keeps
// about two cores busy (the test's process and Chromium's), so half as many
// workers as cores, at least two. PENDRO_E2E_WORKERS sets how many (1 gives
// the serial run to compare against).
const browserWorkers = Number(process.env.PENDRO_E2E_WORKERS) || Math.max(2, Math.ceil(availableParallelism() / 2));

export default defineConfig({
  root: import.meta.dirname,
  test: {
    environment: "node",
    exclude: ["node_modules/**"],
    testTimeout: scaled(60_000),
    hookTimeout: scaled(60_000),
    // Polls wait on pages and processes that a loaded two-core machine slows
    // down: the default second is too short there.
    expect: { poll: { timeout: scaled(10_000) } },
    projects: [
      {
        extends: true,
        test: {
          name: "browser",
          include: ["browser/**/*.test.ts"],
          // The bundle, one preview server and the Chromium processes, once per run.
          globalSetup: ["support/browser-setup.ts"],
          maxWorkers: browserWorkers,
          sequence: { groupOrder: 0 },
        },
      },
      {
        extends: true,
        test: {
          name: "shell",
          include: ["*.test.ts"],
          // One app under one X server at a time: window geometry and
          // screenshots must not race other windows.
          maxWorkers: 1,
          sequence: { groupOrder: 1 },
        },
      },
    ],
  },
});
