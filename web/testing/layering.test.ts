// @vitest-environment node
// The front end's import rule, run by scripts/check-layering on small trees:
// a clean one passes, and each planted import is refused under its rule.
import { execFile } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterAll, expect, test } from "vitest";

const CHECK = join(import.meta.dirname, "../../scripts/check-layering");
const roots: string[] = [];

const clean: Record<string, string> = {
  "web/core/a.ts": "export const a = 1;\n",
  "web/shared/s.ts": 'import { a } from "../core/a";\nexport const s = a;\n',
  "web/tasks/stores.ts": 'import { s } from "../shared/s";\nexport const stores = s;\n',
  "web/tasks/index.ts": '// The tasks area.\nexport { stores } from "./stores";\n',
  "web/meetings/list.ts": 'import { stores } from "../tasks";\nimport { s } from "../shared/s";\nexport const list = stores + s;\n',
  "web/meetings/index.ts": '// The meetings area.\nexport { list } from "./list";\n',
  "web/app/App.ts": 'import { list } from "../meetings";\nimport { a } from "../core/a";\nexport const app = list + a;\n',
  "web/testing/fake.ts": "export const fake = 1;\n",
  "web/meetings/list.test.ts": 'import { fake } from "../testing/fake";\nimport { stores } from "../tasks/stores";\nexport const t = fake + stores;\n',
  "web/settings/index.ts": "// The settings area.\nexport const settings = 1;\n",
  "tools/fake-backend/engine.ts": "export const engine = 1;\n",
};

// One import per rule, with the file that makes it; a circle is named once, from either end.
const planted: { rule: string; file: string; text: string; named?: string }[] = [
  { rule: "ground-imports-above", file: "web/core/b.ts", text: 'import { list } from "../meetings";\nexport const b = list;\n' },
  { rule: "ground-imports-above", file: "web/shared/t.ts", text: 'import { app } from "../app/App";\nexport const t = app;\n' },
  { rule: "core-imports-shared", file: "web/core/c.ts", text: 'import { s } from "../shared/s";\nexport const c = s;\n' },
  { rule: "area-imports-app", file: "web/tasks/x.ts", text: 'import { app } from "../app/App";\nexport const x = app;\n' },
  { rule: "area-inside", file: "web/meetings/y.ts", text: 'import { stores } from "../tasks/stores";\nexport const y = stores;\n' },
  { rule: "area-inside", file: "web/app/Routes.ts", text: 'import { list } from "../meetings/list";\nexport const r = list;\n' },
  { rule: "no-circular", named: "web/tasks/[pq]\\.ts", file: "web/tasks/p.ts", text: 'import { q } from "./q";\nexport const p = () => q;\n' },
  { rule: "no-circular", named: "web/tasks/[pq]\\.ts", file: "web/tasks/q.ts", text: 'import { p } from "./p";\nexport const q = () => p;\n' },
  {
    rule: "no-circular",
    named: "tools/fake-backend/(tables|rows)\\.ts",
    file: "tools/fake-backend/tables.ts",
    text: 'import { rows } from "./rows";\nexport const tables = () => rows;\n',
  },
  {
    rule: "no-circular",
    named: "tools/fake-backend/(tables|rows)\\.ts",
    file: "tools/fake-backend/rows.ts",
    text: 'import { tables } from "./tables";\nexport const rows = () => tables;\n',
  },
  { rule: "floor-3-imports-floor-3", file: "web/recording/r.ts", text: 'import { settings } from "../settings";\nexport const r = settings;\n' },
  { rule: "product-imports-test-support", file: "web/meetings/z.ts", text: 'import { fake } from "../testing/fake";\nexport const z = fake;\n' },
];

function tree(files: Record<string, string>): string {
  const root = mkdtempSync(join(tmpdir(), "pendro-web-layering-"));
  roots.push(root);
  for (const [file, text] of Object.entries(files)) {
    mkdirSync(dirname(join(root, file)), { recursive: true });
    writeFileSync(join(root, file), text);
  }
  return root;
}

function check(root: string): Promise<{ code: number; output: string }> {
  return new Promise((resolve) => {
    execFile(CHECK, ["--web", root], (error, stdout, stderr) => resolve({ code: error ? Number(error.code ?? 1) : 0, output: stdout + stderr }));
  });
}

afterAll(() => {
  for (const root of roots) rmSync(root, { recursive: true, force: true });
});

test("a tree that keeps the rule passes; tests may reach inside what they test", async () => {
  const { code, output } = await check(tree(clean));
  expect(output).toContain("layering: web ok");
  expect(code).toBe(0);
}, 60_000);

test("each planted import is refused and named under its rule", async () => {
  const { code, output } = await check(tree({ ...clean, ...Object.fromEntries(planted.map((p) => [p.file, p.text])) }));
  expect(code).not.toBe(0);
  for (const { rule, file, named } of planted) expect(output).toMatch(new RegExp(`error ${rule}: ${named ?? file.replace(/\./g, "\\.")} →`));
  // Nothing of the clean tree is named.
  for (const file of Object.keys(clean)) expect(output).not.toContain(`: ${file} →`);
}, 60_000);

test("an import up the areas' floors is one error naming both floors, not the circle it closes", async () => {
  // meetings (floor 5) reads tasks (floor 1); tasks now reads meetings back.
  const { code, output } = await check(
    tree({
      ...clean,
      "web/tasks/index.ts": '// The tasks area.\nexport { stores } from "./stores";\nexport { w } from "./w";\n',
      "web/tasks/w.ts": 'import { list } from "../meetings";\nexport const w = () => list;\n',
    }),
  );
  expect(code).not.toBe(0);
  expect(output.match(/^\s*error /gm)).toHaveLength(1);
  expect(output).toMatch(/error floor-1-imports-floor-5: web\/tasks\/w\.ts → web\/meetings\/index\.ts/);
}, 60_000);
