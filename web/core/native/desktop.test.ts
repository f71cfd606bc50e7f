import { afterEach, describe, expect, test } from "vitest";
import { loadBinding } from "./bridge";
import * as desktop from "./desktop";
import { checkForUpdates, installUpdate } from "../update/updates";

describe("outside the shell", () => {
  test.each<[string, () => Promise<unknown>, unknown]>([
    ["probe_mic answers authorized", desktop.probeMic, "authorized"],
    ["no running session", desktop.currentSessionMeetingId, null],
    ["the level is 0", desktop.getAudioLevel, 0],
    ["the version is dev", desktop.appVersion, "dev"],
    ["update check is unsupported", () => checkForUpdates({ source: "manual" }), { kind: "unsupported" }],
    ["update install is unsupported", installUpdate, { kind: "unsupported" }],
    ["no deep links at start", desktop.deepLinksAtStart, []],
    ["emitting does nothing", () => desktop.emitNative("copilot_state", {}), undefined],
    ["window drag does nothing", desktop.startWindowDrag, undefined],
    ["window size does nothing", () => desktop.setWindowSize(360, 140), undefined],
  ])("%s", async (_, call, expected) => {
    await expect(call()).resolves.toEqual(expected);
  });

  test.each<[string, () => Promise<unknown>, RegExp]>([
    ["starting a recording", () => desktop.startRecording({ meetingId: "m" }), /^Audio capture requires the desktop app\. ./],
    ["stopping a recording", desktop.stopRecording, /^Audio capture requires the desktop app\.$/],
    [
      "connecting an account",
      () => desktop.startOAuthFlow("hubspot"),
      /^Connecting accounts requires the desktop app — not available in the browser preview\.$/,
    ],
    ["the control server", desktop.getControlServerInfo, /only available in the desktop runtime/],
  ])("%s fails", async (_, call, message) => {
    await expect(call()).rejects.toThrow(message);
  });

  test("subscriptions answer an unsubscribe function that does nothing", async () => {
    const unsubscribe = await desktop.listenNative("session_state", () => undefined);
    expect(unsubscribe()).toBeUndefined();
    expect(await desktop.onDeepLink(() => undefined)).toBeTypeOf("function");
  });
});

describe("inside the shell", () => {
  const calls: { cmd: string; args: unknown }[] = [];
  const listeners = new Map<string, ((e: { event: string; payload: unknown }) => void)[]>();
  let answer: (cmd: string) => Promise<unknown> = () => Promise.resolve(null);

  function enterShell() {
    window.__PENDRO_IPC__ = {
      invoke: (cmd, args) => {
        calls.push({ cmd, args });
        // As in the shell: an emitted event reaches every listener.
        if (cmd === "plugin:event|emit") {
          const { event, payload } = args as { event: string; payload: unknown };
          listeners.get(event)?.forEach((l) => l({ event, payload }));
        }
        return answer(cmd);
      },
      emit: (event, payload) => (listeners.get(event)?.forEach((l) => l({ event, payload })), Promise.resolve(null)),
      listen: (event, callback) => {
        listeners.set(event, [...(listeners.get(event) ?? []), callback]);
        return () =>
          listeners.set(
            event,
            (listeners.get(event) ?? []).filter((l) => l !== callback),
          );
      },
    };
  }
  afterEach(() => {
    delete window.__PENDRO_IPC__;
    calls.length = 0;
    answer = () => Promise.resolve(null);
  });

  test("the runtime check is made on every call, never cached", async () => {
    await expect(desktop.getAudioLevel()).resolves.toBe(0);
    enterShell();
    answer = () => Promise.resolve(0.42);
    await expect(desktop.getAudioLevel()).resolves.toBe(0.42);
    expect(calls).toEqual([{ cmd: "get_audio_level", args: {} }]);
  });

  test("commands pass camelCase arguments and reject with the shell's text", async () => {
    enterShell();
    answer = (cmd) => (cmd === "start_recording" ? Promise.reject("recording is already in progress") : Promise.resolve(null));
    await expect(desktop.startRecording({ meetingId: "m1", deepgramToken: "t", keywords: null, aecEnabled: false })).rejects.toBe(
      "recording is already in progress",
    );
    expect(calls[0]).toEqual({ cmd: "start_recording", args: { meetingId: "m1", deepgramToken: "t", keywords: null, aecEnabled: false } });
  });

  test("a failed microphone probe answers unknown", async () => {
    enterShell();
    answer = () => Promise.reject("mic probe failed: worker gone");
    await expect(desktop.probeMic()).resolves.toBe("unknown");
  });

  test("events arrive with their payload and the unsubscribe ends them", async () => {
    enterShell();
    const seen: unknown[] = [];
    const unsubscribe = await desktop.listenNative<number>("audio_level", (e) => seen.push(e.payload));
    await desktop.emitNative("audio_level", 0.5);
    unsubscribe();
    await desktop.emitNative("audio_level", 0.7);
    expect(seen).toEqual([0.5]);
  });

  test("bindings load once per window; concurrent first calls share the load", () => {
    enterShell();
    const first = loadBinding("notification");
    expect(loadBinding("notification")).toBe(first);
    expect(loadBinding("core")).toBe(loadBinding("core"));
  });

  test("facilities are shell commands", async () => {
    enterShell();
    answer = (cmd) =>
      Promise.resolve(
        (
          { "plugin:app|version": "0.3.36", "plugin:updater|check": { version: "0.3.37", currentVersion: "0.3.36", notes: "Fixes", date: null } } as Record<
            string,
            unknown
          >
        )[cmd] ?? null,
      );
    expect(await desktop.appVersion()).toBe("0.3.36");
    expect(await checkForUpdates({ source: "background" })).toEqual({ kind: "available", version: "0.3.37" });
    await desktop.setWindowSize(360, 140);
    expect(calls.map((c) => c.cmd)).toEqual(["plugin:app|version", "plugin:updater|check", "plugin:window|set_size"]);
    expect(calls[2]?.args).toEqual({ width: 360, height: 140 });
  });
});
