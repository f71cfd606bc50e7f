// What the shell benches read of a process tree from /proc.
import { readFileSync, readdirSync } from "node:fs";

/** `pid` and every process under it. */
export function descendants(pid: number): number[] {
  const children = new Map<number, number[]>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      children.set(ppid, [...(children.get(ppid) ?? []), Number(entry)]);
    } catch {}
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]!) ?? []));
  return all;
}

export const comm = (pid: number) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "";
  }
};

/** The shell's web process, if it has one yet. */
export const webProcessOf = (shellPid: number) => descendants(shellPid).find((p) => comm(p).startsWith("WebKitWebProces"));

/** kB of a process's pages, from smaps_rollup: zeros for a process gone. */
export function rollup(pid: number): { pss: number; rss: number; priv: number; anon: number } {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    const kb = (field: string) => Number(new RegExp(`^${field}:\\s+(\\d+) kB`, "m").exec(text)?.[1] ?? 0);
    return { pss: kb("Pss"), rss: kb("Rss"), priv: kb("Private_Clean") + kb("Private_Dirty"), anon: kb("Anonymous") };
  } catch {
    return { pss: 0, rss: 0, priv: 0, anon: 0 };
  }
}
