// @vitest-environment node
// The shares store and the backend's share rules, against the fake backend.
import { beforeEach, describe, expect, test } from "vitest";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import { quietConsole } from "../testing/console";

const { backend } = await installFakeBackend();
const { scriptShareDelivery } = await import("../../tools/fake-backend/fixtures");
const { supabase } = await import("../core/backend/client");
const { useAuthStore } = await import("../core/auth/store");
const { useSharesStore, edgeErrorMessage, createShare, splitShares } = await import("./shares-store");
type MeetingShare = import("./shares-store").MeetingShare;

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
const carol = backend.addUser("carol@example.com", PASSWORD);
const [adaMeeting, bobMeeting] = backend
  .insertRows("meetings", [
    { owner_id: ada.id, title: "Ada's review", status: "completed" },
    { owner_id: bob.id, title: "Bob's pricing", status: "completed" },
  ])
  .map((m) => m.id as string) as [string, string];
backend.insertRows("transcripts", [{ meeting_id: bobMeeting, chunk_index: 0, text: "the price is 12", speaker_label: "Bob" }]);
backend.insertRows("summaries", [{ meeting_id: bobMeeting, summary_text: "We priced it." }]);

const auth = () => useAuthStore.getState();
const store = () => useSharesStore.getState();
const signInAs = async (email: string) => {
  if (auth().user?.email === email) return;
  if (auth().user) {
    await auth().signOut();
    store().clear();
  }
  await auth().signIn({ email, password: PASSWORD });
  await eventually(() => auth().user?.email === email, email);
};
const share = (over: Record<string, unknown>) => backend.insertRows("meeting_shares", [{ meeting_id: bobMeeting, owner_id: bob.id, ...over }])[0]!;
const ids = (list: MeetingShare[]) => list.map((s) => s.id);

beforeEach(async () => {
  await auth().init();
  backend.clearFaults();
  backend.rows("meeting_shares").length = 0;
  store().clear();
});

describe("splitShares", () => {
  const user = { id: "u-ada", email: " Ada@Example.com " };
  const row = (id: string, over: Partial<MeetingShare>) =>
    ({ id, owner_id: "u-bob", recipient_email: "x@y.io", recipient_user_id: null, ...over }) as MeetingShare;
  test.each([
    {
      name: "a share to one's own address is only outgoing",
      row: row("own", { owner_id: "u-ada", recipient_email: "ada@example.com", recipient_user_id: "u-ada" }),
      lists: ["outgoing"],
    },
    {
      name: "a recipient matched by user id is incoming, whatever the address",
      row: row("by-id", { recipient_user_id: "u-ada", recipient_email: "old@elsewhere.io" }),
      lists: ["incoming"],
    },
    { name: "matched by address", row: row("by-address", { recipient_email: "ada@example.com" }), lists: ["incoming"] },
    { name: "a stored address with capitals is not matched", row: row("capitals", { recipient_email: "Ada@example.com" }), lists: [] },
    { name: "someone else's", row: row("other", {}), lists: [] },
  ])("$name", ({ row: r, lists }) => {
    const { outgoing, incoming } = splitShares([r], user);
    expect([...(outgoing.length ? ["outgoing"] : []), ...(incoming.length ? ["incoming"] : [])]).toEqual(lists);
  });
});

describe("edgeErrorMessage", () => {
  const failed = (own: string, body: (() => Promise<string>) | null) => {
    const error = new Error(own) as Error & { context?: unknown };
    if (body) error.context = { status: 500, text: body };
    return error;
  };
  test.each([
    { name: "a JSON error.message", error: failed("own", async () => '{"error":{"message":"Meeting not found"}}'), text: "Meeting not found" },
    { name: "a whole plain-text body, uncut", error: failed("own", async () => "x".repeat(300)), text: "x".repeat(300) },
    { name: "an empty body", error: failed("own", async () => ""), text: "own" },
    { name: "JSON without error.message", error: failed("own", async () => '{"error":{"message":""}}'), text: "own" },
    { name: "JSON of another shape", error: failed("own", async () => '{"message":"no"}'), text: "own" },
    { name: "a body that can't be read", error: failed("own", () => Promise.reject(new Error("gone"))), text: "own" },
    { name: "no response", error: failed("own", null), text: "own" },
    { name: "no message at all", error: failed("", null), text: "unknown error" },
    { name: "nothing", error: undefined, text: "unknown error" },
  ])("$name", async ({ error, text }) => expect(await edgeErrorMessage(error)).toBe(text));
});

