// The front end's import rule, checked by scripts/check-layering from the
// repository root: the ground (core) and the shared layer under the areas,
// each area seen by the others and the app only through its face (index.ts),
// no circles, and no test support in what ships. Tests may reach across to
// what they test.
const areas = "(account|ask|brain|documents|meetings|recording|settings|tasks|workspaces)";
const tests = ["\\.test\\.tsx?$"];
const testSupport = "^(web/testing/|e2e/|tools/)";

module.exports = {
  forbidden: [
    {
      name: "ground-imports-above",
      comment: "web/core and web/shared stand below the areas and the app: they import neither",
      severity: "error",
      from: { path: "^web/(core|shared)/", pathNot: tests },
      to: { path: `^web/(app|${areas.slice(1, -1)})/` },
    },
    {
      name: "core-imports-shared",
      comment: "web/core is the ground: the shared layer stands on it, not the other way",
      severity: "error",
      from: { path: "^web/core/", pathNot: tests },
      to: { path: "^web/shared/" },
    },
    {
      name: "area-imports-app",
      comment: "an area stands below the app layer",
      severity: "error",
      from: { path: `^web/${areas}/`, pathNot: tests },
      to: { path: "^web/app/" },
    },
    {
      name: "area-inside",
      comment: "another area, and the app, import only an area's face (web/<area>/index.ts)",
      severity: "error",
      from: { path: "^web/([^/]+)/", pathNot: tests },
      to: { path: `^web/${areas}/`, pathNot: ["^web/$1/", `^web/${areas}/index\\.ts$`] },
    },
    {
      name: "no-circular",
      comment: "no import circles in the front end or the local backend",
      severity: "error",
      from: { path: "^(web|tools/fake-backend)/" },
      to: { circular: true },
    },
    {
      name: "product-imports-test-support",
      comment: "what ships imports no test support (web/testing, e2e, tools)",
      severity: "error",
      from: { path: "^web/", pathNot: [...tests, "^web/testing/", "^web/vite\\.config\\.ts$", "^web/vitest\\.setup\\.ts$"] },
      to: { path: testSupport },
    },
  ],
  options: {
    doNotFollow: { path: "node_modules" },
    exclude: { path: "(^|/)(node_modules|dist)/" },
    tsPreCompilationDeps: true,
    enhancedResolveOptions: { extensions: [".ts", ".tsx", ".mts", ".js", ".mjs", ".json"] },
  },
};
