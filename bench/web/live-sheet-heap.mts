// The live recording page's memory as final lines arrive, with the "Live
// transcript" sheet open and with it closed, in Chromium over the e2e build
// and the fake shell's recorder: after a forced collection at every step, the
// JS heap in use and the document's nodes and listeners.
//   cd web && npx tsx ../bench/web/live-sheet-heap.mts [lines] [step]
// BENCH_GAP_MS is the time between two finals (default 10), BENCH_PARTIALS
// the partials sent before each final (default 2), BENCH_MODES "open,closed".
import { readFileSync } from "node:fs";
import type { BrowserContext, CDPSession, Page } from "playwright-core";
import { seedReadyUser } from "../../tools/fake-backend";
import { FakeShell } from "../../e2e/support/fake-shell";
import { markMainAndMeetingToursSeen } from "../../e2e/support/tours";
import { withPageBench } from "./page-bench";
import { descendants } from "./proc";

const LINES = Number(process.argv[2]) || 3_000;
const STEP = Number(process.argv[3]) || 500;
const GAP_MS = Number(process.env.BENCH_GAP_MS ?? 10);
const PARTIALS = Number(process.env.BENCH_PARTIALS ?? 2);
const MODES = (process.env.BENCH_MODES ?? "closed,open").split(",");
const PASSWORD = "long enough";

interface Sample {
  lines: number;
  heapMB: number;
  nodes: number;
  listeners: number;
  documents: number;
  /** Anonymous and shared resident memory of this run's Chromium processes by type, in MB. */
  processes: Record<string, { anon: number; shmem: number }>;
}

/** This process's descendants' resident memory by Chromium process type (browser, renderer, gpu-process, ...). */
function chromiumMemory(): Record<string, { anon: number; shmem: number }> {
  const out: Record<string, { anon: number; shmem: number }> = {};
  for (const pid of descendants(process.pid).slice(1)) {
    try {
      // A child rewrites its title: then the arguments are one string, spaces between.
      const cmdline = readFileSync(`/proc/${pid}/cmdline`, "utf8");
      if (!cmdline.includes("chrom") || cmdline.includes("chrome_crashpad_handler")) continue;
      const type = /--type=(\S+)/.exec(cmdline)?.[1] ?? "browser";
      // The top-chrome renderer is the browser's own, not the page's.
      if (cmdline.includes("--top-chrome-webui")) continue;
      const status = readFileSync(`/proc/${pid}/status`, "utf8");
      const kb = (field: string) => Number(new RegExp(`${field}:\\s+(\\d+)`).exec(status)?.[1] ?? 0);
      const entry = (out[type] ??= { anon: 0, shmem: 0 });
      entry.anon += kb("RssAnon") / 1024;
      entry.shmem += kb("RssShmem") / 1024;
    } catch {
      // Gone meanwhile.
    }
  }
  return out;
}

async function sample(cdp: CDPSession, lines: number): Promise<Sample> {
  // Twice: a first collection can leave what finalizers freed.
  await cdp.send("HeapProfiler.collectGarbage");
  await cdp.send("HeapProfiler.collectGarbage");
  const heap = await cdp.send("Runtime.getHeapUsage");
  const dom = await cdp.send("Memory.getDOMCounters");
  return { lines, heapMB: heap.usedSize / 1048576, nodes: dom.nodes, listeners: dom.jsEventListeners, documents: dom.documents, processes: chromiumMemory() };
}

/** Sends `count` finals (each after `partials` partials) straight through the page's bridge, `gap` ms apart. */
function speak(page: Page, meetingId: string, from: number, count: number): Promise<void> {
  return page.evaluate(
    async ([id, first, n, gap, partials]) => {
      const ipc = window.__PENDRO_IPC__ as unknown as { dispatch(e: string, p: unknown): void };
      const text = (i: number) => `Line ${i}: and then we went over the numbers for the third quarter once more, with the hiring plan`;
      for (let i = first; i < first + n; i++) {
        const segment = { meeting_id: id, start_ms: i * 900, end_ms: i * 900 + 850, channel: i % 3 === 0 ? 1 : 0 };
        for (let p = 1; p <= partials; p++) {
          ipc.dispatch("transcript_partial", { ...segment, is_final: false, transcript: text(i).slice(0, (p * 30) % 90) });
          await new Promise((r) => setTimeout(r, gap / (partials + 1)));
        }
        ipc.dispatch("transcript_final", { ...segment, is_final: true, transcript: text(i) });
        await new Promise((r) => setTimeout(r, gap / (partials + 1)));
      }
    },
    [meetingId, from, count, GAP_MS, PARTIALS] as const,
  );
}

