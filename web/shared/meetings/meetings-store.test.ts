// The meetings store against the fake backend: an answer for a user who has
// left, or for a workspace no longer active, is dropped.
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { eventually, installFakeBackend } from "../../testing/fake-backend";

const { backend } = await installFakeBackend();
const { useAuthStore } = await import("../../core/auth/store");
const { useWorkspaceStore } = await import("../workspaces/store");
const { useMeetingsStore, holdFromReaping } = await import("./meetings-store");
const { enterFakeShell } = await import("../../testing/fake-shell");
const { useToastStore } = await import("../../core/toast/store");
const { INTERRUPTED_NOTICE, setMeetingOpener } = await import("./meetings-store");
type TestShell = import("../../testing/fake-shell").TestShell;
type Meeting = import("./meetings-store").Meeting;

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
backend.insertRows("meetings", [
  { owner_id: ada.id, title: "Ada's standup", workspace_id: "w-1" },
  { owner_id: ada.id, title: "Ada's review", workspace_id: "w-2" },
  { owner_id: bob.id, title: "Bob's sync" },
]);

const auth = () => useAuthStore.getState();
const titles = () => useMeetingsStore.getState().meetings.map((m) => m.title);

const signInAs = async (email: string) => {
  await auth().signIn({ email, password: PASSWORD });
  await eventually(() => auth().user?.email === email, email);
};

describe("loadMeetings", () => {
  test.each([
    {
      name: "after sign-out, for the next user",
      meanwhile: async () => {
        // As the root does on a change of user: sign-out clears, the next user signs in.
        await auth().signOut();
        useMeetingsStore.getState().clear();
        await signInAs(bob.email);
      },
      settled: [],
      reload: ["Bob's sync"],
    },
    {
      name: "after the active workspace changed",
      meanwhile: async () => {
        useWorkspaceStore.setState({ activeWorkspaceId: "w-2" });
      },
      // Nothing else reloads on a first workspace seen: the store reads the active one itself.
      settled: ["Ada's review"],
      reload: ["Ada's review"],
    },
  ])("a read answered $name is dropped", async ({ meanwhile, settled, reload }) => {
    await auth().init();
    await signInAs(ada.email);
    await eventually(() => useWorkspaceStore.getState().loaded, "the workspace load");
    useWorkspaceStore.setState({ activeWorkspaceId: "w-1" });
    useMeetingsStore.getState().clear();

    let release!: () => void;
    backend.injectFault({ method: "GET", path: "/rest/v1/meetings", until: new Promise<void>((resolve) => (release = resolve)), times: 1 });
    const before = backend.requestsTo("/rest/v1/meetings").length;
    const late = useMeetingsStore.getState().loadMeetings();
    await eventually(() => backend.requestsTo("/rest/v1/meetings").length > before, "the read");
    await meanwhile();
    release();
    await late;
    expect(titles()).toEqual(settled);
    expect(useMeetingsStore.getState().isLoading).toBe(false);

    await useMeetingsStore.getState().loadMeetings();
    expect(titles()).toEqual(reload);
    await auth().signOut();
  });
});

