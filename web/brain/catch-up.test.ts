// @vitest-environment node
// The background runs against the fake: which meetings go to extraction, in
// what order, where a run stops, and that nothing reaches the console.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { functionError } from "../../tools/fake-backend";
import { json } from "../../tools/fake-backend/http";
import { installFakeBackend } from "../testing/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { extractPendingMeetings, runBrainCatchUp, runEmailExtract } = await import("./catch-up");
const { extractMeetingBrain } = await import("./data");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
const ownFunctions = new Map(backend.functions);

const sent = () => backend.requestsTo("/functions/v1/brain-extract").map((r) => (JSON.parse(r.body) as { meeting_id: string }).meeting_id);

/** Meetings of Ada's with a generated summary, made in this order; answers their ids. */
function summarised(count: number, prefix = "m"): string[] {
  const ids = Array.from({ length: count }, (_, i) => `${prefix}${i}`);
  backend.insertRows(
    "meetings",
    ids.map((id) => ({ id, owner_id: ada.id, status: "completed" })),
  );
  backend.insertRows(
    "summaries",
    // Made one after another, as the read orders them.
    ids.map((id, i) => ({
      meeting_id: id,
      summary_text: "…",
      generated_at: "2026-05-01T10:00:00Z",
      created_at: new Date(Date.UTC(2026, 4, 1) + i * 1000).toISOString(),
    })),
  );
  return ids;
}

/** brain-extract answers these statuses in turn (200 after them), one call at a time or the test fails. */
function extractAnswers(...statuses: number[]): { overlapped: () => boolean } {
  let inFlight = 0;
  let overlapped = false;
  let call = 0;
  backend.functions.set("brain-extract", async () => {
    inFlight++;
    overlapped ||= inFlight > 1;
    await new Promise((r) => setTimeout(r, 2));
    inFlight--;
    const status = statuses[call++] ?? 200;
    return status === 200 ? new Response(null, { status }) : functionError(status, status === 402 ? "tier_cap_reached" : "failed", "no");
  });
  return { overlapped: () => overlapped };
}

const consoleCalls = (["log", "info", "warn", "error", "debug"] as const).map((method) => vi.spyOn(console, method));

beforeEach(async () => {
  for (const [name, run] of ownFunctions) backend.functions.set(name, run);
  for (const table of ["meetings", "summaries", "brain_source_cursors", "meeting_shares"]) backend.deleteRows(table, () => true);
  backend.clearFaults();
  await supabase.auth.signOut();
  await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });
  backend.requests.length = 0;
});

afterEach(() => {
  for (const spy of consoleCalls) expect(spy).not.toHaveBeenCalled();
});