describe("creating shares", () => {
  beforeEach(() => signInAs(ada.email));

  test("the address goes trimmed and lower-cased, a blank note as null; the account is found by its address", async () => {
    const expiresAt = new Date(Date.UTC(2026, 5, 1, 15));
    const result = await store().createShare({
      meetingId: adaMeeting,
      recipientEmail: "  Bob@Example.COM ",
      scopeSummary: true,
      scopeTranscript: false,
      message: "  ",
      expiresAt,
    });
    const sent = JSON.parse(backend.requestsTo("/functions/v1/share-create").at(-1)!.body);
    expect(sent).toEqual({
      meeting_id: adaMeeting,
      recipient_email: "bob@example.com",
      scope_summary: true,
      scope_transcript: false,
      message: null,
      expires_at: "2026-06-01T15:00:00.000Z",
    });
    expect(result).toMatchObject({
      emailSent: true,
      emailError: null,
      share: { recipient_email: "bob@example.com", recipient_user_id: bob.id, status: "sent" },
    });
    expect(ids(store().outgoing)).toEqual([result.share.id]);
  });

  test("sharing again with the same address replaces the entry in place", async () => {
    const first = await store().createShare({ meetingId: adaMeeting, recipientEmail: "dan@example.com", scopeSummary: true, scopeTranscript: true });
    const other = await store().createShare({ meetingId: adaMeeting, recipientEmail: "eve@example.com", scopeSummary: true, scopeTranscript: true });
    const again = await store().createShare({
      meetingId: adaMeeting,
      recipientEmail: "DAN@example.com",
      scopeSummary: false,
      scopeTranscript: true,
      message: " read this ",
    });
    expect(again.share.id).toBe(first.share.id);
    expect(store().outgoing.map((s) => [s.id, s.message])).toEqual([
      [other.share.id, null],
      [first.share.id, "read this"],
    ]);
  });

  test.each([
    { name: "an e-mail error", delivery: { emailError: "SMTP refused" } as const, result: { emailSent: false, emailError: "SMTP refused" } },
    { name: "delivery not configured", delivery: "not_configured" as const, result: { emailSent: false, emailError: null } },
  ])("$name still creates the share", async ({ delivery, result }) => {
    scriptShareDelivery(backend, "fay@example.com", delivery);
    expect(await createShare({ meetingId: adaMeeting, recipientEmail: "fay@example.com", scopeSummary: true, scopeTranscript: true })).toMatchObject(result);
  });

  test.each([
    { name: "a JSON error", fault: { status: 500, body: { error: { message: "Quota reached" } } }, text: "Couldn't create share: Quota reached" },
    { name: "no share and no error", fault: { status: 200, body: {} }, text: "Couldn't create share: unknown error" },
  ])("$name fails with its reason and changes nothing", async ({ fault, text }) => {
    backend.injectFault({ path: "/functions/v1/share-create", ...fault, times: 1 });
    const before = store().outgoing;
    await expect(store().createShare({ meetingId: adaMeeting, recipientEmail: "gil@example.com", scopeSummary: true, scopeTranscript: true })).rejects.toThrow(
      text,
    );
    expect(store().outgoing).toBe(before);
  });

  test("a plain-text failure shows its whole text", async () => {
    scriptShareDelivery(backend, "jo@example.com", { fail: { status: 502, body: "upstream timed out" } });
    await expect(createShare({ meetingId: adaMeeting, recipientEmail: "jo@example.com", scopeSummary: true, scopeTranscript: true })).rejects.toThrow(
      "Couldn't create share: upstream timed out",
    );
  });

  test("an answer without the e-mail fields reads as not sent, no error", async () => {
    const row = { id: "s-1", meeting_id: adaMeeting, owner_id: ada.id, recipient_email: "h@example.com" };
    backend.injectFault({ path: "/functions/v1/share-create", status: 200, body: { share: row }, times: 1 });
    expect(await createShare({ meetingId: adaMeeting, recipientEmail: "h@example.com", scopeSummary: true, scopeTranscript: true })).toEqual({
      share: row,
      emailSent: false,
      emailError: null,
    });
  });

  test("another user's meeting can't be shared", async () => {
    await expect(createShare({ meetingId: bobMeeting, recipientEmail: "i@example.com", scopeSummary: true, scopeTranscript: true })).rejects.toThrow(
      "Couldn't create share: Meeting not found",
    );
    expect(backend.rows("meeting_shares")).toEqual([]);
  });
});

