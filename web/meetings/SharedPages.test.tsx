// The shared inbox and the shared meeting page, as the recipient, against the fake backend.
import { afterEach, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";

const { backend } = await installFakeBackend();
const { useAuthStore } = await import("../core/auth/store");
const { useSharesStore } = await import("./shares-store");
const { SharedInboxPage, SharedMeetingPage } = await import("./SharedPages");

const PASSWORD = "long enough";
const owner = backend.addUser("sales.team@example.com", PASSWORD);
const me = backend.addUser("me@example.com", PASSWORD);
backend.insertRows("profiles", [{ id: owner.id, email: owner.email }]);
const meetingId = backend.insertRows("meetings", [{ owner_id: owner.id, title: "Renewal call", status: "completed", duration_seconds: 20 }])[0]!.id as string;
backend.insertRows("transcripts", [
  { meeting_id: meetingId, chunk_index: 0, text: "Hello", speaker_label: null },
  { meeting_id: meetingId, chunk_index: 1, text: "Hi there", speaker_label: "Sam" },
]);

const share = (over: Record<string, unknown>) =>
  backend.insertRows("meeting_shares", [{ meeting_id: meetingId, owner_id: owner.id, recipient_email: me.email, ...over }])[0]!;
const daysAgo = (n: number) => new Date(Date.now() - n * 86_400_000).toISOString();
const views = () => backend.requestsTo("/functions/v1/share-mark-viewed").length;

beforeAll(async () => {
  await useAuthStore.getState().init();
  await useAuthStore.getState().signIn({ email: me.email, password: PASSWORD });
});
beforeEach(() => {
  backend.rows("meeting_shares").length = 0;
  useSharesStore.getState().clear();
});
afterEach(async () => {
  cleanup();
  await eventually(() => !useSharesStore.getState().isLoading, "the shares load");
});

describe("SharedInboxPage", () => {
  test("counts, groups, the unread filter and the search over sender and note", async () => {
    share({ message: "Pricing NOTES inside", created_at: daysAgo(0) });
    share({ view_count: 2, first_viewed_at: daysAgo(1), status: "first_viewed", created_at: daysAgo(1) });
    share({ status: "revoked", revoked_at: daysAgo(1), message: "hidden note", created_at: daysAgo(40) });
    renderRoute(<SharedInboxPage />, "/shared");
    await screen.findByText("2 meetings shared with you · 1 unread.");
    expect(screen.getAllByRole("heading", { level: 2 }).map((h) => h.textContent)).toEqual(["Today · 1", "Yesterday · 1", "Older · 1"]);
    const rows = () => screen.getAllByTestId("inbox-row");
    expect(rows().map((r) => r.tagName)).toEqual(["A", "A", "DIV"]);
    expect(rows()[2]!.textContent).not.toContain("hidden note");
    expect(rows()[2]!.textContent).toContain("Revoked");
    expect(rows()[1]!.textContent).toContain("Viewed 2×");
    expect(rows()[0]!.textContent).toContain("New");
    await waitFor(() => expect(screen.getAllByTestId("inbox-sender").map((s) => s.textContent)).toEqual(Array(3).fill("sales.team@example.com ·")));

    fireEvent.click(screen.getByRole("button", { name: "Unread · 1" }));
    expect(rows()).toHaveLength(1);
    const search = screen.getByPlaceholderText("Search by sender or message");
    fireEvent.change(search, { target: { value: "  pricing notes " } });
    expect(rows()).toHaveLength(1);
    fireEvent.change(search, { target: { value: "nothing like it" } });
    expect(screen.getByText("No unread shares")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "All · 3" }));
    expect(screen.getByText("Nothing shared yet")).toBeTruthy();
    fireEvent.change(search, { target: { value: "ME@example" } });
    expect(rows()).toHaveLength(3);
  });

  test('a row reads its meeting\'s title as the recipient may; a meeting out of reach reads "Shared meeting"', async () => {
    const gone = backend.insertRows("meetings", [{ owner_id: owner.id, title: "Taken back", status: "completed" }])[0]!.id as string;
    share({ created_at: daysAgo(0) });
    share({ meeting_id: gone, status: "revoked", revoked_at: daysAgo(0), created_at: daysAgo(1) });
    renderRoute(<SharedInboxPage />, "/shared");
    await waitFor(() => expect(screen.getAllByTestId("inbox-title").map((t) => t.textContent)).toEqual(["Renewal call", "Shared meeting"]));
  });

  test("with nothing shared", async () => {
    renderRoute(<SharedInboxPage />, "/shared");
    await screen.findByText("Nothing's been shared with you yet.");
  });
});

