// Cold start to the first painted frame, and memory (PSS and anonymous memory
// of every process of the program) once loaded: the shell beside the bare
// WebKitGTK baseline, alternating runs in one session, under the policy the
// shell chooses by itself ("chosen": its remembered answer for the display,
// as at every start after the first, and the bare window given the same; where
// the shell chose to paint in software, also against the bare window as WebKit
// sets it up, which composites on whatever GL there is) and under each forced
// one (PENDRO_HARDWARE_ACCELERATION, read by both).
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/startup.mjs build/release-hooks [runs]
// PENDRO_BENCH_POLICIES picks the modes (default "chosen,never,default").
import { spawn } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";

const buildDir = resolve(process.argv[2] ?? "build/release-hooks");
const runs = Number(process.argv[3] ?? 7);
// Memory is read a while after the paint, and each program stays open well
// beyond that, so a loaded host's late timer still finds it running.
const holdMs = 3000;
const settleMs = 1000;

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

function rollupKb(pid, field) {
  try {
    const m = new RegExp(`^${field}:\\s+(\\d+) kB`, "m").exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}
const ownPssKb = (pid) => rollupKb(pid, "Pss");

// Every process of the program, and its own (the UI process) apart. PSS moves
// with what other programs on the host map; anonymous memory is the program's alone.
function pssKb(pid) {
  let total = 0;
  let anon = 0;
  for (const p of descendants(pid)) {
    total += ownPssKb(p);
    anon += rollupKb(p, "Anonymous");
  }
  return { total, own: ownPssKb(pid), anon };
}

// The display's GL answer the shell keeps between runs, copied into each fresh home.
const rememberedFile = (home) => join(home, "d", "app.pendro.desktop", "gl-renderer.json");
let remembered = null;
function seedHome(home) {
  if (!remembered) return;
  mkdirSync(dirname(rememberedFile(home)), { recursive: true });
  copyFileSync(remembered, rememberedFile(home));
}

function measure(command, args, env, marker) {
  return new Promise((resolvePromise, reject) => {
    const home = mkdtempSync(join(tmpdir(), "pendro-bench-"));
    seedHome(home);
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
        setTimeout(() => (memory = pssKb(child.pid)), settleMs);
      }
    });
    let memory = { total: 0, own: 0, anon: 0 };
    child.on("exit", () => (paintedMs === null ? reject(new Error(`${command}: no ${marker}`)) : resolvePromise({ paintedMs, memory, out, home })));
  });
}

function measureFour(env) {
  return new Promise((resolvePromise) => {
    const home = mkdtempSync(join(tmpdir(), "pendro-bench-"));
    seedHome(home);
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
const policies = (process.env.PENDRO_BENCH_POLICIES ?? "chosen,never,default").split(",");
const results = { load_before: loadavg().map((l) => Math.round(l * 10) / 10) };
for (const policy of policies) {
  let env = { PENDRO_HARDWARE_ACCELERATION: policy };
  let baseEnv = env;
  if (policy === "chosen") {
    // A first start probes the display and remembers its answer; the runs start after it.
    const first = await measure(join(buildDir, "pendro"), [], { PENDRO_E2E_SCRIPT: script }, "E2E-PAINTED");
    if (existsSync(rememberedFile(first.home))) remembered = rememberedFile(first.home);
    env = {};
    baseEnv = /hardware acceleration: never/.test(first.out) ? { PENDRO_HARDWARE_ACCELERATION: "never" } : {};
  }
  const app = { paint: [], memory: [], own: [], anon: [] };
  const four = { memory: [], own: [], anon: [] };
  const base = { paint: [], memory: [], own: [], anon: [] };
  // The bare window left to WebKit's own policy, when the shell's differs from it.
  const unset = policy === "chosen" && baseEnv.PENDRO_HARDWARE_ACCELERATION ? [] : null;
  for (let i = 0; i < runs; i++) {
    const a = await measure(join(buildDir, "pendro"), [], { PENDRO_E2E_SCRIPT: script, ...env }, "E2E-PAINTED");
    const b = await measure(join(buildDir, "bench", "startup-baseline"), [join(buildDir, "web-dist")], { PENDRO_BENCH_HOLD_MS: String(holdMs), ...baseEnv }, "PAINTED");
    if (unset) unset.push((await measure(join(buildDir, "bench", "startup-baseline"), [join(buildDir, "web-dist")], { PENDRO_BENCH_HOLD_MS: String(holdMs) }, "PAINTED")).paintedMs);
    app.paint.push(a.paintedMs);
    app.memory.push(a.memory.total);
    app.own.push(a.memory.own);
    app.anon.push(a.memory.anon);
    base.paint.push(b.paintedMs);
    base.memory.push(b.memory.total);
    base.own.push(b.memory.own);
    base.anon.push(b.memory.anon);
    if (process.env.PENDRO_BENCH_FOUR !== "0") {
      const c = await measureFour(env);
      four.memory.push(c?.total ?? 0);
      four.own.push(c?.own ?? 0);
      four.anon.push(c?.anon ?? 0);
    }
  }
  remembered = null;
  results[policy] = {
    baseline_policy: baseEnv.PENDRO_HARDWARE_ACCELERATION ?? "default",
    app_first_paint_ms: Math.round(median(app.paint)),
    baseline_first_paint_ms: Math.round(median(base.paint)),
    first_paint_ratio: Math.round((median(app.paint) / median(base.paint)) * 100) / 100,
    // The ratio of each alternating pair, so load that hits one pair hits both sides of it.
    median_pair_ratio: median(app.paint.map((p, i) => p / base.paint[i])).toFixed(2),
    pair_ratios: app.paint.map((p, i) => Math.round((p / base.paint[i]) * 100) / 100),
    ...(unset && {
      baseline_webkit_policy_first_paint_ms: Math.round(median(unset)),
      first_paint_ratio_to_webkit_policy: Math.round((median(app.paint) / median(unset)) * 100) / 100,
      median_pair_ratio_to_webkit_policy: median(app.paint.map((p, i) => p / unset[i])).toFixed(2),
    }),
    app_pss_mb: mb(app.memory),
    app_four_windows_pss_mb: four.memory.length ? mb(four.memory) : null,
    baseline_pss_mb: mb(base.memory),
    app_anon_mb: mb(app.anon),
    app_four_windows_anon_mb: four.anon.length ? mb(four.anon) : null,
    baseline_anon_mb: mb(base.anon),
    app_ui_process_pss_mb: mb(app.own),
    app_four_windows_ui_process_pss_mb: four.own.length ? mb(four.own) : null,
    baseline_ui_process_pss_mb: mb(base.own),
  };
}
results.load_after = loadavg().map((l) => Math.round(l * 10) / 10);
console.log(JSON.stringify({ runs, ...results }, null, 2));
