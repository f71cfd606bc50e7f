// Cold start to the first painted frame, and memory (PSS of every process of
// the program) once loaded: the shell beside the bare WebKitGTK baseline,
// alternating runs in one session, under each hardware-acceleration policy
// (PENDRO_HARDWARE_ACCELERATION, read by both).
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

function ownPssKb(pid) {
  try {
    const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

// Every process of the program, and its own (the UI process) apart.
function pssKb(pid) {
  let total = 0;
  for (const p of descendants(pid)) total += ownPssKb(p);
  return { total, own: ownPssKb(pid) };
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
    let memory = { total: 0, own: 0 };
    child.on("exit", () => (paintedMs === null ? reject(new Error(`${command}: no ${marker}`)) : resolvePromise({ paintedMs, memory })));
  });
}

function measureFour(env) {
  return new Promise((resolvePromise) => {
    const home = mkdtempSync(join(tmpdir(), "pendro-bench-"));
    const child = spawn(join(buildDir, "pendro"), [], {
      env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "d"), XDG_CACHE_HOME: join(home, "c"), XDG_RUNTIME_DIR: home, PENDRO_E2E_SCRIPT: fourScript, ...env },
      stdio: ["ignore", "pipe", "ignore"],
    });
    let memory = null;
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

const mb = (kbs) => Math.round(median(kbs) / 102.4) / 10;
const results = {};
for (const policy of ["never", "default"]) {
  const env = { PENDRO_HARDWARE_ACCELERATION: policy };
  const app = { paint: [], memory: [], own: [] };
  const four = { memory: [], own: [] };
  const base = { paint: [], memory: [], own: [] };
  for (let i = 0; i < runs; i++) {
    const a = await measure(join(buildDir, "pendro"), [], { PENDRO_E2E_SCRIPT: script, ...env }, "E2E-PAINTED");
    const b = await measure(join(buildDir, "bench", "startup-baseline"), [join(buildDir, "web-dist")], { PENDRO_BENCH_HOLD_MS: String(holdMs), ...env }, "PAINTED");
    app.paint.push(a.paintedMs);
    app.memory.push(a.memory.total);
    app.own.push(a.memory.own);
    base.paint.push(b.paintedMs);
    base.memory.push(b.memory.total);
    base.own.push(b.memory.own);
    const c = await measureFour(env);
    four.memory.push(c?.total ?? 0);
    four.own.push(c?.own ?? 0);
  }
  results[policy] = {
    app_first_paint_ms: Math.round(median(app.paint)),
    baseline_first_paint_ms: Math.round(median(base.paint)),
    first_paint_ratio: Math.round((median(app.paint) / median(base.paint)) * 100) / 100,
    app_pss_mb: mb(app.memory),
    app_four_windows_pss_mb: mb(four.memory),
    baseline_pss_mb: mb(base.memory),
    app_ui_process_pss_mb: mb(app.own),
    app_four_windows_ui_process_pss_mb: mb(four.own),
    baseline_ui_process_pss_mb: mb(base.own),
  };
}
console.log(JSON.stringify({ runs, ...results }, null, 2));
