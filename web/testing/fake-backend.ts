// A fresh fake backend for one test file, with the front end's build settings
// pointed at it. Modules that read the settings must be imported after this.
import { afterAll, vi } from "vitest";
import { startFakeBackend, type RunningBackend } from "../../tools/fake-backend";
import { scaled } from "./time-scale";

export async function installFakeBackend(options: Parameters<typeof startFakeBackend>[0] = {}): Promise<RunningBackend> {
  const running = await startFakeBackend(options);
  vi.stubEnv("VITE_BACKEND_URL", running.url);
  afterAll(() => running.close());
  return running;
}

/**
 * Waits until `check` holds, polling the event loop; fails with `what` after
 * a while (10 s by default, scaled to the machine). Counts polls rather than
 * reading the clock, which a test's fake timers may hold still.
 */
export async function eventually(check: () => boolean, what: string, attempts = 1000): Promise<void> {
  const polls = scaled(attempts);
  for (let i = 0; i < polls; i++) {
    if (check()) return;
    await new Promise((r) => setTimeout(r, 10));
  }
  throw new Error(`never happened: ${what}`);
}