/** The heap snapshot's object counts by constructor, for the largest growers between two snapshots. */
async function classCounts(cdp: CDPSession): Promise<Map<string, { count: number; size: number }>> {
  let json = "";
  const onChunk = (e: { chunk: string }) => (json += e.chunk);
  cdp.on("HeapProfiler.addHeapSnapshotChunk", onChunk);
  await cdp.send("HeapProfiler.collectGarbage");
  await cdp.send("HeapProfiler.takeHeapSnapshot", { reportProgress: false });
  cdp.off("HeapProfiler.addHeapSnapshotChunk", onChunk);
  const snap = JSON.parse(json) as { snapshot: { meta: { node_fields: string[]; node_types: [string[]] } }; nodes: number[]; strings: string[] };
  const fields = snap.snapshot.meta.node_fields;
  const width = fields.length;
  const typeAt = fields.indexOf("type");
  const nameAt = fields.indexOf("name");
  const sizeAt = fields.indexOf("self_size");
  const types = snap.snapshot.meta.node_types[0];
  const counts = new Map<string, { count: number; size: number }>();
  for (let i = 0; i < snap.nodes.length; i += width) {
    const type = types[snap.nodes[i + typeAt]!]!;
    const name = type === "object" || type === "native" || type === "closure" ? `${type}:${snap.strings[snap.nodes[i + nameAt]!]}` : `(${type})`;
    const entry = counts.get(name) ?? { count: 0, size: 0 };
    entry.count++;
    entry.size += snap.nodes[i + sizeAt]!;
    counts.set(name, entry);
  }
  return counts;
}

function growers(before: Map<string, { count: number; size: number }>, after: Map<string, { count: number; size: number }>, lines: number): void {
  const rows = [...after].map(([name, a]) => {
    const b = before.get(name) ?? { count: 0, size: 0 };
    return { name, count: a.count - b.count, size: a.size - b.size };
  });
  rows.sort((x, y) => y.size - x.size);
  for (const r of rows.slice(0, 15)) console.log(`  ${r.name.slice(0, 60).padEnd(60)} +${r.count} objects (${(r.count / lines).toFixed(2)}/line), +${(r.size / 1024).toFixed(0)} KB`);
}

