// The production build: initial JavaScript within budget, no gallery, no test hooks,
// the PDF renderer only in the viewer's chunk with its worker among the assets.
import { brotliCompressSync, constants } from "node:zlib";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, expect, test } from "vitest";
import { viteBuild } from "../support/web-build";

const BUDGET_BYTES = 350 * 1024;
const dist = mkdtempSync(join(tmpdir(), "pendro-web-prod-"));
afterAll(() => rmSync(dist, { recursive: true, force: true }));

test("initial JavaScript stays within 350 KB compressed", () => {
  viteBuild("production", dist);
  const html = readFileSync(join(dist, "index.html"), "utf8");
  const initial = [...html.matchAll(/<(?:script[^>]*src|link[^>]*rel="modulepreload"[^>]*href)="([^"]+\.js)"/g)].map((m) => m[1] ?? "");
  expect(initial.length).toBeGreaterThan(0);
  const compressed = initial.reduce(
    (total, path) => total + brotliCompressSync(readFileSync(join(dist, path)), { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length,
    0,
  );
  console.log(`initial JavaScript: ${initial.length} file(s), ${(compressed / 1024).toFixed(1)} KB brotli`);
  expect(compressed).toBeLessThanOrEqual(BUDGET_BYTES);

  const assets = readdirSync(join(dist, "assets"));
  expect(assets.filter((f) => /KitGallery|e2e-hooks/.test(f))).toEqual([]);
  const scripts = assets.filter((f) => f.endsWith(".js")).map((f) => readFileSync(join(dist, "assets", f), "utf8"));
  expect(scripts.some((s) => s.includes("__PENDRO_TEST__") || s.includes("__PENDRO_E2E__"))).toBe(false);

  // The PDF renderer lives only in the viewer's own chunk, which names the worker shipped beside it.
  const withPdfJs = assets.filter((f) => f.endsWith(".js") && readFileSync(join(dist, "assets", f), "utf8").includes("GlobalWorkerOptions"));
  expect(withPdfJs).toEqual([expect.stringMatching(/^fill-viewer-modal-[\w-]+\.js$/)]);
  const worker = assets.find((f) => /^pdf\.worker\.min-[\w-]+\.mjs$/.test(f));
  expect(worker).toBeDefined();
  expect(readFileSync(join(dist, "assets", withPdfJs[0]!), "utf8")).toContain(worker);
  expect(assets.some((f) => /^fill-viewer-modal-[\w-]+\.css$/.test(f))).toBe(true);
});
