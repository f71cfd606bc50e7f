import { defineConfig } from "vitest/config";

export default defineConfig({
  root: import.meta.dirname,
  test: {
    environment: "node",
    include: ["**/*.test.ts"],
    exclude: ["node_modules/**"],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // Builds the front end once for the browser tests.
    globalSetup: ["support/web-build.ts"],
    // One app under one X server at a time: window geometry and screenshots
    // must not race other windows.
    fileParallelism: false,
  },
});
