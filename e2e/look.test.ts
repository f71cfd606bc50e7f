// The app's own look in the real window (WebKitGTK), on screenshots at the
// main window's size and the smallest: native controls and scroll bars in the
// dark theme, nothing shifting sideways, the Feedback pill and the toasts off
// the controls, the viewer's title whole.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, test } from "vitest";
import { seedReadyUser, startFakeBackend } from "../tools/fake-backend";
import { generatePdf } from "../tools/fake-backend/functions/documents";
import { buildPort, runInShell } from "./support/shell";
import { mainWindow, sleep, waitFor, x } from "./support/x11";

const artifacts = join(import.meta.dirname, "artifacts");

interface AtEnd {
  covered: string[];
  scrolls: boolean;
  /** Whether the pill lies over the scrolling area at all, so that some scroll position puts content under it. */
  pillOverContent: boolean;
}
interface LookResult {
  "1280x800": AtEnd;
  "960x600": AtEnd;
  select: { appearance: string; background: string; color: string };
  checkbox: { appearance: string; background: string };
  gutter: string;
  shift: number;
  title: { lineHeight: number; fontSize: number };
  toastOverDownload: boolean;
  toastOverDownloadWide: boolean;
  toastOverTitle: boolean;
  toastOverTitleWide: boolean;
}

/** The page's side of the checks, run in the main window. */
const PAGE_SCRIPT = (email: string, password: string, userId: string, doc: string) => `
  const until = async (check, what, ms = 30000) => {
    const end = Date.now() + ms;
    while (!check()) {
      if (Date.now() > end) throw new Error("timed out waiting for " + what + ": " + document.body.innerText.slice(0, 400));
      await new Promise((r) => setTimeout(r, 100));
    }
  };
  const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const box = (el) => el.getBoundingClientRect().toJSON();
  const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  const button = (root, text) => [...root.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
  localStorage.setItem("pendro.tour.main.seen.${userId}", "2026-01-01T00:00:00.000Z");
  await until(() => document.querySelector("input[type=email]") && document.querySelector("input[type=password]"), "the sign-in form");
  const type = (input, value) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };
  type(document.querySelector("input[type=email]"), "${email}");
  type(document.querySelector("input[type=password]"), "${password}");
  document.querySelector("#sign-in-email").form.requestSubmit();
  await until(() => location.pathname === "/" && document.querySelector("[data-testid=page-title]"), "the frame");
  history.pushState(null, "", "/documents/${doc}");
  dispatchEvent(new PopStateEvent("popstate"));
  await until(() => document.querySelector("[data-testid=fill-row]") && document.querySelector("select"), "the document page");
  await document.fonts.ready;
  const main = document.querySelector("main");
  const out = {};

  // At each size, scrolled to the end: the Feedback pill covers no control of the page.
  const atEnd = async (size) => {
    main.scrollTop = main.scrollHeight;
    await frame();
    const pill = box(document.querySelector("[data-testid=feedback-button]"));
    const covered = [...main.querySelectorAll("button, input, select, textarea, a[href], [data-testid=fill-row]")]
      .filter((el) => el.getClientRects().length > 0 && overlap(pill, box(el)))
      .map((el) => el.textContent.trim() || el.getAttribute("aria-label") || el.tagName);
    out[size] = { covered, scrolls: main.scrollHeight > main.clientHeight, pillOverContent: overlap(pill, box(main)) };
    await step("shot", "look-document-end-" + size);
  };
  await step("size", { width: 1280, height: 800 });
  await frame();
  await atEnd("1280x800");
  main.scrollTop = 0;
  await frame();
  await step("shot", "look-document-1280x800");

  // Native controls and scroll bars in the page's own look; the column keeps its place when the page starts to scroll.
  const select = document.querySelector("select");
  const s = getComputedStyle(select);
  out.select = { appearance: s.appearance || s.webkitAppearance, background: s.backgroundColor, color: s.color };
  const probe = document.createElement("input");
  probe.type = "checkbox";
  select.parentElement.append(probe);
  const c = getComputedStyle(probe);
  out.checkbox = { appearance: c.appearance || c.webkitAppearance, background: c.backgroundColor };
  // Shown checked beside the select on the next screenshots.
  probe.checked = true;
  out.gutter = getComputedStyle(main).scrollbarGutter;
  // The content's width is the same whether the page scrolls or not.
  const column = main.firstElementChild;
  const scrolling = main.clientWidth;
  column.style.display = "none";
  await frame();
  const still = main.clientWidth;
  column.style.display = "";
  await frame();
  out.shift = scrolling - still;

  await step("size", { width: 960, height: 600 });
  await frame();
  await atEnd("960x600");
  main.scrollTop = 0;
  await frame();
  await step("shot", "look-document-960x600");

  // The viewer: its title whole, a toast off its footer.
  button(document, "View").click();
  await until(() => document.querySelector("[data-testid=fill-viewer] .react-pdf__Page canvas"), "the rendered page");
  const title = document.querySelector("[data-testid=fill-viewer] h2");
  const t = getComputedStyle(title);
  out.title = { lineHeight: parseFloat(t.lineHeight), fontSize: parseFloat(t.fontSize) };
  await step("shot", "look-viewer-title-960x600");
  await step("refuse-signing");
  button(document.querySelector("[data-testid=fill-viewer]"), "Download").click();
  await until(() => document.querySelector("[data-variant]"), "the toast");
  await frame();
  await new Promise((r) => setTimeout(r, 400));
  const download = button(document.querySelector("[data-testid=fill-viewer]"), "Download");
  out.toastOverDownload = overlap(box(document.querySelector("[data-variant]")), box(download));
  out.toastOverTitle = overlap(box(document.querySelector("[data-variant]")), box(title));
  await step("shot", "look-viewer-960x600");
  await step("size", { width: 1280, height: 800 });
  await frame();
  await new Promise((r) => setTimeout(r, 300));
  out.toastOverDownloadWide = overlap(box(document.querySelector("[data-variant]")), box(download));
  out.toastOverTitleWide = overlap(box(document.querySelector("[data-variant]")), box(title));
  await step("shot", "look-viewer-1280x800");
  return out;
`;

