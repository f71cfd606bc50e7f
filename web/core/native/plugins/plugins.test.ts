import { readFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, beforeEach, describe, expect, test } from "vitest";
import { getCurrent, onOpenUrl } from "./deep-link";
import { emit, listen } from "./event";
import { readFile, writeFile } from "./fs";
import { sendNotification } from "./notification";
import { check, type DownloadEvent } from "./updater";
import { getCurrentWindow, LogicalSize, PhysicalSize } from "./window";

// The real injected bridge over a stand-in for the shell's message handler.
const bridgeSource = readFileSync(join(import.meta.dirname, "../../../../src/platform/bridge.js"), "utf8");

type Message = { kind: string; cmd?: string; args?: Record<string, unknown>; event?: string; payload?: unknown };
type Reply = { ok: unknown } | { err: string };

const sent: Message[] = [];
let answer: (m: Message) => Reply | Promise<Reply> = () => ({ ok: null });

const dispatch = (event: string, payload: unknown) => (window.__PENDRO_IPC__ as unknown as { dispatch(e: string, p: unknown): void }).dispatch(event, payload);

beforeAll(() => {
  const w = window as unknown as Record<string, unknown>;
  w.webkit = {
    messageHandlers: { pendro: { postMessage: (m: Message) => (sent.push(m), Promise.resolve(answer(m))) } },
  };
  Object.defineProperty(window, "__PENDRO_WINDOW__", { value: { label: "meeting-banner" } });
  new Function(bridgeSource)();
});

beforeEach(() => {
  sent.length = 0;
  answer = () => ({ ok: null });
});

const commands = () => sent.map((m) => [m.cmd, m.args]);

describe("platform bindings", () => {
  test("the updater reports download progress on its own event and stops listening after", async () => {
    answer = async (m) => {
      if (m.cmd === "plugin:updater|check") return { ok: { version: "0.3.37", currentVersion: "0.3.36", notes: "n", date: null } };
      if (m.cmd === "plugin:updater|download_and_install") {
        const channel = String(m.args?.onEvent);
        dispatch(channel, { event: "Started", data: { contentLength: 10 } });
        dispatch(channel, { event: "Progress", data: { chunkLength: 10 } });
        dispatch(channel, { event: "Finished" });
      }
      return { ok: null };
    };
    const update = await check();
    expect(update?.version).toBe("0.3.37");
    expect(update?.body).toBe("n");
    const seen: DownloadEvent[] = [];
    await update!.downloadAndInstall((e) => seen.push(e));
    dispatch(String(sent[1]?.args?.onEvent), { event: "Progress", data: { chunkLength: 99 } });
    expect(seen).toEqual([{ event: "Started", data: { contentLength: 10 } }, { event: "Progress", data: { chunkLength: 10 } }, { event: "Finished" }]);
    expect(String(sent[1]?.args?.onEvent)).toMatch(/^updater:\/\/progress\/[0-9-]+$/);
  });

  test("no update answers null; refusals reject with the shell's text", async () => {
    answer = (m) => (m.cmd === "plugin:updater|check" ? { ok: null } : { ok: null });
    await expect(check()).resolves.toBeNull();
    answer = (m) => ({ err: `Command ${m.cmd} not allowed by ACL` });
    await expect(check()).rejects.toBe("Command plugin:updater|check not allowed by ACL");
  });

  test("file contents travel as base64, every byte value intact", async () => {
    const bytes = Uint8Array.from({ length: 256 }, (_, i) => i);
    let stored = "";
    answer = (m) => {
      if (m.cmd === "plugin:fs|write_file") stored = String(m.args?.data);
      return m.cmd === "plugin:fs|read_file" ? { ok: stored } : { ok: null };
    };
    await writeFile("/home/u/a.pdf", bytes);
    expect(await readFile("/home/u/a.pdf")).toEqual(bytes);
    expect(commands()[0]).toEqual(["plugin:fs|write_file", { path: "/home/u/a.pdf", data: stored }]);
    expect(atob(stored).length).toBe(256);
  });

  test("subscribing asks the shell first; a refused subscription registers nothing", async () => {
    answer = (m) => (m.cmd === "plugin:event|listen" ? { ok: 7 } : { ok: null });
    const seen: unknown[] = [];
    const stop = await listen<number>("audio_level", (e) => seen.push(e.payload));
    dispatch("audio_level", 0.5);
    stop();
    dispatch("audio_level", 0.25);
    expect(seen).toEqual([0.5]);
    expect(commands()).toEqual([
      ["plugin:event|listen", { event: "audio_level" }],
      ["plugin:event|unlisten", { event: "audio_level", eventId: 7 }],
    ]);

    answer = (m) => ({ err: `Command ${m.cmd} not allowed by ACL` });
    await expect(listen("audio_level", (e) => seen.push(e.payload))).rejects.toMatch(/not allowed by ACL/);
    dispatch("audio_level", 1);
    expect(seen).toEqual([0.5]);
    await expect(emit("x", 1)).rejects.toBe("Command plugin:event|emit not allowed by ACL");
  });

  test("the window binding acts on its own window in logical units", async () => {
    answer = (m) => (m.cmd === "plugin:window|scale_factor" ? { ok: 2 } : { ok: null });
    const w = getCurrentWindow();
    expect(w.label).toBe("meeting-banner");
    await w.setSize(new LogicalSize(360, 140));
    await w.setSize(new PhysicalSize(720, 256));
    await w.startDragging();
    expect(commands()).toEqual([
      ["plugin:window|set_size", { width: 360, height: 140 }],
      ["plugin:window|scale_factor", {}],
      ["plugin:window|set_size", { width: 360, height: 128 }],
      ["plugin:window|start_dragging", {}],
    ]);
  });

  test("deep links at start and later, notifications by title", async () => {
    answer = (m) => (m.cmd === "plugin:deep-link|get_current" ? { ok: ["pendro://share/1"] } : { ok: null });
    await expect(getCurrent()).resolves.toEqual(["pendro://share/1"]);
    const links: string[][] = [];
    const stop = await onOpenUrl((urls) => links.push(urls));
    dispatch("deep-link://new-url", ["pendro://invite/t"]);
    dispatch("deep-link://new-url", "pendro://poll/p");
    stop();
    expect(links).toEqual([["pendro://invite/t"], ["pendro://poll/p"]]);
    await sendNotification("Pendro keeps running");
    expect(commands().at(-1)).toEqual(["plugin:notification|notify", { title: "Pendro keeps running", body: null }]);
  });
});
