// @vitest-environment node
// Grouping and duplicate clustering over realistic names: shared first names,
// typos, initials and company suffixes, at the loaded brain's bound (500
// entities, 124,750 comparisons) and ten times past it (5,000, ~12.5 million).
//   cd web && npx vitest bench --run --dir ../bench brain-clusters
import { bench, describe } from "vitest";
import { clusterEntities, groupEntities } from "../../web/brain/grouping";
import { realisticEntities } from "./name-samples";

for (const count of [500, 5_000]) {
  // Enough raw names that `count` distinct ones remain after grouping.
  const raw = { person: realisticEntities(count * 2, "person"), company: realisticEntities(count * 2, "company") };
  const options = { iterations: count > 1000 ? 3 : 20, warmupIterations: 1 };
  describe(`${count.toLocaleString("en")} entities`, () => {
    for (const kind of ["person", "company"] as const) {
      const grouped = groupEntities(raw[kind]).slice(0, count);
      if (grouped.length < count) throw new Error(`only ${grouped.length} distinct ${kind} names`);
      bench(`${kind}: group ${(count * 2).toLocaleString("en")} rows`, () => void groupEntities(raw[kind]), options);
      bench(`${kind}: cluster ${count.toLocaleString("en")}`, () => void clusterEntities(grouped), options);
    }
  });
}

// The relationships list read 500 rows at a time to 5,000: each "Show more" groups and clusters everything loaded.
describe("paging through 5,000 rows, 500 at a time", () => {
  for (const kind of ["person", "company"] as const) {
    const rows = realisticEntities(5_000, kind);
    bench(
      `${kind}: ten pages, each loaded list clustered`,
      () => {
        for (let loaded = 500; loaded <= rows.length; loaded += 500) void clusterEntities(groupEntities(rows.slice(0, loaded)));
      },
      { iterations: 2, warmupIterations: 0 },
    );
  }
});