await withPageBench(async ({ origin, browser, running }) => {
  const { backend } = running;
  const user = backend.addUser("bench@example.com", PASSWORD);
  seedReadyUser(backend, user, { full_name: "Bench User", email: user.email });

  for (const mode of MODES) {
    const context: BrowserContext = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    // tsx names functions with a helper of its own, which the scripts handed to the page would call.
    await context.addInitScript({ content: "globalThis.__name = (f) => f;" });
    await context.addInitScript((url) => ((window as unknown as { __PENDRO_E2E__: unknown }).__PENDRO_E2E__ = { backendUrl: url }), running.url);
    await context.addInitScript(() => localStorage.setItem("pendro.aec_enabled", "false"));
    await markMainAndMeetingToursSeen(context, [user.id]);
    const shell = new FakeShell().linuxDesktop();
    const recorder = shell.recorder();
    const page = await shell.openWindow(context, "main", origin + "/sign-in");
    await page.waitForFunction(() => window.__PENDRO_TEST__ !== undefined);
    await page.evaluate(([e, p]) => window.__PENDRO_TEST__!.auth.getState().signIn({ email: e!, password: p! }), [user.email, PASSWORD]);
    // The frame first: its start-up reaper would take a meeting made before it for an abandoned one.
    await page.waitForFunction(() => location.pathname === "/" && document.querySelector("[data-testid=page-title]") !== null);
    const meetingId = await page.evaluate(async () => (await window.__PENDRO_TEST__!.stores.meetings.getState().createMeeting({ title: "Long all-hands" })).id);
    await page.evaluate((p) => {
      history.pushState(null, "", p);
      dispatchEvent(new PopStateEvent("popstate"));
    }, `/meeting/${meetingId}`);
    await page.waitForSelector("[data-testid=live-recording][data-phase=recording]").catch(async (e) => {
      console.log(await page.evaluate(() => document.querySelector("[data-testid=live-recording]")?.getAttribute("data-phase") + " " + document.body.innerText.slice(0, 1500)));
      throw e;
    });
    // A first line, so the sheet draws its list rather than the waiting text.
    await recorder.final("First line.", { channel: 0 });
    if (mode === "open") {
      await page.getByRole("button", { name: /^View transcript/ }).click();
      await page.getByText("Live transcript", { exact: true }).waitFor();
      await page.getByTestId("live-transcript").waitFor();
    }
    const cdp = await context.newCDPSession(page);
    await cdp.send("HeapProfiler.enable");
    const samples: Sample[] = [await sample(cdp, 1)];
    const firstCounts = process.env.BENCH_SNAPSHOT ? await classCounts(cdp) : null;
    let sent = 1;
    while (sent < LINES) {
      const n = Math.min(STEP, LINES - sent);
      await speak(page, meetingId, sent, n);
      sent += n;
      await page.waitForFunction((want) => (document.body.textContent ?? "").includes(`View transcript (${want})`), sent, { timeout: 60_000 });
      // The rows stored and the last scroll settled before the count.
      await page.waitForTimeout(1_000);
      samples.push(await sample(cdp, sent));
    }
    const drawn = mode === "open" ? await page.getByTestId("live-line").count() : 0;
    if (mode === "open") {
      // The list's full height and width: what a backing store of the whole scrolled content would hold, at 4 bytes a pixel.
      const box = await page.evaluate(() => {
        const scroller = document.querySelector<HTMLElement>("[data-testid=live-transcript]")!;
        return { height: scroller.scrollHeight, width: scroller.clientWidth, view: scroller.clientHeight };
      });
      console.log(`  list ${box.width}×${box.height} px (view ${box.view} px high): ${(box.height / sent).toFixed(1)} px a line, ${((box.height / sent) * box.width * 4 / 1024).toFixed(1)} KB a line at 4 bytes a pixel`);
      let layers: { layerId: string; width: number; height: number; drawsContent: boolean }[] = [];
      const onLayers = (e: { layers?: typeof layers }) => e.layers && (layers = e.layers);
      cdp.on("LayerTree.layerTreeDidChange", onLayers as never);
      await cdp.send("LayerTree.enable");
      await page.waitForTimeout(500);
      await cdp.send("LayerTree.disable");
      // The layers larger than the window: a list-high one is the scrolled content made a layer of its own.
      for (const l of layers.filter((l) => l.height > 800)) {
        const { compositingReasons } = await cdp.send("LayerTree.compositingReasons", { layerId: l.layerId }).catch(() => ({ compositingReasons: [] as string[] }));
        console.log(`  layer ${l.width}×${l.height}${l.drawsContent ? " draws" : ""}: ${compositingReasons.join(", ")}`);
      }
    }
    console.log(`sheet ${mode}: ${LINES} lines, ${GAP_MS} ms apart, ${PARTIALS} partials each${mode === "open" ? `, ${drawn} rows drawn at the end` : ""}`);
    for (const s of samples)
      console.log(`  ${String(s.lines).padStart(5)} lines: heap ${s.heapMB.toFixed(2)} MB, ${s.nodes} nodes, ${s.listeners} listeners, ${s.documents} documents; ${Object.entries(s.processes).map(([t, m]) => `${t} anon ${m.anon.toFixed(0)} shm ${m.shmem.toFixed(0)} MB`).join(", ")}`);
    // The growth from the second sample on: the first step includes the page's own warming up.
    const [a, b] = [samples[1] ?? samples[0]!, samples.at(-1)!];
    const per = 1000 / Math.max(1, b.lines - a.lines);
    console.log(`  per 1,000 lines (${a.lines}→${b.lines}): heap +${((b.heapMB - a.heapMB) * per).toFixed(2)} MB, nodes +${((b.nodes - a.nodes) * per).toFixed(0)}, listeners +${((b.listeners - a.listeners) * per).toFixed(0)}`);
    if (firstCounts) {
      console.log("  largest growers in the heap snapshot:");
      growers(firstCounts, await classCounts(cdp), LINES - 1);
    }
    await recorder.close();
    await context.close();
  }
});
