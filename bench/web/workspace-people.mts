// The workspace people page with 1,000 members and 200 open invitations, in
// Chromium over the e2e build: from the arrival of its data to the first
// painted frame of the roster (the rows in view: the list draws no others),
// and from a paste of 2,000 addresses into
// the invite form to the frame that shows their chips.
//   cd web && npx tsx ../bench/web/workspace-people.mts [runs]
import { seedReadyUser } from "../../tools/fake-backend";
import { AFTER_PAINT, report, signedInPage, withPageBench } from "./page-bench";

const MEMBERS = 1_000;
const INVITES = 200;
const PASTED = 2_000;
const RUNS = Number(process.argv[2]) || 5;
const PASSWORD = "long enough";

declare global {
  interface Window {
    __benchDataAt: number | null;
    __benchFirstPaint: number | null;
  }
}

// Mixed separators and case, and every tenth address a repeat in other case: 1,800 chips.
const PASTE_TEXT = Array.from({ length: PASTED }, (_, i) => (i % 10 === 9 ? `New${i - 1}@Example.com` : `new${i}@example.com`))
  .map((address, i) => address + [", ", "; ", "\n", " "][i % 4])
  .join("");
const CHIPS = PASTED - PASTED / 10;

await withPageBench(async ({ origin, browser, running }) => {
  const { backend } = running;
  const user = backend.addUser("bench@example.com", PASSWORD);
  seedReadyUser(backend, user, { full_name: "Bench Owner", email: user.email });
  const workspaceId = backend.insertRows("workspaces", [{ name: "Big Team", owner_id: user.id }])[0]!.id as string;
  // The roster names people by their profiles; no account is needed for that.
  const others = Array.from({ length: MEMBERS - 1 }, (_, i) => ({ id: crypto.randomUUID(), email: `person${i}@example.com`, full_name: `Person Number ${i}` }));
  backend.insertRows("profiles", others);
  backend.insertRows("workspace_members", [
    { workspace_id: workspaceId, user_id: user.id, role: "owner" },
    ...others.map((p, i) => ({ workspace_id: workspaceId, user_id: p.id, role: i % 10 === 0 ? "admin" : "member", billed_by_user_id: i % 3 === 0 ? user.id : null })),
  ]);
  backend.insertRows(
    "workspace_invites",
    Array.from({ length: INVITES }, (_, i) => ({ workspace_id: workspaceId, email: `invitee${i}@example.com`, expires_at: "2099-01-01T00:00:00.000Z" })),
  );

  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(
    ([url, userId, afterPaint]) => {
      (window as unknown as { __PENDRO_E2E__: unknown }).__PENDRO_E2E__ = { backendUrl: url };
      localStorage.setItem(`pendro.tour.main.seen.${userId}`, "2026-01-01T00:00:00.000Z");
      window.__benchDataAt = null;
      window.__benchFirstPaint = null;
      // The data: the last backend read that had arrived when the roster was drawn.
      const paint = eval(afterPaint) as (done: (at: number) => void) => void;
      const observer = new MutationObserver(() => {
        if (!document.querySelector("ul[aria-label=Members]")?.children.length) return;
        observer.disconnect();
        const reads = (performance.getEntriesByType("resource") as PerformanceResourceTiming[]).filter((e) => e.name.includes("/rest/v1/"));
        window.__benchDataAt = Math.max(...reads.map((e) => e.responseEnd));
        paint((at) => (window.__benchFirstPaint = at));
      });
      document.addEventListener("DOMContentLoaded", () => observer.observe(document.body, { childList: true, subtree: true }));
    },
    [running.url, user.id, AFTER_PAINT] as const,
  );

  const page = await signedInPage(context, origin, user.email, PASSWORD);

  const firstPaint: number[] = [];
  const paste: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    await page.goto(`${origin}/workspace/people`);
    await page.waitForFunction(() => window.__benchFirstPaint !== null && window.__benchDataAt !== null, undefined, { timeout: 120_000 });
    firstPaint.push(await page.evaluate(() => window.__benchFirstPaint! - window.__benchDataAt!));
    // The store's load after the sidebar mounts reloads the page once: paste into the settled form.
    await page.waitForFunction(() => window.__PENDRO_TEST__?.stores.workspaces.getState().loaded === true);
    await page.waitForTimeout(200);
    await page.waitForFunction(() => (document.querySelector("ul[aria-label=Members]")?.children.length ?? 0) > 0, undefined, { timeout: 120_000 });
    const took = await page.evaluate(
      ([text, afterPaint]) =>
        new Promise<number>((resolve) => {
          const field = document.querySelector<HTMLInputElement>("input[aria-label='Email addresses']")!;
          const data = new DataTransfer();
          data.setData("text/plain", text);
          const start = performance.now();
          field.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
          (eval(afterPaint) as (done: (at: number) => void) => void)((at) => resolve(at - start));
        }),
      [PASTE_TEXT, AFTER_PAINT] as const,
    );
    const chips = await page.locator("[aria-label='Addresses to invite'] > span").count();
    if (chips !== CHIPS) throw new Error(`the paste drew ${chips} chips, not ${CHIPS}`);
    paste.push(took);
  }
  report(`${MEMBERS} members and ${INVITES} invitations: data to first paint`, firstPaint);
  report(`a paste of ${PASTED} addresses (${CHIPS} chips) to paint`, paste);
});