describe("extractPendingMeetings", () => {
  test("120 summarised, 30 with a cursor: the first 50 of the other 90, in the order of summaries, one at a time", async () => {
    const ids = summarised(120);
    const recorded = ids.filter((_, i) => i % 4 === 0);
    backend.insertRows(
      "brain_source_cursors",
      recorded.map((id) => ({ user_id: ada.id, source_type: "meeting", source_key: id })),
    );
    // Bob's cursors and other kinds of cursor don't count for Ada.
    backend.insertRows("brain_source_cursors", [
      { user_id: bob.id, source_type: "meeting", source_key: "m1" },
      { user_id: ada.id, source_type: "email", source_key: "m2" },
    ]);
    const { overlapped } = extractAnswers();
    await extractPendingMeetings(50);
    expect(sent()).toEqual(ids.filter((id) => !recorded.includes(id)).slice(0, 50));
    expect(overlapped()).toBe(false);
  });

  test.each([
    ["402 on the third of five ends the run", [200, 200, 402], ["m0", "m1", "m2"]],
    ["500 on the second of five moves on", [200, 500], ["m0", "m1", "m2", "m3", "m4"]],
  ])("%s", async (_, statuses, expected) => {
    summarised(5);
    extractAnswers(...statuses);
    await extractPendingMeetings(50);
    expect(sent()).toEqual(expected);
  });

  test("a meeting with two generated summaries is sent once; one without generated_at is not sent", async () => {
    summarised(2);
    backend.insertRows("summaries", [{ meeting_id: "m0", generated_at: "2026-05-02T10:00:00Z" }]);
    backend.insertRows("meetings", [{ id: "draft", owner_id: ada.id }]);
    backend.insertRows("summaries", [{ meeting_id: "draft", generated_at: null }]);
    await extractPendingMeetings(50);
    expect(sent()).toEqual(["m0", "m1"]);
  });

  test("a summarised meeting shared with the user is not sent, on this run or the next; their own are", async () => {
    const own = summarised(2);
    backend.insertRows("meetings", [{ id: "bobs", owner_id: bob.id, status: "completed" }]);
    backend.insertRows("summaries", [{ meeting_id: "bobs", summary_text: "…", generated_at: "2026-05-01T10:00:00Z" }]);
    backend.insertRows("meeting_shares", [{ meeting_id: "bobs", owner_id: bob.id, recipient_email: ada.email }]);
    // The share lets Ada read Bob's summary, so it is in what she reads.
    const { data } = await supabase.from("summaries").select("meeting_id");
    expect((data ?? []).map((r) => r.meeting_id)).toContain("bobs");
    await extractPendingMeetings(50);
    await extractPendingMeetings(50);
    expect(sent()).toEqual(own);
    // The backend refuses it too.
    await expect(extractMeetingBrain("bobs")).rejects.toBeTruthy();
  });

  test("a failed cursor read makes every summarised meeting pending: the first 50", async () => {
    const ids = summarised(60);
    backend.insertRows(
      "brain_source_cursors",
      ids.map((id) => ({ user_id: ada.id, source_type: "meeting", source_key: id })),
    );
    backend.injectFault({ path: "/rest/v1/brain_source_cursors", status: 500 });
    await extractPendingMeetings(50);
    expect(sent()).toEqual(ids.slice(0, 50));
  });

  test("a failed summaries read fails the extraction and sends nothing", async () => {
    summarised(3);
    backend.injectFault({ path: "/rest/v1/summaries", status: 500 });
    await expect(extractPendingMeetings(50)).rejects.toBeTruthy();
    expect(sent()).toEqual([]);
  });

  test("the fake's brain-extract records the cursor, so a second run has nothing pending", async () => {
    summarised(3);
    await extractPendingMeetings(50);
    await extractPendingMeetings(50);
    expect(sent()).toEqual(["m0", "m1", "m2"]);
  });
});

test("runBrainCatchUp: 402 on the third of five stops extraction, synthesis still runs after it; a second run in this page load does nothing", async () => {
  summarised(5);
  extractAnswers(200, 200, 402);
  await runBrainCatchUp();
  expect(sent()).toEqual(["m0", "m1", "m2"]);
  const functionCalls = backend.requests.filter((r) => r.path.startsWith("/functions/")).map((r) => r.path.split("/").pop());
  expect(functionCalls).toEqual(["brain-extract", "brain-extract", "brain-extract", "brain-synthesize"]);
  expect(JSON.parse(backend.requestsTo("/functions/v1/brain-synthesize")[0]!.body)).toEqual({ scope: "personal" });

  // Even for another user.
  await supabase.auth.signOut();
  await supabase.auth.signInWithPassword({ email: bob.email, password: PASSWORD });
  backend.requests.length = 0;
  await runBrainCatchUp();
  expect(backend.requests).toEqual([]);
});

describe("runEmailExtract", () => {
  test.each([
    ["skipped after the first call", [{ skipped: true, emails_processed: 5 }], 1],
    ["none processed", [{ emails_processed: 0 }], 1],
    ["12, 4 and 7 processed", [{ emails_processed: 12 }, { emails_processed: 4 }, { emails_processed: 7 }, { emails_processed: 1 }], 3],
    ["no count and not skipped", [{}, {}, {}, {}], 3],
    ["a failure", [{ status: 500 }, { emails_processed: 3 }], 1],
  ])("%s: %i call(s)", async (_, answers, calls) => {
    let call = 0;
    backend.functions.set("email-extract", () => {
      const answer = answers[call++] ?? {};
      return "status" in answer ? functionError(answer.status as number, "x", "down") : json(200, answer);
    });
    await runEmailExtract();
    expect(backend.requestsTo("/functions/v1/email-extract")).toHaveLength(calls);
  });
});
