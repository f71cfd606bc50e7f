// The knowledge catch-up over the production bundle inside the fake shell:
// after sign-in the main window sends each summarised meeting to extraction,
// one after another, then asks for synthesis; a companion window does neither.
// Then the people list and an entity page as they look at 1280 × 800.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { expect, test } from "vitest";
import { seedReadyUser } from "../../tools/fake-backend";
import { ARTIFACTS, go, signIn, startBrowserBed, testHooks } from "../support/browser";
import { FakeShell } from "../support/fake-shell";
import { markMainTourSeen } from "../support/tours";
import { scaled } from "../support/time";

const bed = await startBrowserBed();
const { backend } = bed.backend;
const PASSWORD = "long enough";

const ada = backend.addUser("ada@example.com", PASSWORD);
seedReadyUser(backend, ada, { full_name: "Ada Lovelace", email: ada.email });

// Each summary a second after the one before: the catch-up sends the oldest first, and rows made in the same
// millisecond would fall back to the order of their random ids.
let summariesMade = 0;
function summarised(title: string): string {
  const id = backend.insertRows("meetings", [{ owner_id: ada.id, title, status: "completed" }])[0]!.id as string;
  const at = new Date(Date.UTC(2026, 0, 1) + 1000 * summariesMade++).toISOString();
  backend.insertRows("summaries", [{ meeting_id: id, summary_text: `${title} went well.`, generated_at: at, created_at: at }]);
  return id;
}

const brainCalls = () =>
  backend.requests
    .filter((r) => r.path.startsWith("/functions/v1/brain-"))
    .map((r) => ({ name: r.path.split("/").pop(), body: JSON.parse(r.body) as unknown }));

test("the main window extracts one meeting after another, then synthesises; a companion window sends neither", async () => {
  const ids = ["Kick-off", "Pricing", "Contract"].map(summarised);
  const extract = backend.functions.get("brain-extract")!;
  let inFlight = 0;
  let overlapped = false;
  backend.functions.set("brain-extract", async (ctx) => {
    overlapped ||= ++inFlight > 1;
    await new Promise((r) => setTimeout(r, 50));
    inFlight--;
    return extract(ctx);
  });

  const shell = new FakeShell().linuxDesktop().windows().answer("current_session_meeting_id", null).answer("get_control_server_info", { port: 1, token: "t" });
  const context = await bed.newContext();
  await markMainTourSeen(context, [ada.id]);
  const main = await shell.openWindow(context, "main", bed.origin + "/sign-in");
  await signIn(main, ada.email, PASSWORD);
  await expect.poll(() => backend.requestsTo("/functions/v1/brain-synthesize").length, { timeout: scaled(15_000) }).toBe(1);
  expect(brainCalls()).toEqual([
    ...ids.map((id) => ({ name: "brain-extract", body: { meeting_id: id } })),
    { name: "brain-synthesize", body: { scope: "personal" } },
  ]);
  expect(overlapped).toBe(false);

  // A meeting summarised since would be pending for a catch-up in the companion.
  summarised("Follow-up");
  const before = { brain: brainCalls().length, summaries: backend.requestsTo("/rest/v1/summaries").length };
  const taskChannels = () => backend.realtimeTopics().filter((t) => t.startsWith("realtime:tasks")).length;
  const channelsBefore = taskChannels();
  const pill = await shell.openWindow(context, "pill", bed.origin + "/floating-pill");
  await testHooks(pill);
  // The companion has loaded its per-user lists and joined their channels: its start-up has run.
  await expect.poll(taskChannels, { timeout: scaled(15_000) }).toBeGreaterThan(channelsBefore);
  expect({ brain: brainCalls().length, summaries: backend.requestsTo("/rest/v1/summaries").length }).toEqual(before);
  await context.close();
});

test("the people list with its duplicates open, and an entity page in edit mode", async () => {
  const ray = backend.addUser("ray@example.com", PASSWORD);
  seedReadyUser(backend, ray, { full_name: "Ray Reviewer", email: ray.email });
  const people = ["Jane Doe", "Jane", "Philip Jones", "Phillip Jones", "Maria Garcia", "Tom Baker", "Lena Fox"];
  backend.insertRows(
    "brain_entities",
    people.map((canonical_name, i) => ({
      id: `p${i}`,
      user_id: ray.id,
      kind: "person",
      canonical_name,
      mention_count: 10 - i,
      aliases: i === 0 ? ["JD"] : [],
    })),
  );
  backend.insertRows("brain_facts", [
    { user_id: ray.id, subject_entity_id: "p0", claim: "Leads procurement at Acme", confidence: 0.92 },
    { user_id: ray.id, subject_entity_id: "p0", claim: "Prefers email over calls", confidence: 0.71 },
    { user_id: ray.id, subject_entity_id: "p2", claim: "Runs the Berlin office", confidence: 0.8 },
  ]);
  const meetings = backend.insertRows(
    "meetings",
    ["Kick-off", "Pricing review", "Contract"].map((title, i) => ({ owner_id: ray.id, title, status: "completed", starts_at: `2026-11-0${i + 1}T10:00:00Z` })),
  );
  backend.insertRows(
    "brain_entity_mentions",
    meetings.map((m) => ({ user_id: ray.id, entity_id: "p0", source_type: "meeting", source_id: m.id })),
  );

  const context = await bed.newContext();
  await markMainTourSeen(context, [ray.id]);
  const page = await bed.openSignedIn(context, ray.email, PASSWORD);
  await go(page, "/relationships");
  await page.getByRole("button", { name: "2 possible duplicates — review & merge" }).click();
  await page.getByTestId("duplicates-panel").waitFor();
  expect(await page.getByTestId("duplicate-cluster").count()).toBe(2);
  mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: join(ARTIFACTS, "relationships-duplicates-1280x800.png") });

  await page.getByTestId("entity-row").filter({ hasText: "Jane Doe" }).click();
  await page.getByRole("button", { name: "Edit" }).click();
  await page.getByTestId("edit-bar").waitFor();
  expect(new URL(page.url()).pathname).toBe("/entity/p0");
  await page.screenshot({ path: join(ARTIFACTS, "entity-edit-1280x800.png") });
  await context.close();
});
