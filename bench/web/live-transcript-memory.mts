// The web process of the real shell over a long recording: its PSS and RSS
// from /proc every few seconds while the live page records (the microphone
// of a private sound server speaking, the local speech service answering
// with a line every so much audio: its partial once half the line's audio has
// come, then its final), with the "Live transcript" sheet
// open or closed, and the growth per hour fitted by least squares after the
// warm-up.
//   cd web && PENDRO_BIN=$PWD/../build/debug/pendro xvfb-run -a -s "-screen 0 1920x1080x24" \
//     ../e2e/session.sh npx tsx ../bench/web/live-transcript-memory.mts [minutes]
// BENCH_SHEET=closed keeps the sheet closed; BENCH_EVERY_S (10), BENCH_WARMUP_S (120) and
// BENCH_LINE_MS (880: audio per final line, as the speech service counts it) set the rest;
// BENCH_PARTIALS=with-final sends each partial just before its final instead of midway;
// BENCH_THEN_CLOSED_S goes on recording that long with the sheet closed again (left out of the fits);
// BENCH_STDERR names a file for the shell's standard error (with JSC_logGC=1, the web process's collections).
import type { ChildProcess } from "node:child_process";
import { writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { seedReadyUser, startFakeBackend } from "../../tools/fake-backend";
import { startPulse } from "../../e2e/support/pulse";
import { buildPort, runInShell } from "../../e2e/support/shell";
import { openLiveRecording, startStt } from "../../e2e/support/shell-recording";
import { cpuSeconds, descendants, rollup, slope, webProcessIn } from "./proc";

const MINUTES = Number(process.argv[2]) || 25;
const EVERY_S = Number(process.env.BENCH_EVERY_S) || 10;
const WARMUP_S = Number(process.env.BENCH_WARMUP_S ?? 120);
const LINE_MS = Number(process.env.BENCH_LINE_MS) || 880;
const SHEET_OPEN = process.env.BENCH_SHEET !== "closed";
const PARTIALS_MIDWAY = process.env.BENCH_PARTIALS !== "with-final";
const THEN_CLOSED_S = Number(process.env.BENCH_THEN_CLOSED_S) || 0;
const PASSWORD = "long enough";
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

interface Sample {
  /** Seconds since the sheet was opened (or would have been). */
  t: number;
  webPssKb: number;
  webRssKb: number;
  /** Its private pages (USS): unlike PSS, not moved by other processes mapping the same libraries. */
  webPrivateKb: number;
  /** Its anonymous pages (heaps, the JavaScript heap): file pages that other processes come to share leave these alone. */
  webAnonKb: number;
  allPssKb: number;
  /** Rows the backend holds for the meeting, and the count the page shows. */
  rows: number;
  pageLines: number;
  domNodes: number;
  load1: number;
  /** The web process's CPU time over the last interval, in cores (1 = one core busy throughout). */
  webCpu: number;
}

const mb = (kb: number) => Math.round(kb / 102.4) / 10;
const mbPerHour = (kbPerSecond: number) => Math.round((kbPerSecond * 3600) / 102.4) / 10;

const pulse = await startPulse();
const running = await startFakeBackend({ port: buildPort("PENDRO_BACKEND_URL", "http") });
const stt = await startStt(buildPort("PENDRO_STT_URL", "wss"), ["--line-every", String(LINE_MS), ...(PARTIALS_MIDWAY ? ["--interim-midway"] : [])]);
const { backend } = running;
const user = backend.addUser("bench@example.com", PASSWORD);
seedReadyUser(backend, user, { full_name: "Bench Recorder" });
let meetingId = "";
let stopSpeaking: (() => void) | null = null;
const rows = () => backend.rows("transcripts").filter((r) => r.meeting_id === meetingId).length;

// As the shell's recording flow: the meeting is made once the page's loads
// after the sign-in have gone quiet, since they reap meetings left recording.
async function createMeeting(): Promise<string> {
  for (let i = 0; backend.requestsTo("/rest/v1/rpc/reap_stale_recordings").length === 0; i++) {
    if (i > 300) throw new Error("the sign-in's meetings load never came");
    await sleep(100);
  }
  for (let seen = -1, i = 0; backend.requests.length !== seen; i++) {
    if (i > 30) throw new Error("the page never went quiet");
    seen = backend.requests.length;
    await sleep(1500);
  }
  meetingId = backend.insertRows("meetings", [{ owner_id: user.id, title: "Long recording", status: "recording" }])[0]!.id as string;
  return meetingId;
}

const samples: Sample[] = [];
let shell: ChildProcess | null = null;
let sheetAt = 0;
let page = { lines: 0, domNodes: 0 };
let sampler: NodeJS.Timeout | null = null;
let lastCpu = { at: 0, seconds: 0 };

function takeSample() {
  if (!shell?.pid) return;
  const pids = descendants(shell.pid);
  const web = webProcessIn(pids);
  if (!web) return;
  const own = rollup(web);
  const cpu = { at: Date.now(), seconds: cpuSeconds(web) };
  const webCpu = lastCpu.at ? (cpu.seconds - lastCpu.seconds) / ((cpu.at - lastCpu.at) / 1000) : 0;
  lastCpu = cpu;
  samples.push({
    t: Math.round((Date.now() - sheetAt) / 100) / 10,
    webPssKb: own.pss,
    webRssKb: own.rss,
    webPrivateKb: own.priv,
    webAnonKb: own.anon,
    allPssKb: pids.reduce((s, p) => s + rollup(p).pss, 0),
    rows: rows(),
    pageLines: page.lines,
    domNodes: page.domNodes,
    load1: Math.round(loadavg()[0]! * 10) / 10,
    webCpu: Math.round(webCpu * 100) / 100,
  });
  const s = samples.at(-1)!;
  console.log(`${s.t}\t${mb(s.webPssKb)}\t${mb(s.webRssKb)}\t${mb(s.webPrivateKb)}\t${mb(s.webAnonKb)}\t${mb(s.allPssKb)}\t${s.rows}\t${s.pageLines}\t${s.domNodes}\t${s.load1}\t${s.webCpu}`);
}

const script = `${openLiveRecording(user.email, user.id, PASSWORD, 60_000)}
  const button = (label) => [...document.querySelectorAll("button")].find((b) => b.textContent.trim().startsWith(label));
  const count = () => Number(/View transcript \\((\\d+)\\)/.exec(button("View transcript")?.textContent ?? "")?.[1] ?? 0);
  await until(() => count() >= 1, "the first line", 90000);
  if (${SHEET_OPEN}) {
    button("View transcript").click();
    await until(() => document.querySelector("[data-testid=live-transcript]"), "the sheet");
  }
  await step("sheet");
  // Rows out of view stay mounted, hidden, for reuse: only the shown ones are drawn.
  const lines = () => [...document.querySelectorAll("[data-testid=live-line]")].filter((row) => !row.closest("[hidden]")).length;
  for (;;) {
    const answer = await step("tick", { lines: count(), domNodes: document.getElementsByTagName("*").length, drawn: lines() });
    if (answer === "end") break;
    if (answer === "close" && document.querySelector("[data-testid=live-transcript]")) {
      document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
      await until(() => !document.querySelector("[data-testid=live-transcript]"), "the sheet to close", 10000);
    }
    if (phase() !== "recording") throw new Error("the recording left its phase: " + phase());
    await new Promise((r) => setTimeout(r, ${EVERY_S * 1000}));
  }
  const shown = count();
  const drawn = lines();
  if (${SHEET_OPEN}) document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
  await until(() => !document.querySelector("[data-testid=live-transcript]"), "the sheet to close", 10000).catch(() => {});
  button("End & summarize")?.click();
  await until(() => document.querySelector("[data-testid=meeting-review]") !== null, "the finished meeting", 120000).catch(() => {});
  return { shown, drawn };`;

console.log(`sheet ${SHEET_OPEN ? "open" : "closed"}, ${MINUTES} min, a sample every ${EVERY_S} s, a final per ${LINE_MS} ms of audio sent, ${PARTIALS_MIDWAY ? "its partial midway" : "its partial just before it"}`);
console.log("t_s\tweb_pss_mb\tweb_rss_mb\tweb_private_mb\tweb_anon_mb\tall_pss_mb\trows\tpage_lines\tdom_nodes\tload1\tweb_cpu");
let drawnInSheet = 0;
try {
  const run = await runInShell<{ shown: number; drawn: number }>(script, {
    env: { ...pulse.env, SSL_CERT_FILE: stt.ca },
    onLoaded: (child) => void (shell = child),
    steps: async (name, data) => {
      if (name === "signed-in") return createMeeting();
      if (name === "recording") stopSpeaking = pulse.speak("Let us review the quarterly pipeline and the renewal plan for next month, then the hiring budget.");
      if (name === "sheet") {
        sheetAt = Date.now();
        takeSample();
        sampler = setInterval(takeSample, EVERY_S * 1000);
      }
      if (name === "tick") {
        const d = data as { lines: number; domNodes: number; drawn: number };
        page = { lines: d.lines, domNodes: d.domNodes };
        drawnInSheet = d.drawn;
        const since = Date.now() - sheetAt;
        if (since >= MINUTES * 60_000 + THEN_CLOSED_S * 1000) return "end";
        return since >= MINUTES * 60_000 ? "close" : "go";
      }
      return null;
    },
    timeoutMs: (MINUTES + 8) * 60_000,
  });
  if (sampler) clearInterval(sampler);
  if (process.env.BENCH_STDERR) writeFileSync(process.env.BENCH_STDERR, run.stderr);
  const closedAgain = samples.filter((s) => s.t > MINUTES * 60);
  samples.splice(samples.length - closedAgain.length);
  const fitted = samples.filter((s) => s.t >= WARMUP_S);
  const half = fitted.filter((s) => s.t >= (WARMUP_S + MINUTES * 60) / 2);
  const rate = (pick: (s: Sample) => number, of: Sample[]) => mbPerHour(slope(of.map((s) => ({ t: s.t, y: pick(s) }))));
  const first = samples[0]!;
  const last = samples.at(-1)!;
  console.log(
    JSON.stringify(
      {
        sheet: SHEET_OPEN ? "open" : "closed",
        minutes: MINUTES,
        samples: samples.length,
        warmup_s: WARMUP_S,
        fitted_samples: fitted.length,
        lines_at_end: last.rows,
        page_lines_at_end: run.result.shown,
        lines_drawn_in_sheet_at_end: drawnInSheet,
        seconds_per_line: Math.round(((last.t - first.t) / Math.max(1, last.rows - first.rows)) * 100) / 100,
        web_pss_mb: { first: mb(first.webPssKb), last: mb(last.webPssKb), min: mb(Math.min(...samples.map((s) => s.webPssKb))), max: mb(Math.max(...samples.map((s) => s.webPssKb))) },
        web_pss_growth_mb_per_hour: rate((s) => s.webPssKb, fitted),
        web_pss_growth_second_half_mb_per_hour: rate((s) => s.webPssKb, half),
        web_rss_growth_mb_per_hour: rate((s) => s.webRssKb, fitted),
        web_private_mb: { first: mb(first.webPrivateKb), last: mb(last.webPrivateKb) },
        web_private_growth_mb_per_hour: rate((s) => s.webPrivateKb, fitted),
        web_private_growth_second_half_mb_per_hour: rate((s) => s.webPrivateKb, half),
        web_anon_mb: { first: mb(first.webAnonKb), last: mb(last.webAnonKb), min: mb(Math.min(...samples.map((s) => s.webAnonKb))), max: mb(Math.max(...samples.map((s) => s.webAnonKb))) },
        web_anon_growth_mb_per_hour: rate((s) => s.webAnonKb, fitted),
        web_anon_growth_second_half_mb_per_hour: rate((s) => s.webAnonKb, half),
        all_pss_growth_mb_per_hour: rate((s) => s.allPssKb, fitted),
        dom_nodes: { first: first.domNodes, last: last.domNodes },
        ...(closedAgain.length > 0 && {
          then_closed: {
            samples: closedAgain.length,
            web_anon_mb_last: mb(closedAgain.at(-1)!.webAnonKb),
            web_rss_mb_last: mb(closedAgain.at(-1)!.webRssKb),
            lines_at_end: closedAgain.at(-1)!.rows,
          },
        }),
        load1: { min: Math.min(...samples.map((s) => s.load1)), max: Math.max(...samples.map((s) => s.load1)) },
        web_cpu_cores_mean: Math.round((fitted.reduce((sum, s) => sum + s.webCpu, 0) / Math.max(1, fitted.length)) * 100) / 100,
      },
      null,
      2,
    ),
  );
} finally {
  if (sampler) clearInterval(sampler);
  (stopSpeaking as (() => void) | null)?.();
  await stt.stop();
  await running.close();
  await pulse.stop();
}