describe("the meetings store", () => {
  const store = () => useMeetingsStore.getState();
  const bodies = (path: string) => backend.requestsTo(path).map((r) => (r.body ? JSON.parse(r.body) : null));

  beforeEach(async () => {
    await auth().init();
    if (auth().user?.email !== ada.email) await signInAs(ada.email);
    useWorkspaceStore.setState({ workspaces: [], activeWorkspaceId: null });
    store().clear();
    backend.clearFaults();
    shell?.leave();
    shell = null;
  });
  let shell: TestShell | null = null;

  test.each([
    { name: "a running capture is spared", label: "main", running: "m-running", reaped: [{ p_exclude_meeting_id: "m-running" }] },
    { name: "with none running, no parameter", label: "main", running: null, reaped: [{}] },
    { name: "a companion window reaps nothing", label: "pill", running: "m-running", reaped: [] },
    { name: "a stop settling in this window is spared", label: "main", running: null, settling: ["m-ending"], reaped: [{ p_exclude_meeting_id: "m-ending" }] },
    {
      name: "a running capture that is also settling is spared",
      label: "main",
      running: "m-ending",
      settling: ["m-ending"],
      reaped: [{ p_exclude_meeting_id: "m-ending" }],
    },
    { name: "more than one to spare: no reaping this visit", label: "main", running: "m-running", settling: ["m-ending"], reaped: [] },
  ])("loadMeetings: $name", async ({ label, running, reaped, settling = [] }) => {
    shell = enterFakeShell(label).answer("current_session_meeting_id", running);
    const releases = settling.map((id) => holdFromReaping(id));
    const before = bodies("/rest/v1/rpc/reap_stale_recordings").length;
    await store().loadMeetings();
    releases.forEach((release) => release());
    expect(bodies("/rest/v1/rpc/reap_stale_recordings").slice(before)).toEqual(reaped);
    expect(titles().sort()).toEqual(["Ada's review", "Ada's standup"]);
  });

  test("a meeting made here is not reaped before its capture runs, nor by a reap asked for before it was made", async () => {
    shell = enterFakeShell("main").answer("current_session_meeting_id", null);
    let release!: () => void;
    backend.injectFault({ path: "/rest/v1/rpc/reap_stale_recordings", until: new Promise<void>((resolve) => (release = resolve)), times: 1 });
    const before = backend.requestsTo("/rest/v1/rpc/reap_stale_recordings").length;
    const visit = store().loadMeetings();
    await eventually(() => backend.requestsTo("/rest/v1/rpc/reap_stale_recordings").length > before, "the reap");
    const asked = backend.requestsTo("/auth/v1/user").length;
    const making = store().createMeeting({ title: "Just made" });
    // Let the insert go as far as it would without waiting for the reap.
    await eventually(() => backend.requestsTo("/auth/v1/user").length > asked, "the user read");
    await new Promise((resolve) => setTimeout(resolve, 100));
    release();
    const [made] = await Promise.all([making, visit]);
    const status = () => backend.rows("meetings").find((m) => m.id === made.id)?.status;
    expect(status()).toBe("recording");

    // Its capture hasn't started yet: the next visit spares it.
    await store().loadMeetings();
    expect(bodies("/rest/v1/rpc/reap_stale_recordings").at(-1)).toEqual({ p_exclude_meeting_id: made.id });
    expect(status()).toBe("recording");

    // Once seen running and then gone, it is left to the reaper like any other.
    shell.answer("current_session_meeting_id", made.id);
    await store().loadMeetings();
    shell.answer("current_session_meeting_id", null);
    await store().loadMeetings();
    expect(status()).toBe("failed");
    backend.deleteRows("meetings", (m) => m.id === made.id);
  });

  describe("a meeting left recording by an app that died", () => {
    const t0 = Date.parse("2026-03-02T10:00:00Z");
    const at = (ms: number) => new Date(t0 + ms).toISOString();
    const line = (meetingId: string, index: number, startMs: number, endMs: number, storedAtMs: number) => ({
      meeting_id: meetingId,
      chunk_index: index,
      start_ms: startMs,
      end_ms: endMs,
      text: `line ${index}`,
      created_at: at(storedAtMs),
    });
    const rowOf = (id: string) => backend.rows("meetings").find((m) => m.id === id)!;
    const made: string[] = [];
    const meeting = (row: Record<string, unknown>, lines: (id: string) => Record<string, unknown>[] = () => []) => {
      const id = backend.insertRows("meetings", [{ owner_id: ada.id, status: "recording", recording_started_at: at(0), ...row }])[0]!.id as string;
      backend.insertRows("transcripts", lines(id));
      made.push(id);
      return id;
    };
    beforeEach(() => {
      useToastStore.setState({ toasts: [] });
      shell = enterFakeShell("main").answer("current_session_meeting_id", null);
    });
    afterEach(() => {
      for (const id of made.splice(0)) {
        backend.deleteRows("transcripts", (t) => t.meeting_id === id);
        backend.deleteRows("meetings", (m) => m.id === id);
      }
    });

    test.each([
      {
        name: "with lines: completed, its length from the last line, a gap of unknown length after it",
        row: { metadata: { deepgram_request_id: "r1" } },
        lines: (id: string) => [line(id, 0, 0, 4_000, 5_000), line(id, 1, 5_000, 61_400, 63_000)],
        expected: {
          status: "completed",
          duration_seconds: 61,
          metadata: { deepgram_request_id: "r1", transcript_gaps: [{ start_ms: 61_400, duration_ms: null }] },
        },
        recovered: true,
      },
      {
        // The wall time of the storing holds the start-up's delay and a late insert: no figure is made of it.
        name: "lines stored late after a slow start: the gap is still of unknown length, from the last line's end",
        row: {},
        lines: (id: string) => [line(id, 0, 0, 4_000, 9_000), line(id, 1, 4_000, 7_000, 17_000)],
        expected: { status: "completed", duration_seconds: 7, metadata: { transcript_gaps: [{ start_ms: 7_000, duration_ms: null }] } },
        recovered: true,
      },
      {
        name: "resumed, with lines of this stretch: the earlier stretches' length plus this one's, the gap after any already noted",
        row: { duration_seconds: 100, recording_started_at: at(200_000), metadata: { transcript_gaps: [{ start_ms: 5_000, duration_ms: 30_000 }] } },
        lines: (id: string) => [line(id, 0, 0, 90_000, 91_000), line(id, 1, 1_000, 9_000, 210_000)],
        expected: {
          status: "completed",
          duration_seconds: 109,
          metadata: {
            transcript_gaps: [
              { start_ms: 5_000, duration_ms: 30_000 },
              { start_ms: 9_000, duration_ms: null },
            ],
          },
        },
        recovered: true,
      },
      { name: "without lines: failed", row: {}, lines: () => [], expected: { status: "failed", duration_seconds: null, metadata: null }, recovered: false },
      {
        name: "ended cleanly, with lines: completed as it was, no gap",
        row: { duration_seconds: 30, metadata: { transcript_ended_at: at(31_000) } },
        lines: (id: string) => [line(id, 0, 0, 29_000, 29_500)],
        expected: { status: "completed", duration_seconds: 30, metadata: { transcript_ended_at: at(31_000) } },
        recovered: false,
      },
    ])("$name", async ({ row, lines, expected, recovered }) => {
      const id = meeting(row, lines);
      const finalizes = () => bodies("/functions/v1/meeting-finalize").filter((b) => b?.meeting_id === id).length;
      await store().loadMeetings();
      expect(rowOf(id)).toMatchObject(expected);
      const notices = () => useToastStore.getState().toasts.filter((t) => t.title === INTERRUPTED_NOTICE);
      expect(notices().length).toBe(recovered ? 1 : 0);
      await eventually(() => finalizes() === (recovered ? 1 : 0), "the finishing work");
      if (recovered) expect(rowOf(id).recording_ended_at).toEqual(expect.any(String));

      // Told once: the next visit finds it finished.
      await store().loadMeetings();
      expect([notices().length, finalizes()]).toEqual([recovered ? 1 : 0, recovered ? 1 : 0]);
    });

    test("the notice stays until used, and opens the meeting; another user's and the spared meeting are left alone", async () => {
      const opened: string[] = [];
      setMeetingOpener((id) => opened.push(id));
      const lines = (id: string) => [line(id, 0, 0, 2_000, 3_000)];
      const mine = meeting({}, lines);
      const running = meeting({}, lines);
      const bobs = meeting({ owner_id: bob.id }, lines);
      shell!.answer("current_session_meeting_id", running);
      await store().loadMeetings();
      expect([rowOf(mine).status, rowOf(running).status, rowOf(bobs).status]).toEqual(["completed", "recording", "recording"]);
      const [notice, ...more] = useToastStore.getState().toasts;
      expect(more).toEqual([]);
      expect(notice).toMatchObject({ title: INTERRUPTED_NOTICE, variant: "info", duration: 0, action: { label: "Open meeting" } });
      notice!.action!.onClick();
      expect(opened).toEqual([mine]);
      expect(useToastStore.getState().toasts).toEqual([]);
    });
  });

  test.each([
    { name: "no active workspace: every own meeting", active: null, shown: ["Ada's review", "Ada's standup"], filter: null },
    { name: "an active workspace: its meetings", active: "w-2", shown: ["Ada's review"], filter: "eq.w-2" },
  ])("loadMeetings with $name", async ({ active, shown, filter }) => {
    useWorkspaceStore.setState({ activeWorkspaceId: active });
    await store().loadMeetings();
    expect(titles().sort()).toEqual(shown);
    expect(backend.requestsTo("/rest/v1/meetings").at(-1)?.query.get("workspace_id")).toBe(filter);
  });

  const workspace = (id: string, visibility?: "private" | "workspace") => ({
    id,
    name: id,
    owner_id: "u1",
    my_role: "owner" as const,
    created_at: "2026-01-01T00:00:00Z",
    ...(visibility ? { default_meeting_visibility: visibility } : {}),
  });

  test.each([
    {
      name: "no options",
      options: {},
      workspaces: [],
      active: null,
      sent: { title: "Untitled meeting", kind: "meeting", source: "local", status: "recording", description: null },
    },
    { name: "a voice memo without a title", options: { kind: "solo" as const }, workspaces: [], active: null, sent: { title: "Voice memo", kind: "solo" } },
    {
      name: "a title and a listed workspace with a default",
      options: { title: "Standup" },
      workspaces: [workspace("w-9", "workspace")],
      active: "w-9",
      sent: { title: "Standup", workspace_id: "w-9", visibility: "workspace" },
    },
    {
      name: "a listed workspace without a default",
      options: {},
      workspaces: [workspace("w-9")],
      active: "w-9",
      sent: { workspace_id: "w-9" },
      absent: ["visibility"],
    },
    {
      name: "an active id not among the loaded workspaces",
      options: {},
      workspaces: [workspace("w-9", "workspace")],
      active: "w-gone",
      sent: {},
      absent: ["workspace_id", "visibility"],
    },
  ])("createMeeting with $name", async ({ options, workspaces, active, sent, absent = [] }) => {
    useWorkspaceStore.setState({ workspaces, activeWorkspaceId: active });
    const created = await store().createMeeting(options);
    const body = bodies("/rest/v1/meetings").at(-1) as Record<string, unknown>;
    expect(body).toMatchObject({ owner_id: ada.id, status: "recording", ...sent });
    for (const key of absent) expect(body).not.toHaveProperty(key);
    expect(body.starts_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(store().meetings[0]).toEqual(created);
    expect(backend.rows("meetings").find((m) => m.id === created.id)?.owner_id).toBe(ada.id);
  });

  test("createMeeting without a signed-in user throws and leaves lastError alone", async () => {
    await auth().signOut();
    await expect(store().createMeeting()).rejects.toThrow("Not signed in");
    expect(store().lastError).toBeNull();
  });

  test("getMeeting answers a listed row without asking, reads another, and never another user's", async () => {
    const [mine] = backend.insertRows("meetings", [{ owner_id: ada.id, title: "Listed" }]);
    const [other] = backend.insertRows("meetings", [{ owner_id: ada.id, title: "Unlisted" }]);
    const [bobs] = backend.insertRows("meetings", [{ owner_id: bob.id, title: "Bob's private" }]);
    store().upsertMeeting({ ...(mine as unknown as Meeting), title: "As listed" });
    const reads = backend.requestsTo("/rest/v1/meetings").length;
    expect((await store().getMeeting(mine!.id as string))?.title).toBe("As listed");
    expect(backend.requestsTo("/rest/v1/meetings").length).toBe(reads);
    expect((await store().getMeeting(other!.id as string))?.title).toBe("Unlisted");
    expect(titles()).toEqual(["Unlisted", "As listed"]);
    expect(await store().getMeeting(bobs!.id as string)).toBeNull();
    expect(store().lastError).toBe("Meeting not found");
  });

  test.each([
    { status: "completed" as const, from: "recording", stored: "completed", ended: true },
    { status: "failed" as const, from: "recording", stored: "failed", ended: false },
    { status: "failed" as const, from: "paused", stored: "failed", ended: false },
    { status: "failed" as const, from: "completed", stored: "completed", ended: false },
    { status: "discarded" as const, from: "paused", stored: "discarded", ended: false },
  ])("updateMeetingStatus $status over $from stores $stored", async ({ status, from, stored, ended }) => {
    const [row] = backend.insertRows("meetings", [{ owner_id: ada.id, title: "M", status: from }]);
    store().upsertMeeting({ ...(row as unknown as Meeting), status: "recording" });
    await store().updateMeetingStatus(row!.id as string, status);
    const saved = backend.rows("meetings").find((m) => m.id === row!.id)!;
    expect(saved.status).toBe(stored);
    expect(typeof saved.recording_ended_at === "string").toBe(ended);
    // The list follows what is stored, also when the update was refused by its condition.
    expect(store().meetings[0]?.status).toBe(stored);
  });

  test("renameMeeting shows the title at once, and the old one again when the write fails", async () => {
    const [row] = backend.insertRows("meetings", [{ owner_id: ada.id, title: "Old" }]);
    const id = row!.id as string;
    store().upsertMeeting(row as never);
    useMeetingsStore.setState({ lastError: "earlier" });
    const patches = () => backend.requestsTo("/rest/v1/meetings").filter((r) => r.method === "PATCH").length;
    const before = patches();
    await store().renameMeeting(id, "   ");
    await store().renameMeeting(id, " Old ");
    expect(store().lastError).toBe("earlier");
    expect(patches()).toBe(before);

    let release!: () => void;
    backend.injectFault({
      method: "PATCH",
      path: "/rest/v1/meetings",
      status: 500,
      body: { message: "write refused" },
      until: new Promise<void>((r) => (release = r)),
      times: 1,
    });
    const renaming = store().renameMeeting(id, "New");
    expect(store().meetings[0]?.title).toBe("New");
    release();
    await renaming;
    expect(store().meetings[0]?.title).toBe("Old");
    expect(store().lastError).toBe("write refused");
    await store().renameMeeting(id, "New");
    expect(backend.rows("meetings").find((m) => m.id === id)?.title).toBe("New");
  });

  test("deleteMeeting of a row the backend won't delete keeps it and answers false", async () => {
    const [bobs] = backend.insertRows("meetings", [{ owner_id: bob.id, title: "Bob's" }]);
    const [mine] = backend.insertRows("meetings", [{ owner_id: ada.id, title: "Mine" }]);
    store().upsertMeeting(bobs as never);
    store().upsertMeeting(mine as never);
    expect(await store().deleteMeeting(bobs!.id as string)).toBe(false);
    expect(store().lastError).toBe("Failed to delete meeting");
    expect(titles()).toEqual(["Mine", "Bob's"]);
    expect(await store().deleteMeeting(mine!.id as string)).toBe(true);
    expect(titles()).toEqual(["Bob's"]);
  });
});
