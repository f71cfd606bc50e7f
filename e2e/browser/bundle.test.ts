// The production build: initial JavaScript within budget, each page its own chunk,
// no gallery, no test hooks, the PDF renderer only in the viewer's chunk with its
// worker among the assets.
import { brotliCompressSync, constants } from "node:zlib";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, expect, test } from "vitest";
import { viteBuild } from "../support/web-build";

const BUDGET_BYTES = 230 * 1024;

// The pages, each loaded when first shown; the pill's and the banner's share one chunk.
const PAGES = [
  "tasks/Dashboard.tsx",
  "tasks/TasksPage.tsx",
  "tasks/calendar/CalendarPage.tsx",
  "tasks/NotificationsPage.tsx",
  "documents/DocumentsPage.tsx",
  "documents/DocumentDetailPage.tsx",
  "settings/Pages.tsx",
  "settings/AppsSkillsPage.tsx",
  "workspaces/Pages.tsx",
  "workspaces/PeoplePage.tsx",
  "workspaces/SettingsPage.tsx",
  "ask/Drawer.tsx",
  "ask/ComposeEmailDialog.tsx",
  "brain/RelationshipsPage.tsx",
  "brain/EntityPage.tsx",
  "brain/InsightsPage.tsx",
  "brain/KnowledgePage.tsx",
  "meetings/MeetingsPage.tsx",
  "meetings/TranscriptPage.tsx",
  "meetings/MeetingReviewPage.tsx",
  "recording/live/LiveRecordingPage.tsx",
  "recording/CompanionPages.tsx",
  "recording/CopilotPopoutPage.tsx",
  "account/OnboardingPage.tsx",
  "account/MfaPages.tsx",
];

interface ManifestChunk {
  file: string;
  isEntry?: boolean;
  isDynamicEntry?: boolean;
  imports?: string[];
  dynamicImports?: string[];
}

/** The chunks that load with `keys`: each and what it imports, not what it may load later. */
function loadedWith(manifest: Record<string, ManifestChunk>, keys: string[]): Set<string> {
  const seen = new Set<string>();
  const visit = (k: string) => {
    if (seen.has(k) || !manifest[k]) return;
    seen.add(k);
    for (const next of manifest[k].imports ?? []) visit(next);
  };
  keys.forEach(visit);
  return seen;
}

function initialBrotli(html: string): { files: string[]; bytes: number } {
  const files = [...html.matchAll(/<(?:script[^>]*src|link[^>]*rel="modulepreload"[^>]*href)="([^"]+\.js)"/g)].map((m) => m[1] ?? "");
  const bytes = files.reduce(
    (total, path) => total + brotliCompressSync(readFileSync(join(dist, path)), { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length,
    0,
  );
  return { files, bytes };
}
const dist = mkdtempSync(join(tmpdir(), "pendro-web-prod-"));
afterAll(() => rmSync(dist, { recursive: true, force: true }));

test("initial JavaScript stays within 230 KB compressed, each page in a chunk of its own", () => {
  viteBuild("production", dist, ["--manifest", "--config", join(import.meta.dirname, "..", "support", "chunk-modules.vite.config.ts")]);
  const { files: initial, bytes: compressed } = initialBrotli(readFileSync(join(dist, "index.html"), "utf8"));
  expect(initial.length).toBeGreaterThan(0);
  console.log(`initial JavaScript: ${initial.length} file(s), ${(compressed / 1024).toFixed(1)} KB brotli`);
  expect(compressed).toBeLessThanOrEqual(BUDGET_BYTES);

  const manifest = JSON.parse(readFileSync(join(dist, ".vite", "manifest.json"), "utf8")) as Record<string, ManifestChunk>;
  const entry = manifest["index.html"]!;
  expect(entry.isEntry).toBe(true);
  const chunks = PAGES.map((page) => ({ page, lazy: manifest[page]?.isDynamicEntry === true, file: manifest[page]?.file }));
  expect(chunks.filter((c) => !c.lazy || c.file === entry.file)).toEqual([]);
  expect(new Set(chunks.map((c) => c.file)).size).toBe(PAGES.length);

  // The companion windows' entry and their pages load nothing of the main window's: not its
  // entry (the frame, the routes), not another page.
  expect(manifest["companion.html"]?.isEntry).toBe(true);
  const companionPages = ["recording/CompanionPages.tsx", "recording/CopilotPopoutPage.tsx"];
  const companion = loadedWith(manifest, ["companion.html", ...companionPages]);
  expect([...companion].filter((k) => manifest[k]!.file === entry.file || /^app\/(frame|routes|main)/.test(k))).toEqual([]);
  expect(PAGES.filter((page) => !companionPages.includes(page) && companion.has(page))).toEqual([]);
  // By module, wherever the bundler put them: of the app's folder only the entry and its error
  // boundary (not the main window's wiring, frame or routes), and none of the areas the pages don't use.
  const chunkModules = JSON.parse(readFileSync(join(dist, "chunk-modules.json"), "utf8")) as Record<string, string[]>;
  const companionModules = [...companion]
    .flatMap((k) => chunkModules[manifest[k]!.file] ?? [])
    .filter((id) => !id.includes("/node_modules/"))
    .map((id) => id.slice(id.lastIndexOf("/web/") + "/web/".length));
  expect(companionModules).toContain("app/CompanionMain.tsx");
  expect(
    companionModules.filter(
      (id) => /^(app|brain|tasks|settings|workspaces|account|meetings|ask|shared\/integrations)\//.test(id) && !/^app\/(CompanionMain\.tsx|root\/)/.test(id),
    ),
  ).toEqual([]);
  // The frame's sidebar, wherever the bundler put it.
  const companionFiles = [...companion].map((k) => readFileSync(join(dist, manifest[k]!.file), "utf8"));
  expect(companionFiles.filter((text) => text.includes("Take the tour"))).toEqual([]);
  const companionInitial = initialBrotli(readFileSync(join(dist, "companion.html"), "utf8"));
  console.log(`companion entry: ${companionInitial.files.length} file(s), ${(companionInitial.bytes / 1024).toFixed(1)} KB brotli`);
  expect(companionInitial.bytes).toBeLessThan(compressed * 0.6);

  const assets = readdirSync(join(dist, "assets"));
  expect(assets.filter((f) => /KitGallery|e2e-hooks/.test(f))).toEqual([]);
  const scripts = assets.filter((f) => f.endsWith(".js")).map((f) => readFileSync(join(dist, "assets", f), "utf8"));
  expect(scripts.some((s) => s.includes("__PENDRO_TEST__") || s.includes("__PENDRO_E2E__"))).toBe(false);

  // The PDF renderer lives only in the viewer's own chunk, which names the worker shipped beside it.
  const withPdfJs = assets.filter((f) => f.endsWith(".js") && readFileSync(join(dist, "assets", f), "utf8").includes("GlobalWorkerOptions"));
  expect(withPdfJs).toEqual([expect.stringMatching(/^FillViewerModal-[\w-]+\.js$/)]);
  const worker = assets.find((f) => /^pdf\.worker\.min-[\w-]+\.mjs$/.test(f));
  expect(worker).toBeDefined();
  expect(readFileSync(join(dist, "assets", withPdfJs[0]!), "utf8")).toContain(worker);
  expect(assets.some((f) => /^FillViewerModal-[\w-]+\.css$/.test(f))).toBe(true);
});
