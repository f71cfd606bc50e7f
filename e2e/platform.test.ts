import { execFileSync, spawn } from "node:child_process";
import { chmodSync, lstatSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, test } from "vitest";
import { runInShell } from "./support/shell";

// Waits until the daemon has taken the notification service's bus name.
async function untilNotificationsOwned() {
  for (let i = 0; i < 100; i++) {
    const reply = execFileSync(
      "dbus-send",
      [
        "--session",
        "--print-reply",
        "--dest=org.freedesktop.DBus",
        "/org/freedesktop/DBus",
        "org.freedesktop.DBus.NameHasOwner",
        "string:org.freedesktop.Notifications",
      ],
      { encoding: "utf8" },
    );
    if (reply.includes("boolean true")) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("notification-daemon did not start");
}

describe("platform commands through the real shell", () => {
  test("the main window's grants, refusals and unbuilt commands", async () => {
    const run = await runInShell<Record<string, unknown>>(
      `const ipc = window.__PENDRO_IPC__;
       const settle = (p) => p.then((ok) => ({ ok }), (err) => ({ err }));
       const heard = [];
       ipc.listen("platform_e2e", (e) => heard.push(e.payload));
       const out = {
         version: await settle(ipc.invoke("plugin:app|version")),
         platform: await settle(ipc.invoke("plugin:os|platform")),
         visible: await settle(ipc.invoke("plugin:window|is_visible")),
         dragging: await settle(ipc.invoke("plugin:window|start_dragging")),
         resizing: await settle(ipc.invoke("plugin:window|set_size", { width: 100, height: 100 })),
         camel: await settle(ipc.invoke("plugin:window|isVisible")),
         menu: await settle(ipc.invoke("plugin:menu|new")),
         opener: await settle(ipc.invoke("plugin:shell|open", { path: "file:///etc/passwd" })),
         script: await settle(ipc.invoke("plugin:shell|open", { path: "javascript:alert(1)" })),
         unread: await settle(ipc.invoke("plugin:fs|read_file", { path: "/etc/passwd" })),
         webview: await settle(ipc.invoke("plugin:webview|create_webview_window", { label: "x" })),
         own: await settle(ipc.invoke("ping", { message: "still here" })),
         emitted: await settle(ipc.emit("platform_e2e", { n: 1 })),
       };
       for (let i = 0; i < 40 && heard.length === 0; i++) await new Promise((r) => setTimeout(r, 25));
       out.heard = heard;
       return out;`,
    );
    const r = run.result;
    expect(r.version).toEqual({ ok: "0.3.36" });
    expect(r.platform).toEqual({ ok: "linux" });
    expect(r.visible).toEqual({ ok: true });
    expect(r.dragging).toEqual({ err: "Command plugin:window|start_dragging not allowed by ACL" });
    expect(r.resizing).toEqual({ err: "Command plugin:window|set_size not allowed by ACL" });
    expect(r.camel).toEqual({ err: "Command plugin:window|isVisible not allowed by ACL" });
    expect(r.menu).toEqual({ err: "Command plugin:menu|new is not supported on this build" });
    expect(r.opener).toEqual({ err: "refused to open a file: address; only http, https and mailto links are opened" });
    expect(r.script).toEqual({ err: "refused to open a javascript: address; only http, https and mailto links are opened" });
    expect(r.unread).toEqual({ err: "forbidden path: /etc/passwd was not picked in a file dialog of this window" });
    expect(r.webview).toEqual({ err: "windows are created by the app itself; create_webview_window is refused" });
    expect(r.own).toEqual({ ok: "pong: still here" });
    expect(r.emitted).toEqual({ ok: null });
    expect(r.heard).toEqual([{ n: 1 }]);
  });

  test("the session's storage, the web cache and the log are the user's alone, also where an earlier run left them open", async () => {
    const data = (home: string) => join(home, "data", "app.pendro.desktop");
    const cache = (home: string) => join(home, "cache", "app.pendro.desktop");
    const run = await runInShell<boolean>(`localStorage.setItem("pendro.e2e", "stored"); return true;`, {
      prepareHome: (home) => {
        for (const dir of [join(data(home), "webdata", "localstorage"), join(cache(home), "webcache"), join(data(home), "logs")]) {
          mkdirSync(dir, { recursive: true });
        }
        for (const dir of [
          data(home),
          join(data(home), "webdata"),
          join(data(home), "webdata", "localstorage"),
          join(data(home), "logs"),
          cache(home),
          join(cache(home), "webcache"),
        ]) {
          chmodSync(dir, 0o755);
        }
        writeFileSync(join(data(home), "webdata", "localstorage", "earlier.localstorage"), "tokens");
        chmodSync(join(data(home), "webdata", "localstorage", "earlier.localstorage"), 0o644);
        writeFileSync(join(data(home), "logs", "Pendro.log"), "earlier\n");
        chmodSync(join(data(home), "logs", "Pendro.log"), 0o644);
      },
    });
    expect(run.result).toBe(true);
    const mode = (path: string) => (lstatSync(path).mode & 0o777).toString(8);
    const modes = Object.fromEntries(
      [
        data(run.home),
        join(data(run.home), "logs"),
        join(data(run.home), "logs", "Pendro.log"),
        join(data(run.home), "webdata"),
        join(data(run.home), "webdata", "localstorage"),
        join(data(run.home), "webdata", "localstorage", "earlier.localstorage"),
        cache(run.home),
        join(cache(run.home), "webcache"),
      ].map((path) => [path.slice(run.home.length + 1), mode(path)]),
    );
    expect(modes).toEqual({
      "data/app.pendro.desktop": "700",
      "data/app.pendro.desktop/logs": "700",
      "data/app.pendro.desktop/logs/Pendro.log": "600",
      "data/app.pendro.desktop/webdata": "700",
      "data/app.pendro.desktop/webdata/localstorage": "700",
      "data/app.pendro.desktop/webdata/localstorage/earlier.localstorage": "600",
      "cache/app.pendro.desktop": "700",
      "cache/app.pendro.desktop/webcache": "700",
    });
  });

  test("notifications: the library's error without a daemon, shown with one", async () => {
    const script = `const settle = (p) => p.then((ok) => ({ ok }), (err) => ({ err }));
       return await settle(window.__PENDRO_IPC__.invoke("plugin:notification|notify", { title: "Pendro", body: "e2e" }));`;
    const without = await runInShell<{ ok?: unknown; err?: string }>(script);
    expect(without.result.err).toMatch(/org\.freedesktop\.Notifications/);

    const daemon = spawn("/usr/lib/notification-daemon/notification-daemon", [], { stdio: "ignore" });
    try {
      await untilNotificationsOwned();
      const shown = await runInShell<{ ok?: unknown; err?: string }>(script);
      expect(shown.result).toEqual({ ok: null });
    } finally {
      daemon.kill();
    }
  });
});
