import { availableParallelism } from "node:os";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

export default defineConfig({
  plugins: [react(), tailwindcss()],
  // Logos are served from the root ("/pendro_mark.png"); fonts come from npm and get hashed names.
  publicDir: "assets",
  server: { port: 5173, strictPort: true },
  build: {
    target: "es2022",
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 1500,
    rolldownOptions: {
      // The companion windows load an entry of their own (companion.html).
      input: { main: "index.html", companion: "companion.html" },
      output: {
        // The shell's bindings get recognisable names: a plain browser must never fetch one.
        chunkFileNames: (chunk) =>
          chunk.facadeModuleId?.includes("/core/native/plugins/") ? "assets/native-binding-[name]-[hash].js" : "assets/[name]-[hash].js",
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**", "dist/**"],
    setupFiles: ["./vitest.setup.ts"],
    // A worker per core: Vitest's default leaves one core to its main
    // process, which on two cores runs the files one at a time.
    maxWorkers: availableParallelism(),
    // The per-test limit is set in vitest.setup.ts, scaled to the machine.
    // Expected lines: a crash report still in flight when a test file's
    // backend closes fails on purpose, and tests that load the modules afresh
    // make a second backend client, which the library remarks on.
    onConsoleLog: (log) => !log.startsWith("crash report failed") && !log.includes("Multiple GoTrueClient instances detected"),
  },
});
