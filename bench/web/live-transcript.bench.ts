// @vitest-environment node
// One final line arriving while the live transcript holds 10,000 lines: the
// three changes the writer makes to it (new, given its index, stored) through
// the in-place merge, beside the whole-list copy, merge and sort they replace;
// and the open sheet drawing the new line.
//   cd web && npx vitest bench --run --dir ../bench live-transcript
import { bench, describe } from "vitest";
import { populateGlobal } from "vitest/environments";
import { JSDOM } from "jsdom";
import type { LiveLine } from "../../web/recording/transcript-writer";
import type { TranscriptSegment } from "../../web/recording/bridge";

// A browser document for React, as the jsdom test environment gives one; it lays nothing out, so the
// sheet's view is 600 px high and each row 40 px, and a scroll lands at once.
const { window } = new JSDOM("<!doctype html><html><body></body></html>", { url: "http://localhost/", pretendToBeVisual: true });
populateGlobal(globalThis, window, { bindFunctions: true });
const proto = window.HTMLElement.prototype;
Object.defineProperty(proto, "clientHeight", { configurable: true, get: () => 600 });
Object.defineProperty(proto, "offsetHeight", { configurable: true, get: () => 40 });
Object.defineProperty(proto, "scrollHeight", {
  configurable: true,
  get(this: HTMLElement) {
    return parseFloat((this.firstElementChild as HTMLElement | null)?.style.height ?? "") || 0;
  },
});
proto.scrollTo = function (this: HTMLElement, options?: ScrollToOptions | number) {
  if (typeof options === "object" && options.top !== undefined) this.scrollTop = options.top;
  this.dispatchEvent(new window.Event("scroll"));
} as HTMLElement["scrollTo"];

// React is loaded after the document, in the build NODE_ENV names (the app ships the production one).
const { createElement } = await import("react");
const { flushSync } = await import("react-dom");
const { createRoot } = await import("react-dom/client");
const { TranscriptMerge } = await import("../../web/recording/live/transcript");
const { LiveTranscript } = await import("../../web/recording/live/Parts");

const LINES = Number(process.env.BENCH_LINES ?? 10_000);
const segment = (i: number): TranscriptSegment => ({
  meeting_id: "m",
  is_final: true,
  transcript: `Line ${i}: and then we went over the numbers for the third quarter once more`,
  start_ms: i * 900,
  end_ms: i * 900 + 850,
  channel: i % 3 === 0 ? 1 : 0,
});
const storedLine = (i: number): LiveLine => ({ id: i + 1, segment: segment(i), chunkIndex: i, state: "stored" });
const threeChanges = (i: number): LiveLine[] => {
  const line: LiveLine = { id: i + 1, segment: segment(i), chunkIndex: null, state: "waiting" };
  return [line, { ...line, chunkIndex: i, state: "storing" }, { ...line, chunkIndex: i, state: "stored" }];
};

// What a change cost before: the writer copied the list, and the page merged and sorted all of it again.
function wholeListMerge(live: readonly LiveLine[]): TranscriptSegment[] {
  const items = live.map((line, order) => ({ index: line.chunkIndex ?? Number.POSITIVE_INFINITY, order, segment: line.segment }));
  return items.sort((a, b) => a.index - b.index || a.order - b.order).map((i) => i.segment);
}

describe(`one final at ${LINES.toLocaleString("en")} lines, React ${process.env.NODE_ENV === "production" ? "production" : "development"} build`, () => {
  let merge = new TranscriptMerge("m");
  let next = LINES;
  const fill = () => {
    merge = new TranscriptMerge("m");
    for (let i = 0; i < LINES; i++) merge.putLive(storedLine(i));
    next = LINES;
  };

  bench(
    "in-place merge: the three changes",
    () => {
      for (const change of threeChanges(next++)) merge.putLive(change);
    },
    { setup: fill, time: 500 },
  );

  let list: LiveLine[] = [];
  bench(
    "before: three copies of the list, each merged and sorted whole",
    () => {
      for (const change of threeChanges(next++)) {
        list = change.state === "waiting" ? [...list, change] : list.map((l) => (l.id === change.id ? change : l));
        wholeListMerge(list);
      }
    },
    {
      setup: () => {
        list = Array.from({ length: LINES }, (_, i) => storedLine(i));
        next = LINES;
      },
      time: 500,
    },
  );

  let revision = 0;
  const draw = () => createElement(LiveTranscript, { lines: merge, revision: ++revision, partial: "", recording: true, starting: false });
  let root: ReturnType<typeof createRoot> | null = null;
  bench(
    "open sheet: the three changes and the new line drawn",
    () => {
      let changed = false;
      for (const change of threeChanges(next++)) changed = merge.putLive(change) || changed;
      if (changed) flushSync(() => root!.render(draw()));
    },
    {
      setup: () => {
        fill();
        const host = document.body.appendChild(document.createElement("div"));
        root = createRoot(host);
        flushSync(() => root!.render(draw()));
      },
      teardown: () => {
        root?.unmount();
        document.body.replaceChildren();
      },
      time: 1000,
    },
  );
});