describe("loads and views", () => {
  test("a read answered after sign-out leaves the store empty for the next user", async () => {
    share({ recipient_email: "carol@example.com" });
    const adaShare = backend.insertRows("meeting_shares", [{ meeting_id: adaMeeting, owner_id: ada.id, recipient_email: "carol@example.com" }])[0]!;
    await signInAs(ada.email);
    let release!: () => void;
    backend.injectFault({ path: "/rest/v1/meeting_shares", until: new Promise<void>((resolve) => (release = resolve)), times: 2 });
    const before = backend.requestsTo("/rest/v1/meeting_shares").length;
    const late = store().loadShares();
    await eventually(() => backend.requestsTo("/rest/v1/meeting_shares").length >= before + 2, "ada's reads");
    await signInAs(bob.email);
    release();
    await late;
    expect([...store().outgoing, ...store().incoming]).toEqual([]);
    await store().loadShares();
    expect(store().outgoing.map((s) => s.meeting_id)).toEqual([bobMeeting]);
    expect(ids(store().outgoing)).not.toContain(adaShare.id);
  });

  test("a view's reload is not overwritten by a load that started before it", async () => {
    const row = share({ recipient_email: "carol@example.com" });
    await signInAs(carol.email);
    await store().loadShares();
    expect(store().incoming.map((s) => s.first_viewed_at)).toEqual([null]);

    let release!: () => void;
    backend.injectFault({ method: "GET", path: "/rest/v1/meeting_shares", until: new Promise<void>((resolve) => (release = resolve)), times: 2 });
    const before = backend.requestsTo("/rest/v1/meeting_shares").length;
    const older = store().loadShares();
    await eventually(() => backend.requestsTo("/rest/v1/meeting_shares").length >= before + 2, "the held reads");
    await store().recordIncomingView(row.id as string);
    expect(store().incoming[0]).toMatchObject({ status: "first_viewed", view_count: 1 });
    release();
    await older;
    expect(store().incoming[0]).toMatchObject({ status: "first_viewed", view_count: 1 });
    expect(store().isLoading).toBe(false);
  });

  test("a failed view call still reloads the incoming list", async () => {
    const row = share({ recipient_email: "carol@example.com" });
    await signInAs(carol.email);
    await store().loadShares();
    row.message = "changed meanwhile";
    backend.injectFault({ path: "/functions/v1/share-mark-viewed", status: 500, body: { error: { message: "down" } }, times: 1 });
    await store().recordIncomingView(row.id as string);
    expect(store().incoming.map((s) => [s.message, s.view_count])).toEqual([["changed meanwhile", 0]]);
  });

  test("a failed load keeps the lists and sets the error", async () => {
    share({ recipient_email: "carol@example.com" });
    await signInAs(carol.email);
    await store().loadShares();
    backend.injectFault({ method: "GET", path: "/rest/v1/meeting_shares", status: 500, body: { message: "db down" }, times: 2 });
    await store().loadShares();
    expect(store().lastError).toBe("Couldn't load shares: db down");
    expect(store().incoming).toHaveLength(1);
  });
});

