import { spawn, spawnSync } from "node:child_process";
import { dirname, join } from "node:path";
import { describe, expect, test } from "vitest";
import { logFile, runInShell, shellBinary } from "./support/shell";
import { closeWindow, geometry, mainWindow, netState, sleep, visibleWindows, waitFor, x } from "./support/x11";

describe("window life", () => {
  test("closing the main window hides it and tells the page once", async () => {
    const run = await runInShell<{ hides: number; checks: { first: boolean; second: boolean } }>(
      `let hides = 0;
       window.__PENDRO_IPC__.listen("first_hide_to_tray", () => hides++);
       const first = await step("close");
       await window.__PENDRO_IPC__.invoke("focus_main_and_open_meeting", { meetingId: "m" });
       const second = await step("close");
       await new Promise((r) => setTimeout(r, 300));
       return { hides, checks: { first, second } };`,
      {
        steps: async () => {
          closeWindow(await waitFor(() => visibleWindows("Pendro")[0], "the main window"));
          return waitFor(() => visibleWindows("Pendro").length === 0, "the window to hide");
        },
      },
    );
    expect(run.result.checks).toEqual({ first: true, second: true });
    expect(run.result.hides).toBe(1);
  });

  test("the meeting banner opens top right, above and out of the taskbar, and closes on an action", async () => {
    const title = "Pendro — meeting starting";
    const run = await runInShell<{ actions: unknown[]; shown: { x: number; y: number; width: number; height: number; state: string }; gone: boolean }>(
      `const ipc = window.__PENDRO_IPC__;
       const actions = [];
       ipc.listen("meeting_action", (e) => actions.push(e.payload));
       await ipc.invoke("show_meeting_banner", { meetingId: "m1", title: "Stand up", minutesUntil: 5 });
       const shown = await step("banner-shown");
       await ipc.invoke("request_meeting_action", { action: "join", title: "Stand up" });
       const gone = await step("banner-gone");
       return { actions, shown, gone };`,
      {
        steps: async (name) => {
          if (name === "banner-shown") {
            const id = await waitFor(() => visibleWindows(title)[0], "the banner");
            await sleep(300);
            return { ...geometry(id), state: netState(id) };
          }
          return waitFor(() => visibleWindows(title).length === 0, "the banner to close");
        },
      },
    );
    const { shown } = run.result;
    expect({ x: shown.x, y: shown.y, width: shown.width, height: shown.height }).toEqual({ x: 1544, y: 16, width: 360, height: 128 });
    expect(shown.state).toContain("_NET_WM_STATE_ABOVE");
    expect(shown.state).toContain("_NET_WM_STATE_SKIP_TASKBAR");
    expect(run.result.actions).toEqual([{ action: "join", title: "Stand up", meetingUrl: null }]);
    expect(run.result.gone).toBe(true);
  });

  test("the pill shows while recording with the main window away, and goes when it is back", async () => {
    const run = await runInShell<{ away: { x: number; y: number; width: number; height: number }; back: boolean }>(
      `const ipc = window.__PENDRO_IPC__;
       await ipc.invoke("start_recording", { meetingId: "m", deepgramToken: "t" });
       const away = await step("minimize-main");
       const back = await step("focus-main");
       await ipc.invoke("stop_recording");
       return { away, back };`,
      {
        env: { PENDRO_FAKE_RECORDING: "1" },
        steps: async (name) => {
          const main = mainWindow();
          if (name === "minimize-main") {
            x("xdotool", "windowminimize", main);
            const pill = await waitFor(() => visibleWindows("Pendro Recording")[0], "the pill");
            await sleep(300);
            return geometry(pill);
          }
          x("wmctrl", "-i", "-a", main);
          return waitFor(() => visibleWindows("Pendro Recording").length === 0, "the pill to go");
        },
      },
    );
    expect(run.result.away).toEqual({ x: 1846, y: 24, width: 50, height: 56 });
    expect(run.result.back).toBe(true);
  });

  test("a second launch hands over its link and ends", async () => {
    const run = await runInShell<{ links: unknown[]; second: { code: number | null; shown: boolean } }>(
      `const links = [];
       window.__PENDRO_IPC__.listen("deep-link://new-url", (e) => links.push(e.payload));
       const second = await step("relaunch");
       await new Promise((r) => setTimeout(r, 300));
       return { links, second };`,
      {
        steps: async (_name, _data, { env }) => {
          closeWindow(await waitFor(() => visibleWindows("Pendro")[0], "the main window"));
          await waitFor(() => visibleWindows("Pendro").length === 0, "the window to hide");
          const second = spawnSync(shellBinary(), ["pendro://auth/callback"], { env: { ...env, PENDRO_E2E_SCRIPT: "" }, timeout: 10_000 });
          const shown = await waitFor(() => visibleWindows("Pendro").length === 1, "the main window to come forward");
          return { code: second.status, shown };
        },
      },
    );
    expect(run.result.second).toEqual({ code: 0, shown: true });
    expect(run.result.links).toEqual([["pendro://auth/callback"]]);
  });
});

describe("the tray", () => {
  test("activating the icon brings the window back and Quit Pendro exits after the cleanup", async () => {
    const watcher = spawn(join(dirname(shellBinary()), "tests", "sni-watcher"), [], { stdio: ["ignore", "pipe", "inherit"] });
    let watcherOut = "";
    watcher.stdout.on("data", (c: Buffer) => (watcherOut += c.toString()));
    try {
      await waitFor(() => watcherOut.includes("WATCHING"), "the tray host");
      const gdbus = (dest: string, path: string, method: string, ...args: string[]) =>
        x("gdbus", "call", "--session", "--dest", dest, "--object-path", path, "--method", method, "--", ...args);
      let layout = "";
      const run = await runInShell<undefined>(`await step("tray"); window.hold = new Promise(() => {}); await window.hold;`, {
        expectResult: false,
        steps: async () => {
          const name = await waitFor(() => /REGISTERED (\S+)/.exec(watcherOut)?.[1], "the icon to register");
          layout = gdbus(name, "/MenuBar", "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]");
          closeWindow(await waitFor(() => visibleWindows("Pendro")[0], "the main window"));
          await waitFor(() => visibleWindows("Pendro").length === 0, "the window to hide");
          gdbus(name, "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", "0", "0");
          await waitFor(() => visibleWindows("Pendro").length === 1, "the window to come back");
          // Quit after this step has answered.
          setTimeout(() => gdbus(name, "/MenuBar", "com.canonical.dbusmenu.Event", "3", "clicked", '<"">', "0"), 100);
          return null;
        },
      });
      expect(layout).toContain("'label': <'Open Pendro'>");
      expect(layout).toContain("'type': <'separator'>");
      expect(layout).toContain("'label': <'Quit Pendro'>");
      expect(run.code, run.stdout + run.stderr).toBe(0);
      const log = logFile(run.home);
      expect(log).toContain("exit_requested · cleanup thread started");
      expect(log).toContain("exit_requested · cleanup done, exiting");
    } finally {
      watcher.kill();
    }
  });
});
