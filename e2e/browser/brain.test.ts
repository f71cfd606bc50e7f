// The knowledge catch-up over the production bundle inside the fake shell:
// after sign-in the main window sends each summarised meeting to extraction,
// one after another, then asks for synthesis; a companion window does neither.
import { expect, test } from "vitest";
import { seedReadyUser } from "../../tools/fake-backend";
import { signIn, startBrowserBed, testHooks } from "../support/browser";
import { FakeShell } from "../support/fake-shell";
import { markMainTourSeen } from "../support/tours";

const bed = await startBrowserBed();
const { backend } = bed.backend;
const PASSWORD = "long enough";

const ada = backend.addUser("ada@example.com", PASSWORD);
seedReadyUser(backend, ada, { full_name: "Ada Lovelace", email: ada.email });

function summarised(title: string): string {
  const id = backend.insertRows("meetings", [{ owner_id: ada.id, title, status: "completed" }])[0]!.id as string;
  backend.insertRows("summaries", [{ meeting_id: id, summary_text: `${title} went well.`, generated_at: new Date().toISOString() }]);
  return id;
}

const brainCalls = () => backend.requests.filter((r) => r.path.startsWith("/functions/v1/brain-")).map((r) => ({ name: r.path.split("/").pop(), body: JSON.parse(r.body) as unknown }));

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
  await expect.poll(() => backend.requestsTo("/functions/v1/brain-synthesize").length, { timeout: 15_000 }).toBe(1);
  expect(brainCalls()).toEqual([...ids.map((id) => ({ name: "brain-extract", body: { meeting_id: id } })), { name: "brain-synthesize", body: { scope: "personal" } }]);
  expect(overlapped).toBe(false);

  // A meeting summarised since would be pending for a catch-up in the companion.
  summarised("Follow-up");
  const before = { brain: brainCalls().length, summaries: backend.requestsTo("/rest/v1/summaries").length };
  const taskChannels = () => backend.realtimeTopics().filter((t) => t.startsWith("realtime:tasks")).length;
  const channelsBefore = taskChannels();
  const pill = await shell.openWindow(context, "pill", bed.origin + "/floating-pill");
  await testHooks(pill);
  // The companion has loaded its per-user lists and joined their channels: its start-up has run.
  await expect.poll(taskChannels, { timeout: 15_000 }).toBeGreaterThan(channelsBefore);
  expect({ brain: brainCalls().length, summaries: backend.requestsTo("/rest/v1/summaries").length }).toEqual(before);
  await context.close();
});
