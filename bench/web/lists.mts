// The workspace people page, the tasks page, the meetings list and the
// documents list, each at 5,000 rows against the same page at 50, alternating
// in one run, in Chromium over the e2e build: from the arrival of the page's
// data to its first painted frame, and (all but people) from a search
// keystroke to the painted frame after it.
//   cd web && npx tsx ../bench/web/lists.mts [runs]
import type { Page } from "playwright-core";
import { seedReadyUser, startFakeBackend, type FakeBackend } from "../../tools/fake-backend";
import { firstPaint, keystroke, median, probe, report, signedInPage, withPageBench } from "./page-bench";

const RUNS = Number(process.argv[2]) || 5;
const SIZES = [5_000, 50] as const;
const PASSWORD = "long enough";

function seed(backend: FakeBackend, size: number) {
  const user = backend.addUser(`owner${size}@example.com`, PASSWORD);
  seedReadyUser(backend, user, { full_name: `Owner ${size}`, email: user.email });
  const workspaceId = backend.insertRows("workspaces", [{ name: `Team of ${size}`, owner_id: user.id }])[0]!.id as string;
  const others = Array.from({ length: size - 1 }, (_, i) => ({ id: crypto.randomUUID(), email: `p${size}-${i}@example.com`, full_name: `Person Number ${i}` }));
  backend.insertRows("profiles", others);
  backend.insertRows("workspace_members", [
    { workspace_id: workspaceId, user_id: user.id, role: "owner" },
    ...others.map((p, i) => ({ workspace_id: workspaceId, user_id: p.id, role: i % 10 === 0 ? "admin" : "member", billed_by_user_id: i % 3 === 0 ? user.id : null })),
  ]);
  const meeting = backend.insertRows("meetings", [{ owner_id: user.id, workspace_id: workspaceId, title: "Pipeline review", status: "completed" }])[0]!.id as string;
  const now = Date.now();
  backend.insertRows(
    "action_items",
    Array.from({ length: size }, (_, i) => ({
      meeting_id: meeting,
      title: `Follow up on item ${i}`,
      state: ["pending", "accepted", "accepted", "dismissed"][i % 4],
      proposed_due_at: i % 3 === 0 ? null : new Date(now + ((i % 40) - 10) * 86_400_000).toISOString(),
      created_at: new Date(now - i * 60_000).toISOString(),
    })),
  );
  backend.insertRows(
    "meetings",
    Array.from({ length: size }, (_, i) => ({
      owner_id: user.id,
      workspace_id: workspaceId,
      title: `Customer call ${i}`,
      status: i % 10 === 0 ? "scheduled" : "completed",
      duration_seconds: i % 3 === 0 ? null : 300 + i,
      starts_at: new Date(now - i * 3_600_000).toISOString(),
      created_at: new Date(now - i * 3_600_000).toISOString(),
    })),
  );
  backend.insertRows(
    "documents",
    Array.from({ length: size }, (_, i) => ({
      owner_id: user.id,
      workspace_id: workspaceId,
      name: `Contract ${i}`,
      state: i % 5 === 0 ? "filled" : "analyzed",
      summary_text: `Terms for customer ${i}`,
      created_at: new Date(now - i * 60_000).toISOString(),
    })),
  );
  return user;
}

await withPageBench(async ({ origin, browser, running }) => {
  const pages = new Map<number, Page>();
  // Each owner on a backend of its own: the fake scans every row of a table for each read, which
  // the hosted one doesn't, so the small owner's reads don't wait on the large one's rows.
  const small = await startFakeBackend();
  const backends = new Map([
    [5_000, running],
    [50, small],
  ]);
  for (const size of SIZES) {
    const backend = backends.get(size)!;
    const user = seed(backend.backend, size);
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await probe(context, backend.url, user.id);
    pages.set(size, await signedInPage(context, origin, user.email, PASSWORD));
  }
  const samples = (): Map<number, number[]> => new Map(SIZES.map((s) => [s, []]));
  const LISTS = [
    // The tasks page counts with reads of their own (HEAD) that the fake answers by scanning every item on
    // the bench's two cores while the list draws; they are sent on once it has painted, at both sizes.
    { name: "tasks", path: "/tasks", ready: "[data-testid=task-row]", search: "Search tasks…", counts: "/rest/v1/action_items" },
    { name: "meetings", path: "/meetings", ready: "[data-testid=meeting-row]", search: "Search by title or description…" },
    { name: "documents", path: "/documents", ready: "[data-testid=document-row]", search: "Search by document name or summary…" },
  ] as const;
  const people = samples();
  const paints = new Map(LISTS.map((l) => [l.name, samples()]));
  const keys = new Map(LISTS.map((l) => [l.name, samples()]));
  for (let run = 0; run < RUNS; run++) {
    for (const size of run % 2 === 0 ? SIZES : [...SIZES].reverse()) {
      const page = pages.get(size)!;
      people.get(size)!.push(await firstPaint(page, origin, "/workspace/people", "ul[aria-label=Members] li"));
      for (const list of LISTS) {
        let painted = () => {};
        const drawn = new Promise<void>((resolve) => (painted = resolve));
        if ("counts" in list)
          await page.route(
            (url) => url.pathname === list.counts,
            async (route) => {
              if (route.request().method() !== "HEAD") return route.fallback();
              await drawn;
              await route.continue();
            },
          );
        paints.get(list.name)!.get(size)!.push(await firstPaint(page, origin, list.path, list.ready));
        painted();
        await page.unrouteAll({ behavior: "wait" });
        for (let k = 0; k < 4; k++) {
          keys.get(list.name)!.get(size)!.push(await keystroke(page, list.search, "7"));
          await page.waitForTimeout(300);
        }
      }
    }
  }
  await small.close();
  const ratio = (label: string, of: Map<number, number[]>) =>
    console.log(`${label}: 5,000 vs 50, median ratio ${(median(of.get(5_000)!) / median(of.get(50)!)).toFixed(2)}×`);
  for (const size of SIZES) report(`workspace people: data to first paint, ${size} rows`, people.get(size)!);
  ratio("workspace people: data to first paint", people);
  for (const list of LISTS) {
    for (const size of SIZES) report(`${list.name}: data to first paint, ${size} rows`, paints.get(list.name)!.get(size)!);
    ratio(`${list.name}: data to first paint`, paints.get(list.name)!);
    for (const size of SIZES) report(`${list.name}: search keystroke to paint, ${size} rows`, keys.get(list.name)!.get(size)!);
  }
});
