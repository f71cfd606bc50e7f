// @vitest-environment node
// Grouping and duplicate clustering over realistic names: shared first names,
// typos, initials and company suffixes, at the loaded brain's bound (500
// entities, 124,750 comparisons) and ten times past it (5,000, ~12.5 million).
//   cd web && npx vitest bench --run --dir ../bench brain-clusters
import { bench, describe } from "vitest";
import { clusterEntities, groupEntities } from "../../web/brain/grouping";
import { realisticEntities } from "./name-samples";

for (const count of [500, 5_000]) {
  const people = realisticEntities(count, "person");
  const companies = realisticEntities(count, "company");
  describe(`${count.toLocaleString("en")} entities`, () => {
    bench("people: group, then cluster", () => {
      clusterEntities(groupEntities(people));
    }, { iterations: count > 1000 ? 3 : 20, warmupIterations: 1 });
    bench("companies: group, then cluster", () => {
      clusterEntities(groupEntities(companies));
    }, { iterations: count > 1000 ? 3 : 20, warmupIterations: 1 });
  });
}