describe("the look in the real window", () => {
  test("dark controls and scroll bars, nothing shifts, the pill and toasts off the controls, at 1280 × 800 and 960 × 600", async () => {
    const running = await startFakeBackend({ port: buildPort("PENDRO_BACKEND_URL", "http") });
    try {
      const { backend } = running;
      const PASSWORD = "long enough";
      const lena = backend.addUser("lena@example.com", PASSWORD);
      seedReadyUser(backend, lena, { full_name: "Lena Look" });
      // One field: the fields card with its Save ends the page.
      const fields = [{ label: "Client", value: null }];
      const doc = backend.insertRows("documents", [{ owner_id: lena.id, name: "Engagement letter — signing", usage: "fill", state: "analyzed", fields }])[0]!
        .id as string;
      const path = `${lena.id}/fills/look.pdf`;
      backend.putObject("documents", path, generatePdf(1), "application/pdf", lena.id);
      backend.insertRows("document_fills", [
        {
          owner_id: lena.id,
          template_document_id: doc,
          state: "filled",
          counterparty_name: "Globex",
          fields: [{ label: "Client", value: "Globex" }],
          filled_storage_path: path,
        },
      ]);
      mkdirSync(artifacts, { recursive: true });

      const run = await runInShell<LookResult>(PAGE_SCRIPT(lena.email, PASSWORD, lena.id, doc), {
        timeoutMs: 100_000,
        steps: async (name, data) => {
          const id = await waitFor(() => mainWindow(), "the main window");
          if (name === "refuse-signing") {
            backend.injectFault({ path: "/storage/v1/object/sign/", method: "POST", status: 400, body: { message: "signing refused" } });
            return null;
          }
          if (name === "size") {
            const { width, height } = data as { width: number; height: number };
            x("xdotool", "windowsize", "--sync", id, String(width), String(height));
            await sleep(300);
            return null;
          }
          x("import", "-window", id, join(artifacts, `${String(data)}.png`));
          return null;
        },
      });
      const r = run.result;
      expect(r["1280x800"]).toEqual({ covered: [], scrolls: true, pillOverContent: false });
      expect(r["960x600"]).toEqual({ covered: [], scrolls: true, pillOverContent: false });
      expect(r.select.appearance).toBe("none");
      expect(r.select.background).toBe("rgb(20, 20, 22)");
      expect(r.checkbox).toEqual({ appearance: "none", background: "rgb(20, 20, 22)" });
      expect(r.gutter).toBe("stable");
      expect(r.shift).toBe(0);
      expect(r.title.lineHeight).toBeGreaterThanOrEqual(r.title.fontSize * 1.2);
      expect(r.toastOverDownload).toBe(false);
      expect(r.toastOverDownloadWide).toBe(false);
      expect(r.toastOverTitle).toBe(false);
      expect(r.toastOverTitleWide).toBe(false);
    } finally {
      await running.close();
    }
  }, 120_000);
});

interface WeekLook {
  blocks: number;
  oneLine: number;
  /** Blocks whose box leaves their day column. */
  outside: number;
  /** One-line blocks without their 4 px coloured left edge. */
  withoutEdge: number;
}

