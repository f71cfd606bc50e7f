import { execFileSync, spawn } from "node:child_process";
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
