// The windows that sit on top of a call (the meeting banner in each layout and
// the recording pill) read from their own pages in the real shell: the page
// lies inside its window with the app's fonts, nothing is cut, nothing scrolls
// and no scroll bar is drawn, for the longest texts.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, test } from "vitest";
import { runInShell } from "./support/shell";
import { mainWindow, sleep, visibleWindows, waitFor, x } from "./support/x11";

const artifacts = join(import.meta.dirname, "artifacts");
const BANNER = "Pendro — meeting starting";
const PILL = "Pendro Recording";
const LONG_TITLE = "Quarterly planning review with product, design, engineering and the whole leadership group";

interface Fit {
  window: { width: number; height: number };
  /** What scrolls: the page itself or any element with content beyond its box. */
  scrollers: string[];
  /** Room the page gives to scroll bars, across and down. */
  bars: { across: number; down: number };
  rootOverflow: string;
  /** Elements reaching past the window. */
  outside: string[];
  /** Texts cut short, apart from the title that is meant to end in an ellipsis. */
  cut: string[];
  title?: { ellipsis: boolean; oneLine: boolean };
}

/** Runs in each companion page at every load: measures it and hands the result to the test. */
const COMPANION_SCRIPT = `
  const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const until = async (check) => { while (!check()) await new Promise((r) => setTimeout(r, 50)); };
  await until(() => document.querySelector("[data-testid=meeting-banner], [data-testid=floating-pill]"));
  await document.fonts.ready;
  await frame();
  const page = document.querySelector("[data-testid=meeting-banner], [data-testid=floating-pill]");
  const name = (el) => (el.textContent.replace(/\\s+/g, " ").trim() || el.getAttribute("aria-label") || el.tagName).slice(0, 40);
  const measure = () => {
    const all = [document.documentElement, document.body, ...document.body.querySelectorAll("*")];
    const scrollers = all
      .filter((el) => el.scrollWidth > el.clientWidth + 0.5 || el.scrollHeight > el.clientHeight + 0.5)
      .filter((el) => el === document.documentElement || el === document.body || /auto|scroll/.test(getComputedStyle(el).overflow))
      .map(name);
    if (document.scrollingElement.scrollWidth > innerWidth || document.scrollingElement.scrollHeight > innerHeight) scrollers.push("the page");
    const outside = [...page.querySelectorAll("*")]
      .filter((el) => {
        const r = el.getBoundingClientRect();
        return r.width > 0 && (r.left < -0.5 || r.top < -0.5 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5);
      })
      .map(name);
    const title = page.querySelector("[data-banner-title]");
    const cut = [...page.querySelectorAll("p, button, span")]
      .filter((el) => el !== title && el.getClientRects().length > 0 && (el.scrollWidth > el.clientWidth + 0.5 || el.scrollHeight > el.clientHeight + 0.5))
      .map(name);
    const fit = {
      window: { width: innerWidth, height: innerHeight },
      scrollers,
      bars: { across: innerWidth - document.documentElement.clientWidth, down: innerHeight - document.documentElement.clientHeight },
      rootOverflow: getComputedStyle(document.documentElement).overflow,
      outside,
      cut,
    };
    if (title) {
      const t = getComputedStyle(title);
      fit.title = { ellipsis: t.textOverflow === "ellipsis" && title.scrollWidth > title.clientWidth, oneLine: title.getClientRects().length === 1 && title.clientHeight <= parseFloat(t.lineHeight) + 0.5 };
    }
    return fit;
  };
  const layout = page.dataset.layout ?? "pill";
  await step("fit", { layout, fit: measure() });
  if (layout === "video") {
    document.querySelector("[aria-label='More join options']").click();
    await until(() => innerHeight === 216);
    await frame();
    await step("fit", { layout: "video-menu", fit: measure() });
  }
`;

describe("the companion windows fit", () => {
  test("each banner layout and the pill lie inside their windows, with nothing cut and nothing scrolling", async () => {
    mkdirSync(artifacts, { recursive: true });
    const fits = new Map<string, Fit>();
    const run = await runInShell<string[]>(
      `const ipc = window.__PENDRO_IPC__;
       const shown = [];
       const banner = async (layout, args) => {
         await ipc.invoke("show_meeting_banner", { meetingId: "m1", title: ${JSON.stringify(LONG_TITLE)}, minutesUntil: 10, ...args });
         shown.push(await step("measured", layout));
         if (layout === "video") shown.push(await step("measured", "video-menu"));
         await ipc.invoke("hide_meeting_banner");
         await step("gone", ${JSON.stringify(BANNER)});
       };
       await banner("meeting", { variant: "plain", source: "meeting" });
       await banner("event", { variant: "plain", source: "event" });
       await banner("video", { variant: "video", source: "event", meetingUrl: "https://meet.google.com/abc-defg-hij" });
       await ipc.invoke("start_recording", { meetingId: "m", deepgramToken: "t" });
       await step("minimize-main");
       shown.push(await step("measured", "pill"));
       await ipc.invoke("stop_recording");
       return shown;`,
      {
        env: { PENDRO_FAKE_RECORDING: "1" },
        timeoutMs: 90_000,
        companionScript: COMPANION_SCRIPT,
        steps: async (name, data) => {
          if (name === "fit") {
            const { layout, fit } = data as { layout: string; fit: Fit };
            // The page waits for this answer, so the picture is of what was measured.
            const id = await waitFor(() => visibleWindows(layout === "pill" ? PILL : BANNER)[0], `the ${layout} window`);
            await sleep(200);
            x("import", "-window", "root", "-crop", cropOf(id), join(artifacts, `companion-${layout}.png`));
            fits.set(layout, fit);
            return null;
          }
          if (name === "measured") {
            const layout = String(data);
            await waitFor(() => fits.has(layout), `the ${layout} page's measures`, 20_000);
            return layout;
          }
          if (name === "gone") return waitFor(() => visibleWindows(String(data)).length === 0, "the banner to close");
          x("xdotool", "windowminimize", mainWindow());
          return null;
        },
      },
    );
    expect(run.stdout).not.toContain("E2E-COMPANION-ERROR");
    expect(run.result).toEqual(["meeting", "event", "video", "video-menu", "pill"]);
    const sizes: Record<string, { width: number; height: number }> = {
      meeting: { width: 360, height: 128 },
      event: { width: 360, height: 128 },
      video: { width: 360, height: 140 },
      "video-menu": { width: 360, height: 216 },
      pill: { width: 50, height: 56 },
    };
    for (const [layout, size] of Object.entries(sizes)) {
      const fit = fits.get(layout)!;
      expect({ layout, ...fit, title: undefined }).toEqual({
        layout,
        window: size,
        scrollers: [],
        bars: { across: 0, down: 0 },
        rootOverflow: "hidden",
        outside: [],
        cut: [],
        title: undefined,
      });
      if (layout !== "pill") expect({ layout, title: fit.title }).toEqual({ layout, title: { ellipsis: true, oneLine: true } });
    }
  }, 120_000);
});

/** The window's frame on the screen as `import -crop` takes it. */
function cropOf(id: string): string {
  const text = x("xdotool", "getwindowgeometry", "--shell", id);
  const value = (key: string) => Number(new RegExp(`^${key}=(-?\\d+)$`, "m").exec(text)?.[1]);
  return `${value("WIDTH")}x${value("HEIGHT")}+${value("X")}+${value("Y")}`;
}
