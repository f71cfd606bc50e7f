// @vitest-environment node
// The meetings list's tiles for an owner of 50 meetings and one of 50,000,
// against the fake backend: the reads one count of the tiles makes (printed
// first, with the backend's sums and without) and how long it takes.
//   cd web && npx vitest bench --run --dir ../bench meetings-tiles
import { bench, describe } from "vitest";
import { installFakeBackend } from "../../web/testing/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../../web/core/backend/client");
const { countMeetingTiles } = await import("../../web/meetings/meetings-reads");

const PASSWORD = "long enough";
const SIZES = [50, 50_000] as const;
const owners = new Map(SIZES.map((size) => [size, backend.addUser(`owner${size}@example.com`, PASSWORD)]));
const now = Date.now();
for (const [size, owner] of owners)
  backend.insertRows(
    "meetings",
    Array.from({ length: size }, (_, i) => ({
      owner_id: owner.id,
      title: `Customer call ${i}`,
      status: i % 10 === 0 ? "scheduled" : i % 25 === 1 ? "recording" : "completed",
      duration_seconds: i % 3 === 0 ? null : 300 + i,
      created_at: new Date(now - i * 3_600_000).toISOString(),
    })),
  );

const signIn = async (size: number) => {
  await supabase.auth.signOut();
  await supabase.auth.signInWithPassword({ email: owners.get(size)!.email, password: PASSWORD });
};
const reads = () => backend.requestsTo("/rest/v1/meetings").length;

const rows: string[] = [];
for (const sums of [true, false]) {
  backend.aggregatesEnabled = sums;
  for (const size of SIZES) {
    await signIn(size);
    const before = reads();
    const tiles = await countMeetingTiles(null);
    rows.push(`| ${size.toLocaleString("en-US")} | ${sums ? "on" : "off"} | ${reads() - before} | ${tiles?.minutesCaptured.toLocaleString("en-US")} |`);
  }
}
backend.aggregatesEnabled = true;
console.log(["| meetings | backend's sums | reads | min captured |", "|---|---|---|---|", ...rows].join("\n"));

describe("the meetings tiles, one count", () => {
  for (const size of SIZES)
    bench(`${size.toLocaleString("en-US")} meetings`, async () => void (await countMeetingTiles(null)), {
      iterations: 10,
      warmupIterations: 2,
      setup: () => signIn(size),
    });
});
