// The web process of the real shell while a page script churns rows in a
// fixed scrolled box, the way a windowed list does as lines arrive: its
// anonymous pages every so many steps, and the growth per 1,000 steps.
//   cd web && PENDRO_BIN=$PWD/../build/debug/pendro xvfb-run -a -s "-screen 0 1920x1080x24" \
//     ../e2e/session.sh npx tsx ../bench/web/shell-dom-churn.mts <mode> [steps]
// Modes: "churn" (a new row of new text per step, the oldest removed past 30),
// "churn-ro" (the same, each row under one ResizeObserver), "churn-gc" (the same
// while the script makes 1.6 MB of garbage a step, so that the collector runs), "recycle" (30 rows
// kept, one row's text and place changed per step), "idle" (nothing changes).
import { writeFileSync } from "node:fs";
import { runInShell } from "../../e2e/support/shell";
import { descendants, rollup, slope, webProcessIn } from "./proc";

const MODE = process.argv[2] ?? "churn";
const STEPS = Number(process.argv[3]) || 3000;
const EVERY = 250;

const anonMb = (pid: number) => rollup(pid).anon / 1024;

let shellPid = 0;
const points: { step: number; mb: number }[] = [];

const script = `
  const mode = ${JSON.stringify(MODE)};
  const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const box = document.createElement("div");
  box.style.cssText = "position:fixed;right:0;top:0;width:400px;height:860px;overflow-y:auto;background:#111;color:#eee;z-index:99;font:14px/1.6 sans-serif";
  const inner = document.createElement("div");
  inner.style.cssText = "position:relative;width:100%";
  box.append(inner);
  document.body.append(box);
  const ro = new ResizeObserver(() => {});
  const ROW = 44;
  const text = (i) => "Line " + i + ": let us review the quarterly pipeline and the renewal plan for next month.";
  const row = (i) => {
    const el = document.createElement("div");
    el.style.cssText = "position:absolute;left:0;top:0;width:100%;transform:translateY(" + i * ROW + "px)";
    const p = document.createElement("p");
    p.textContent = text(i);
    el.append(p);
    return el;
  };
  const kept = [];
  let garbage = null;
  if (mode === "recycle") for (let i = 0; i < 30; i++) { const el = row(i); inner.append(el); kept.push(el); }
  for (let i = 0; i < ${STEPS}; i++) {
    if (mode === "churn-gc") for (let j = 0; j < 200; j++) garbage = new Array(1000).fill(j);
    if (mode === "churn" || mode === "churn-ro" || mode === "churn-gc") {
      const el = row(i);
      inner.append(el);
      if (mode === "churn-ro") ro.observe(el);
      kept.push(el);
      if (kept.length > 30) { const old = kept.shift(); if (mode === "churn-ro") ro.unobserve(old); old.remove(); }
    } else if (mode === "recycle") {
      const el = kept[i % 30];
      el.style.transform = "translateY(" + i * ROW + "px)";
      el.firstChild.textContent = text(i);
    }
    if (mode !== "idle") { inner.style.height = (i + 1) * ROW + "px"; box.scrollTop = box.scrollHeight; }
    await frame();
    if (i % ${EVERY} === ${EVERY} - 1) await step("sample", i + 1);
  }
  return { nodes: document.getElementsByTagName("*").length };`;

const run = await runInShell<{ nodes: number }>(script, {
  onLoaded: (child) => void (shellPid = child.pid!),
  steps: (name, data) => {
    if (name !== "sample") return null;
    const web = webProcessIn(descendants(shellPid));
    if (web) points.push({ step: data as number, mb: anonMb(web) });
    console.log(`${data}\t${points.at(-1)?.mb.toFixed(1)}`);
    return null;
  },
  timeoutMs: STEPS * 200 + 60_000,
});
if (process.env.BENCH_STDERR) writeFileSync(process.env.BENCH_STDERR, run.stderr);
const perStep = slope(points.map((p) => ({ t: p.step, y: p.mb })));
console.log(JSON.stringify({ mode: MODE, steps: STEPS, first_mb: points[0]?.mb.toFixed(1), last_mb: points.at(-1)?.mb.toFixed(1), mb_per_1000_steps: (perStep * 1000).toFixed(2), nodes: run.result.nodes }));
