// The front end's import rule, checked by scripts/check-layering from the
// repository root: the ground (core) and the shared layer under the areas,
// the areas on floors, each area seen by the others and the app only through
// its face (index.ts), no circles inside a folder, and no test support in what
// ships. Tests may reach across to what they test.
//
// The areas' floors, bottom to top (docs/architecture.md): an area imports
// only areas on the floors below its own. A wrong-way import is named once,
// by the two floors it joins; the circle it closes through other folders is
// not reported again.
const floors = [["documents", "tasks", "workspaces"], ["account", "brain"], ["recording", "settings"], ["ask"], ["meetings"]];
const areas = `(${floors.flat().join("|")})`;
const tests = ["\\.test\\.tsx?$"];
const testSupport = "^(web/testing/|e2e/|tools/)";

// One rule for each floor and each floor at or above it that it must not import.
const floorRules = floors.flatMap((lower, i) =>
  floors.slice(i).flatMap((upper, k) => {
    const j = i + k;
    if (j === i && lower.length === 1) return [];
    const name = (n) => `floor ${n + 1} (${floors[n].join(", ")})`;
    return [
      {
        name: `floor-${i + 1}-imports-floor-${j + 1}`,
        comment: j === i ? `${name(i)}: the areas of one floor don't import each other` : `${name(i)} stands below ${name(j)}: the import runs the wrong way`,
        severity: "error",
        from: { path: `^web/(${lower.join("|")})/`, pathNot: tests },
        to: { path: `^web/(${upper.join("|")})/`, pathNot: "^web/$1/" },
      },
    ];
  }),
);

module.exports = {
  forbidden: [
    ...floorRules,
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
      comment: "no import circles inside a folder of the front end, or in the local backend",
      severity: "error",
      from: { path: "^(web/[^/]+|tools/fake-backend)/" },
      to: { circular: true, viaOnly: { path: "^$1/" } },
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