describe("SharedMeetingPage", () => {
  const open = (id: string) => renderRoute(<SharedMeetingPage />, `/shared/${id}`, "/shared/:id");

  test("the summary scope without a summary names the sharer; no transcript card; 20 s reads 0m", async () => {
    const row = share({ scope_summary: true, scope_transcript: false, message: "Have a look" });
    open(row.id as string);
    await screen.findByText(
      "The owner hasn't generated a summary for this meeting yet. Ask sales.team@example.com to open the meeting once and a summary will be created.",
    );
    expect(screen.queryByTestId("shared-transcript")).toBeNull();
    expect(screen.getByTestId("shared-when").textContent).toMatch(/ · 0m$/);
    expect(screen.getByText("ST")).toBeTruthy();
    expect(screen.getByText('"Have a look"')).toBeTruthy();
  });

  test("the transcript scope shows its rows as text, a missing label as Speaker; each opening records a view", async () => {
    const row = share({ scope_summary: false, scope_transcript: true });
    const before = views();
    open(row.id as string);
    await screen.findByText("Read-only · 2 chunks");
    expect(screen.getByTestId("shared-transcript").querySelector("pre")!.textContent).toBe("Speaker: Hello\nSam: Hi there");
    expect(screen.queryByTestId("shared-summary")).toBeNull();
    await eventually(() => views() === before + 1, "the first view");
    cleanup();
    open(row.id as string);
    await screen.findByText("Read-only · 2 chunks");
    await eventually(() => views() === before + 2, "the second view");
    await waitFor(() => expect(useSharesStore.getState().incoming[0]?.view_count).toBe(2));
  });

  test("the sharer's own lines are named by the sharer's address; the other side's labels stay", async () => {
    const call = backend.insertRows("meetings", [{ owner_id: owner.id, title: "Two sides", status: "completed" }])[0]!.id as string;
    backend.insertRows("transcripts", [
      { meeting_id: call, chunk_index: 0, text: "I said this", speaker_label: "You", source: "mic" },
      { meeting_id: call, chunk_index: 1, text: "They said that", speaker_label: "Other", source: "system" },
    ]);
    const row = share({ meeting_id: call, scope_summary: false, scope_transcript: true });
    open(row.id as string);
    await screen.findByText("Read-only · 2 chunks");
    expect(screen.getByTestId("shared-transcript").querySelector("pre")!.textContent).toBe("sales.team@example.com: I said this\nOther: They said that");
  });

  test("an unlabelled line reads by its side: the system side as Other, the microphone as the sharer", async () => {
    const call = backend.insertRows("meetings", [{ owner_id: owner.id, title: "No labels", status: "completed" }])[0]!.id as string;
    backend.insertRows("transcripts", [
      { meeting_id: call, chunk_index: 0, text: "Mine", speaker_label: null, source: "mic" },
      { meeting_id: call, chunk_index: 1, text: "Theirs", speaker_label: null, source: "system" },
    ]);
    open(share({ meeting_id: call, scope_summary: false, scope_transcript: true }).id as string);
    await screen.findByText("Read-only · 2 chunks");
    expect(screen.getByTestId("shared-transcript").querySelector("pre")!.textContent).toBe("sales.team@example.com: Mine\nOther: Theirs");
  });

  test("a revoked share reads no content and expects no meeting row", async () => {
    const row = share({ status: "revoked", revoked_at: daysAgo(0) });
    const reads = (table: string) => backend.requestsTo(`/rest/v1/${table}`).length;
    const before = [reads("transcripts"), reads("summaries")];
    const objectReads = () => backend.requestsTo("/rest/v1/meetings").filter((r) => (r.headers.get("accept") ?? "").includes("vnd.pgrst.object")).length;
    const singles = objectReads();
    open(row.id as string);
    await screen.findByText("Access revoked");
    expect([reads("transcripts"), reads("summaries")]).toEqual(before);
    expect(objectReads()).toBe(singles);
  });

  test("a revoked share shows its own screen and records nothing; a failed share read shows the backend's message", async () => {
    const row = share({ status: "revoked", revoked_at: daysAgo(0) });
    const before = views();
    const { at } = open(row.id as string);
    await screen.findByText("Access revoked");
    screen.getByText("The sender revoked access to this meeting. The contents are no longer available.");
    fireEvent.click(screen.getByRole("button", { name: "Back to inbox" }));
    await waitFor(() => expect(at()).toBe("/shared"));
    expect(views()).toBe(before);
    cleanup();

    backend.injectFault({ method: "GET", path: "/rest/v1/meeting_shares", status: 500, body: { message: "db down" }, times: 1 });
    open("any");
    await screen.findByText("db down");
  });
});
