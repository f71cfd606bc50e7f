import { readFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { currentWindowLabel, emit, invoke, isDesktopRuntime, listen } from "./ipc";

// The real injected bridge, over a stand-in for the web view's message handler.
const bridgeSource = readFileSync(join(import.meta.dirname, "../../../src/platform/bridge.js"), "utf8");

type Message = { kind: string; cmd?: string; args?: unknown; bytes?: number[]; event?: string; payload?: unknown };

const sent: Message[] = [];

// The bridge can be installed once per page, as in the shell.
function installShell(answer: (m: Message) => unknown) {
  const w = window as unknown as Record<string, unknown>;
  w.webkit = { messageHandlers: { pendro: { postMessage: (m: Message) => (sent.push(m), Promise.resolve(answer(m))) } } };
  Object.defineProperty(window, "__PENDRO_WINDOW__", { value: { label: "pill" } });
  new Function(bridgeSource)();
}

const dispatch = (event: string, payload: unknown) => (window.__PENDRO_IPC__ as unknown as { dispatch(e: string, p: unknown): void }).dispatch(event, payload);

describe("outside the shell", () => {
  test("reports no desktop runtime and refuses calls", async () => {
    expect(isDesktopRuntime()).toBe(false);
    expect(currentWindowLabel()).toBeNull();
    expect(() => invoke("ping")).toThrow("not available outside the desktop app");
  });
});

describe("inside the shell", () => {
  beforeAll(() => {
    installShell((m) => (m.kind === "invoke" && m.cmd === "ping" ? { ok: "pong: x" } : m.kind === "emit" ? { ok: null } : { err: "Command nope not found" }));
  });
  beforeEach(() => {
    sent.length = 0;
  });

  test("the bridge cannot be replaced by the page", () => {
    const original = window.__PENDRO_IPC__;
    new Function(bridgeSource)();
    expect(window.__PENDRO_IPC__).toBe(original);
    expect(() => {
      (window as unknown as Record<string, unknown>).__PENDRO_IPC__ = {};
    }).toThrow();
  });

  test("invoke resolves with the answer and rejects with the error text", async () => {
    expect(isDesktopRuntime()).toBe(true);
    expect(currentWindowLabel()).toBe("pill");
    await expect(invoke<string>("ping", { message: "x" })).resolves.toBe("pong: x");
    await expect(invoke("nope")).rejects.toBe("Command nope not found");
    expect(sent[0]).toEqual({ kind: "invoke", cmd: "ping", args: { message: "x" } });
    expect(sent[1]).toEqual({ kind: "invoke", cmd: "nope", args: {} });
  });

  test("a bytes payload travels as bytes, not as an argument object", async () => {
    await invoke("nope", new Uint8Array([7, 8, 9]).subarray(1)).catch(() => undefined);
    expect(sent[0]).toEqual({ kind: "invoke", cmd: "nope", bytes: [8, 9] });
  });

  test("events reach every listener until it unlistens, even when one throws", async () => {
    vi.useFakeTimers();
    const seen: unknown[] = [];
    const stop = await listen<number>("audio_level", (e) => seen.push(["a", e.payload]));
    await listen<number>("audio_level", () => {
      throw new Error("listener bug");
    });
    await listen<number>("audio_level", (e) => seen.push(["c", e.event, e.payload]));
    dispatch("audio_level", 0.5);
    stop();
    dispatch("audio_level", 0.25);
    expect(seen).toEqual([
      ["a", 0.5],
      ["c", "audio_level", 0.5],
      ["c", "audio_level", 0.25],
    ]);
    expect(() => vi.runAllTimers()).toThrow("listener bug");
    vi.useRealTimers();
  });

  test("emit sends the payload, null when there is none", async () => {
    await emit("copilot_state", { meetingId: "m" });
    await emit("cohost_ownership");
    expect(sent).toEqual([
      { kind: "emit", event: "copilot_state", payload: { meetingId: "m" } },
      { kind: "emit", event: "cohost_ownership", payload: null },
    ]);
  });
});
