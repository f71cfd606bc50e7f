// Inside the shell: client fields from the shell and native panics.
import { afterEach, describe, expect, test, vi } from "vitest";
import { eventually, installFakeBackend } from "../../testing/fake-backend";

const { backend } = await installFakeBackend();

type Listener = (event: { event: string; payload: unknown }) => void;
const listeners = new Map<string, Listener[]>();
const invoked: string[] = [];
const answers: Record<string, unknown> = { "plugin:event|listen": 1, "plugin:app|version": "0.3.36", "plugin:os|platform": "linux", "plugin:os|version": "12" };
window.__PENDRO_IPC__ = {
  invoke: (cmd: string) => {
    invoked.push(cmd);
    return cmd in answers ? Promise.resolve(answers[cmd]) : Promise.reject(`Command ${cmd} not found`);
  },
  emit: () => Promise.resolve(null),
  listen: (event: string, callback: Listener) => {
    listeners.set(event, [...(listeners.get(event) ?? []), callback]);
    return () => undefined;
  },
};
const panic = (payload: unknown) => listeners.get("native_panic")?.forEach((l) => l({ event: "native_panic", payload }));

const crash = await import("./reporting");
crash.installCrashReporting();

type Body = Record<string, unknown> & { message: string };
const sent = (message: string) => backend.crashReports.map((r) => r.body as Body).filter((b) => b.message === message);

let clock = Date.now();
afterEach(() => vi.useRealTimers());

describe("inside the shell", () => {
  test("install listens for native panics and looks the client up once", async () => {
    await eventually(() => listeners.has("native_panic"), "the panic listener");
    const lookups = () => invoked.filter((c) => c !== "plugin:event|listen");
    await eventually(() => lookups().length === 3, "the client lookup");
    crash.reportError("renderer.manual", "first");
    crash.reportError("renderer.manual", "second");
    await eventually(() => sent("second").length === 1 && sent("first").length === 1, "both reports");
    expect(sent("first")[0]).toMatchObject({ app_version: "0.3.36", os_platform: "linux", os_version: "12", user_agent: navigator.userAgent });
    expect(lookups().sort()).toEqual(["plugin:app|version", "plugin:os|platform", "plugin:os|version"]);
  });

  test.each([
    [{ message: "index out of bounds", location: "src/audio/pump.cpp:88:5" }, "index out of bounds", "src/audio/pump.cpp:88:5"],
    [{}, "Native panic", null],
    [null, "Native panic", null],
  ])("a native panic %j", async (payload, message, location) => {
    // A minute apart, so equal messages aren't taken for repeats.
    vi.useFakeTimers({ toFake: ["Date"] });
    clock += 61_000;
    vi.setSystemTime(clock);
    backend.crashReports.length = 0;
    panic(payload);
    await eventually(() => sent(message).length === 1, message);
    expect(sent(message)[0]).toMatchObject({ source: "native.panic", level: "error", metadata: { location } });
    expect(sent(message)[0]).not.toHaveProperty("stack");
  });
});