describe("revoking", () => {
  test("the owner's revoke replaces the row in place", async () => {
    const [a, b] = backend.insertRows("meeting_shares", [
      { meeting_id: adaMeeting, owner_id: ada.id, recipient_email: "x@example.com" },
      { meeting_id: adaMeeting, owner_id: ada.id, recipient_email: "y@example.com" },
    ]) as [Record<string, unknown>, Record<string, unknown>];
    await signInAs(ada.email);
    await store().loadShares();
    const order = ids(store().outgoing);
    await store().revokeOutgoing(a.id as string);
    expect(ids(store().outgoing)).toEqual(order);
    expect(store().outgoing.find((s) => s.id === a.id)).toMatchObject({ status: "revoked" });
    expect(store().outgoing.find((s) => s.id === b.id)).toMatchObject({ status: "sent", revoked_at: null });
  });

  test("the recipient can't change the share", async () => {
    const row = share({ recipient_email: "carol@example.com" });
    await signInAs(carol.email);
    await expect(store().revokeOutgoing(row.id as string)).rejects.toThrow(/^Couldn't revoke: /);
    const { data } = await supabase.from("meeting_shares").update({ view_count: 99, status: "accepted" }).eq("id", row.id).select("*");
    expect(data).toEqual([]);
    expect(row).toMatchObject({ status: "sent", view_count: 0 });
  });
});

describe("what a recipient may read", () => {
  const read = async () => {
    const [meetings, summaries, transcripts, profile] = await Promise.all([
      supabase.from("meetings").select("id").eq("id", bobMeeting),
      supabase.from("summaries").select("summary_text").eq("meeting_id", bobMeeting),
      supabase.from("transcripts").select("text").eq("meeting_id", bobMeeting),
      supabase.from("profiles").select("*").eq("id", bob.id),
    ]);
    return { meetings: meetings.data?.length, summaries: summaries.data?.length, transcripts: transcripts.data?.length, profile: profile.data };
  };
  const future = () => new Date(Date.now() + 86_400_000).toISOString();
  const past = () => new Date(Date.now() - 1000).toISOString();

  beforeEach(() => {
    backend.rows("profiles").length = 0;
    backend.insertRows("profiles", [{ id: bob.id, email: bob.email, full_name: "Bob Builder" }]);
    return signInAs(carol.email);
  });

  test.each([
    { name: "summary only", over: { scope_summary: true, scope_transcript: false }, seen: { meetings: 1, summaries: 1, transcripts: 0 }, shares: 1 },
    {
      name: "transcript only",
      over: { scope_summary: false, scope_transcript: true, expires_at: future() },
      seen: { meetings: 1, summaries: 0, transcripts: 1 },
      shares: 1,
    },
    { name: "revoked", over: { status: "revoked", revoked_at: past() }, seen: { meetings: 0, summaries: 0, transcripts: 0 }, shares: 1 },
    { name: "expired", over: { expires_at: past() }, seen: { meetings: 0, summaries: 0, transcripts: 0 }, shares: 0 },
    { name: "to another address", over: { recipient_email: "dan@example.com" }, seen: { meetings: 0, summaries: 0, transcripts: 0 }, shares: 0 },
  ])("$name", async ({ over, seen, shares }) => {
    share({ recipient_email: "carol@example.com", ...over });
    expect(await read()).toMatchObject(seen);
    expect((await supabase.from("meeting_shares").select("*")).data).toHaveLength(shares);
  });

  test("of the sharer's profile only the address (and the id it is found by)", async () => {
    share({ recipient_email: "carol@example.com" });
    expect((await read()).profile).toEqual([{ id: bob.id, email: bob.email }]);
    expect((await supabase.from("profiles").select("email").eq("full_name", "Bob Builder")).data).toEqual([]);
    expect((await supabase.from("profiles").update({ full_name: "x" }).eq("id", bob.id).select("*")).data).toEqual([]);
  });

  test("the sharer can't point their share at a meeting that isn't theirs", async () => {
    const own = backend.insertRows("meeting_shares", [{ meeting_id: adaMeeting, owner_id: ada.id, recipient_email: "carol@example.com" }])[0]!;
    await signInAs(ada.email);
    const { data } = await supabase.from("meeting_shares").update({ meeting_id: bobMeeting }).eq("id", own.id).select("*");
    expect(data ?? []).toEqual([]);
    expect(own.meeting_id).toBe(adaMeeting);
    await signInAs(carol.email);
    expect(await read()).toMatchObject({ meetings: 0, summaries: 0, transcripts: 0 });
  });

  test("a view is recorded only by the recipient of a live share", async () => {
    const live = share({ recipient_email: "carol@example.com" });
    const gone = share({ recipient_email: "carol@example.com", status: "revoked", revoked_at: past() });
    quietConsole("warn", /share-mark-viewed/);
    await store().recordIncomingView(live.id as string);
    await store().recordIncomingView(live.id as string);
    await store().recordIncomingView(gone.id as string);
    expect([live.view_count, live.status, typeof live.first_viewed_at]).toEqual([2, "first_viewed", "string"]);
    expect([gone.view_count, gone.first_viewed_at]).toEqual([0, null]);
  });
});
