// Cold start to the first painted frame, and memory (PSS of every process of
// the program) once loaded: the shell beside the bare WebKitGTK baseline,
// alternating runs in one session.
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/startup.mjs build/release-hooks [runs]
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";

const buildDir = resolve(process.argv[2] ?? "build/release-hooks");
const runs = Number(process.argv[3] ?? 7);
const holdMs = 1500;

function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {}
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) ?? []));
  return all;
}

function pssKb(pid) {
  let total = 0;
  for (const p of descendants(pid)) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, "utf8"));
      if (m) total += Number(m[1]);
    } catch {}
  }
  return total;
}

function measure(command, args, env, marker) {
  return new Promise((resolvePromise, reject) => {
    const home = mkdtempSync(join(tmpdir(), "pendro-bench-"));
    const started = process.hrtime.bigint();
    const child = spawn(command, args, {
      env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "d"), XDG_CACHE_HOME: join(home, "c"), XDG_RUNTIME_DIR: home, ...env },
      stdio: ["ignore", "pipe", "ignore"],
    });
    let out = "";
    let paintedMs = null;
    child.stdout.on("data", (chunk) => {
      out += chunk;
      if (paintedMs === null && out.includes(marker)) {
        paintedMs = Number(process.hrtime.bigint() - started) / 1e6;
        setTimeout(() => (memory = pssKb(child.pid)), holdMs / 2);
      }
    });
    let memory = 0;
    child.on("exit", () => (paintedMs === null ? reject(new Error(`${command}: no ${marker}`)) : resolvePromise({ paintedMs, memory })));
  });
}

function measureFour() {
  return new Promise((resolvePromise) => {
    const home = mkdtempSync(join(tmpdir(), "pendro-bench-"));
    const child = spawn(join(buildDir, "pendro"), [], {
      env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "d"), XDG_CACHE_HOME: join(home, "c"), XDG_RUNTIME_DIR: home, PENDRO_E2E_SCRIPT: fourScript },
      stdio: ["ignore", "pipe", "ignore"],
    });
    let memory = 0;
    let out = "";
    child.stdout.on("data", (chunk) => {
      out += chunk;
      if (out.includes("E2E-PAINTED") && !memory) setTimeout(() => (memory = pssKb(child.pid)), holdMs * 1.5);
    });
    child.on("exit", () => resolvePromise(memory));
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const script = join(mkdtempSync(join(tmpdir(), "pendro-bench-")), "paint.js");
writeFileSync(script, `await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
await new Promise((r) => setTimeout(r, ${holdMs}));
return true;`);

// The same with all four windows open (the companions share the main view's
// web process).
const fourScript = join(dirname(script), "four.js");
writeFileSync(fourScript, `const ipc = window.__PENDRO_IPC__;
await ipc.invoke("show_recording_pill");
await ipc.invoke("show_copilot_popout", { meetingId: "bench" });
await ipc.invoke("show_meeting_banner", { meetingId: "bench", title: "Bench", minutesUntil: 5 });
await new Promise((r) => setTimeout(r, ${holdMs * 2}));
return true;`);

const app = { paint: [], memory: [] };
const four = { memory: [] };
const base = { paint: [], memory: [] };
for (let i = 0; i < runs; i++) {
  const a = await measure(join(buildDir, "pendro"), [], { PENDRO_E2E_SCRIPT: script }, "E2E-PAINTED");
  const b = await measure(join(buildDir, "bench", "startup-baseline"), [join(buildDir, "web-dist")], { PENDRO_BENCH_HOLD_MS: String(holdMs) }, "PAINTED");
  app.paint.push(a.paintedMs);
  app.memory.push(a.memory);
  base.paint.push(b.paintedMs);
  base.memory.push(b.memory);
  const c = await measureFour();
  four.memory.push(c);
}
const result = {
  runs,
  app_first_paint_ms: median(app.paint),
  baseline_first_paint_ms: median(base.paint),
  first_paint_ratio: median(app.paint) / median(base.paint),
  app_pss_mb: median(app.memory) / 1024,
  app_four_windows_pss_mb: median(four.memory) / 1024,
  baseline_pss_mb: median(base.memory) / 1024,
  memory_budget_mb: (median(base.memory) / 1024) * 1.1 + 30,
};
console.log(JSON.stringify(result, null, 2));