const WEEK_SCRIPT = (email: string, password: string, userId: string) => `
  const until = async (check, what, ms = 30000) => {
    const end = Date.now() + ms;
    while (!check()) {
      if (Date.now() > end) throw new Error("timed out waiting for " + what + ": " + document.body.innerText.slice(0, 400));
      await new Promise((r) => setTimeout(r, 100));
    }
  };
  const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  localStorage.setItem("pendro.tour.main.seen.${userId}", "2026-01-01T00:00:00.000Z");
  localStorage.setItem("pendro.calendar.view", "week");
  await until(() => document.querySelector("input[type=email]") && document.querySelector("input[type=password]"), "the sign-in form");
  const type = (input, value) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };
  type(document.querySelector("input[type=email]"), "${email}");
  type(document.querySelector("input[type=password]"), "${password}");
  document.querySelector("#sign-in-email").form.requestSubmit();
  await until(() => location.pathname === "/" && document.querySelector("[data-testid=page-title]"), "the frame");
  history.pushState(null, "", "/calendar");
  dispatchEvent(new PopStateEvent("popstate"));
  // A crowded week is drawn a column a frame: the grid is busy until the last.
  await until(() => document.querySelector("[data-testid=time-grid-body]:not([aria-busy]) [data-key^='event:']"), "the week");
  await document.fonts.ready;
  const out = {};
  const measure = (size) => {
    const blocks = [...document.querySelectorAll("[data-testid^=day-column-] [data-key^='event:']")];
    const inside = (b) => {
      const c = b.closest("[data-testid^=day-column-]").getBoundingClientRect();
      const r = b.getBoundingClientRect();
      return r.left >= c.left - 0.5 && r.right <= c.right + 0.5;
    };
    const oneLine = blocks.filter((b) => b.children.length === 0);
    out[size] = {
      blocks: blocks.length,
      oneLine: oneLine.length,
      outside: blocks.filter((b) => !inside(b)).length,
      withoutEdge: oneLine.filter((b) => {
        const s = getComputedStyle(b);
        return s.borderLeftWidth !== "4px" || s.borderLeftColor === "rgba(0, 0, 0, 0)" || s.borderLeftColor === s.backgroundColor;
      }).length,
    };
  };
  await step("size", { width: 1280, height: 800 });
  await frame();
  measure("1280x800");
  await step("shot", "look-calendar-week-1280x800");
  await step("size", { width: 960, height: 600 });
  await frame();
  measure("960x600");
  await step("shot", "look-calendar-week-960x600");
  return out;
`;

describe("the calendar's week in the real window", () => {
  test("a crowded week's blocks stay in their columns with their coloured edge, at 1280 × 800 and 960 × 600", async () => {
    const running = await startFakeBackend({ port: buildPort("PENDRO_BACKEND_URL", "http") });
    try {
      const { backend } = running;
      const PASSWORD = "long enough";
      const wes = backend.addUser("wes@example.com", PASSWORD);
      seedReadyUser(backend, wes, { full_name: "Wes Week" });
      // Eight at once through each working day of this week, in all three sources: lanes and "+N more".
      const sunday = new Date();
      sunday.setHours(0, 0, 0, 0);
      sunday.setDate(sunday.getDate() - sunday.getDay());
      backend.insertRows(
        "calendar_events",
        Array.from({ length: 7 * 40 }, (_, i) => {
          const start = new Date(sunday.getTime() + (i % 7) * 86_400_000 + (8 * 60 + ((i * 37) % 600)) * 60_000);
          const source = ["pendro", "google", "outlook"][i % 3]!;
          return {
            owner_id: wes.id,
            title: `Planning session ${i}`,
            source,
            sync_state: source === "pendro" ? "local" : "synced",
            starts_at: start.toISOString(),
            ends_at: new Date(start.getTime() + (i % 5 === 0 ? 60 : 30) * 60_000).toISOString(),
          };
        }),
      );
      mkdirSync(artifacts, { recursive: true });
      const run = await runInShell<Record<"1280x800" | "960x600", WeekLook>>(WEEK_SCRIPT(wes.email, PASSWORD, wes.id), {
        timeoutMs: 100_000,
        steps: async (name, data) => {
          const id = await waitFor(() => mainWindow(), "the main window");
          if (name === "size") {
            const { width, height } = data as { width: number; height: number };
            x("xdotool", "windowsize", "--sync", id, String(width), String(height));
            await sleep(300);
            return null;
          }
          x("import", "-window", id, join(artifacts, `${String(data)}.png`));
          return null;
        },
      });
      for (const size of ["1280x800", "960x600"] as const) {
        const look = run.result[size];
        expect(look.blocks, size).toBeGreaterThan(50);
        expect(look.oneLine, size).toBeGreaterThan(look.blocks / 2);
        expect({ outside: look.outside, withoutEdge: look.withoutEdge }, size).toEqual({ outside: 0, withoutEdge: 0 });
      }
    } finally {
      await running.close();
    }
  }, 120_000);
});
