// Looking at real windows under Xvfb with the X tools.
import { execFileSync, spawnSync } from "node:child_process";

export function x(command: string, ...args: string[]): string {
  return execFileSync(command, args, { encoding: "utf8" });
}

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Visible windows whose title is exactly `title`. */
export function visibleWindows(title: string): string[] {
  const found = spawnSync("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`], { encoding: "utf8" });
  return found.stdout.split("\n").filter(Boolean);
}

export async function waitFor<T>(probe: () => T | undefined | false, what: string, ms = 8000): Promise<T> {
  const until = Date.now() + ms;
  for (;;) {
    const value = probe();
    if (value) return value;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

export function geometry(id: string) {
  const text = x("xdotool", "getwindowgeometry", "--shell", id);
  const value = (key: string) => Number(new RegExp(`^${key}=(-?\\d+)$`, "m").exec(text)?.[1]);
  return { x: value("X"), y: value("Y"), width: value("WIDTH"), height: value("HEIGHT") };
}

export function netState(id: string): string {
  return x("xprop", "-id", id, "_NET_WM_STATE");
}

/** The main window's id, whether mapped or not. */
export function mainWindow(): string {
  const ids = spawnSync("xdotool", ["search", "--name", "^Pendro$"], { encoding: "utf8" }).stdout.split("\n").filter(Boolean);
  const visible = visibleWindows("Pendro");
  return visible[0] ?? ids[ids.length - 1]!;
}

/** Asks the window manager to close the window, as its close button does. */
export function closeWindow(id: string) {
  x("wmctrl", "-i", "-c", id);
}
