// The CRM panel against the fake backend: one proposal and its cache,
// confirm with a failing intent, undo windows, refused edits, connecting.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import type { TestShell } from "../testing/fake-shell";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { consentReturn, scriptCrmAccount, scriptCrmProposal } = await import("../../tools/fake-backend/fixtures");
const { enterFakeShell } = await import("../testing/fake-shell");
const { clearUserStores, userStoreNames } = await import("../core/auth/user-stores");
const { useToastStore } = await import("../core/toast/store");
const { CONNECTING_REQUIRES_DESKTOP } = await import("../core/native/desktop");
const { useCapabilitiesStore } = await import("../shared/integrations/capabilities");
const { CrmUpdatesPanel, MeetingSkillsSlot } = await import("./CrmUpdatesPanel");
const { CRM_PROPOSAL_PREFIX, applyCrmUpdates, canUndoWrite, listMeetingCrmWrites, proposeCrmUpdates, toCrmError } = await import("./crm");
const { undoIntegrationWrite } = await import("../shared/integrations/undo");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });

const CONNECTIONS = "integration_connections_public";
const WRITES = "integration_writes_public";
const original = new Map(backend.functions);
const meeting = (owner = ada.id) => backend.insertRows("meetings", [{ owner_id: owner, title: "Renewal" }])[0]!.id as string;
const proposals = (id: string) =>
  backend.requestsTo("/functions/v1/apply-meeting-actions").filter((r) => r.body.includes(id) && r.body.includes('"propose"')).length;
const toasts = () => useToastStore.getState().toasts.map((t) => [t.title, t.description]);
const connect = (...ids: string[]) =>
  backend.insertRows(
    CONNECTIONS,
    ids.map((connector_id) => ({ user_id: ada.id, connector_id, external_account_label: "Acme" })),
  );
const show = (id: string, ready = true) => render(<CrmUpdatesPanel meetingId={id} ready={ready} />);
const THREE = [
  { kind: "log_activity", connector_id: "hubspot", note: "Call summary" },
  { kind: "upsert_contact", connector_id: "hubspot", email: "cy@acme.com" },
  { kind: "sync_tags", connector_id: "hubspot", tags: ["renewal"] },
];
const describeThree = THREE.map((i) => ({ description: `Do ${i.kind}` }));

beforeEach(() => {
  backend.tables.set(CONNECTIONS, []);
  backend.tables.set(WRITES, []);
  useToastStore.setState({ toasts: [] });
  // Only the proposals: the session is kept in local storage too.
  for (const key of Object.keys(localStorage)) if (key.startsWith(CRM_PROPOSAL_PREFIX)) localStorage.removeItem(key);
  for (const [name, fn] of original) backend.functions.set(name, fn);
});
afterEach(() => cleanup());

describe("the helpers", () => {
  const write = { id: "w", connector_id: "hubspot", intent_kind: "log_activity", external_url: null, created_at: "" };
  const at = Date.parse("2026-03-01T12:00:00Z");
  test.each([
    ["applied, reversible, in its window", { status: "applied", reversible: true, undo_expires_at: "2026-03-01T12:04:00Z" }, true],
    ["applied six minutes ago", { status: "applied", reversible: true, undo_expires_at: "2026-03-01T11:59:00Z" }, false],
    ["not reversible", { status: "applied", reversible: false, undo_expires_at: "2026-03-01T12:04:00Z" }, false],
    ["failed", { status: "failed", reversible: true, undo_expires_at: "2026-03-01T12:04:00Z" }, false],
    ["without a window", { status: "applied", reversible: true, undo_expires_at: null }, false],
  ] as const)("canUndoWrite: %s", (_, fields, expected) => {
    expect(canUndoWrite({ ...write, ...fields }, at)).toBe(expected);
  });

  test.each([
    ["a JSON error message", new Response(JSON.stringify({ error: { message: "Token expired" } }), { status: 401 }), "Token expired"],
    ["a long plain-text body, whole", new Response("p".repeat(300), { status: 500 }), "p".repeat(300)],
    ["an empty body", new Response("", { status: 500 }), "boom"],
  ])("toCrmError: %s", async (_, response, message) => {
    const failure = Object.assign(new Error("boom"), { context: response });
    expect((await toCrmError(failure)).message).toBe(message);
  });

  test("toCrmError of a thrown text", async () => {
    expect((await toCrmError("nope")).message).toBe("Unknown error");
  });
});

describe("with HubSpot connected", () => {
  test("one proposal, and the cache on reopening", async () => {
    const id = meeting();
    connect("hubspot");
    show(id);
    await screen.findByText("1 update from this meeting, ready for your review. Nothing is written until you confirm.");
    expect(screen.getByText("Log this meeting as an activity in HubSpot")).toBeTruthy();
    cleanup();
    show(id);
    await screen.findByText("Log this meeting as an activity in HubSpot");
    expect(proposals(id)).toBe(1);
    expect(JSON.parse(localStorage.getItem(CRM_PROPOSAL_PREFIX + id)!)).toEqual({
      proposed: [{ description: "Log this meeting as an activity in HubSpot" }],
      intents: [{ kind: "log_activity", connector_id: "hubspot", meeting_id: id, summary: "Meeting notes" }],
    });
  });

  test("no summary yet: the waiting line and no request", async () => {
    const id = meeting();
    connect("hubspot");
    show(id, false);
    await screen.findByText("CRM updates will be ready once this meeting's summary is.");
    expect(proposals(id)).toBe(0);
  });

  test("three intents, one failing: the toast counts them, the writes replace the proposal, Undo then undoes", async () => {
    const id = meeting();
    connect("hubspot");
    scriptCrmProposal(backend, id, { proposed: describeThree, intents: THREE, failing: [1] });
    show(id);
    await screen.findByText("3 updates from this meeting, ready for your review. Nothing is written until you confirm.");
    fireEvent.click(screen.getByRole("button", { name: "Confirm & update CRM" }));
    await waitFor(() => expect(toasts()).toContainEqual(["CRM updated", "2 updates applied, 1 failed. Undo within 5 minutes below."]));
    const rows = await screen.findAllByTestId("crm-write");
    expect(rows.map((r) => [r.textContent?.includes("HubSpot ·") && r.textContent, r.dataset.status])).toEqual([
      ["HubSpot · sync_tagsView recordUndo", "applied"],
      ["HubSpot · Saved contact", "failed"],
      ["HubSpot · Logged activityView recordUndo", "applied"],
    ]);
    expect(within(rows[1]!).getByLabelText("Failed")).toBeTruthy();
    expect(within(rows[0]!).getByRole("link", { name: "View record" }).getAttribute("href")).toMatch(/^https:\/\/app\.hubspot\.example\//);
    expect(localStorage.getItem(CRM_PROPOSAL_PREFIX + id)).toBeNull();
    fireEvent.click(within(rows[2]!).getByRole("button", { name: "Undo" }));
    await waitFor(() => expect(toasts()).toContainEqual(["Undone", "Reverted the Logged activity in HubSpot."]));
    await waitFor(() => expect(screen.getAllByTestId("crm-write")[2]!.dataset.status).toBe("undone"));
    expect(within(screen.getAllByTestId("crm-write")[2]!).getByText("undone")).toBeTruthy();
    expect(within(screen.getAllByTestId("crm-write")[2]!).queryByRole("button", { name: "Undo" })).toBeNull();
    fireEvent.click(within(screen.getAllByTestId("crm-write")[0]!).getByRole("button", { name: "Undo" }));
    await waitFor(() => expect(toasts()).toContainEqual(["Undone", "Reverted the sync_tags in HubSpot."]));
  });

  test("writes outside their window or not reversible show no Undo; a javascript: record link is text", async () => {
    const id = meeting();
    connect("hubspot");
    const ago = (minutes: number) => new Date(Date.now() - minutes * 60_000).toISOString();
    backend.insertRows(WRITES, [
      {
        user_id: ada.id,
        connector_id: "hubspot",
        intent_kind: "log_activity",
        status: "applied",
        reversible: true,
        undo_expires_at: ago(1),
        source_meeting_id: id,
        external_url: "javascript:alert(1)",
        created_at: ago(6),
      },
      {
        user_id: ada.id,
        connector_id: "salesforce",
        intent_kind: "update_deal",
        status: "applied",
        reversible: false,
        undo_expires_at: ago(-4),
        source_meeting_id: id,
        created_at: ago(1),
      },
      {
        user_id: bob.id,
        connector_id: "hubspot",
        intent_kind: "create_deal",
        status: "applied",
        reversible: true,
        undo_expires_at: ago(-4),
        source_meeting_id: id,
        created_at: ago(0),
      },
    ]);
    show(id);
    const rows = await screen.findAllByTestId("crm-write");
    expect(rows.map((r) => r.textContent)).toEqual(["Salesforce · Updated deal", "HubSpot · Logged activityView record"]);
    expect(screen.queryByRole("button", { name: "Undo" })).toBeNull();
    expect(screen.getByText("View record").closest("a")).toBeNull();
    expect(proposals(id)).toBe(0);
  });

  test("a missed writes read: already_applied reloads them and the list shows", async () => {
    const id = meeting();
    connect("hubspot");
    backend.insertRows(WRITES, [
      {
        user_id: ada.id,
        connector_id: "hubspot",
        intent_kind: "create_deal",
        status: "applied",
        reversible: true,
        undo_expires_at: new Date(Date.now() + 60_000).toISOString(),
        source_meeting_id: id,
      },
    ]);
    backend.injectFault({ path: `/rest/v1/${WRITES}`, status: 500, body: { message: "blip" }, times: 1 });
    show(id);
    await screen.findByText("HubSpot · Created deal");
    expect(proposals(id)).toBe(1);
    expect(localStorage.getItem(CRM_PROPOSAL_PREFIX + id)).toBeNull();
  });

  test("tier_blocked salesforce names Salesforce", async () => {
    const id = meeting();
    connect("hubspot");
    scriptCrmProposal(backend, id, { proposed: describeThree.slice(0, 1), intents: THREE.slice(0, 1), tier_blocked: ["salesforce"] });
    show(id);
    await screen.findByText("Salesforce isn't on your plan — connect or upgrade to include it.");
  });

  test("a 300-character plain-text failure shows whole; the proposal stays", async () => {
    const id = meeting();
    connect("hubspot");
    const text = `CRM said no: ${"z".repeat(287)}`;
    show(id);
    await screen.findByText("Log this meeting as an activity in HubSpot");
    backend.functions.set("apply-meeting-actions", () => new Response(text, { status: 500 }));
    fireEvent.click(screen.getByRole("button", { name: "Confirm & update CRM" }));
    await waitFor(() => expect(toasts()).toContainEqual(["Couldn't update CRM", text]));
    expect(screen.getByText("Log this meeting as an activity in HubSpot")).toBeTruthy();
    expect(localStorage.getItem(CRM_PROPOSAL_PREFIX + id)).not.toBeNull();
  });

  test("an undo refused with a long plain text shows its first 200 characters, as the drawer's undo does", async () => {
    const id = meeting();
    connect("hubspot");
    backend.insertRows(WRITES, [
      {
        user_id: ada.id,
        connector_id: "hubspot",
        intent_kind: "create_deal",
        status: "applied",
        reversible: true,
        undo_expires_at: new Date(Date.now() + 60_000).toISOString(),
        source_meeting_id: id,
      },
    ]);
    const text = `CRM said no: ${"z".repeat(287)}`;
    backend.functions.set("undo-integration-write", () => new Response(text, { status: 500 }));
    show(id);
    fireEvent.click(await screen.findByRole("button", { name: "Undo" }));
    await waitFor(() => expect(toasts()).toContainEqual(["Couldn't undo", `${text.slice(0, 200)}…`]));
    expect(backend.rows(WRITES).map((w) => w.status)).toEqual(["applied"]);
  });

  test("edited stored intents are refused and nothing is written", async () => {
    const id = meeting();
    connect("hubspot");
    show(id);
    await screen.findByText("Log this meeting as an activity in HubSpot");
    cleanup();
    const cached = JSON.parse(localStorage.getItem(CRM_PROPOSAL_PREFIX + id)!) as { intents: Record<string, unknown>[] };
    cached.intents[0]!.summary = "The whole transcript: …";
    localStorage.setItem(CRM_PROPOSAL_PREFIX + id, JSON.stringify(cached));
    show(id);
    fireEvent.click(await screen.findByRole("button", { name: "Confirm & update CRM" }));
    await waitFor(() => expect(toasts()).toContainEqual(["Couldn't update CRM", "These updates were not proposed for this meeting."]));
    expect(backend.rows(WRITES)).toEqual([]);
  });

  test("Dismiss removes the cache: the next opening proposes again", async () => {
    const id = meeting();
    connect("hubspot");
    show(id);
    fireEvent.click(await screen.findByRole("button", { name: "Dismiss" }));
    await screen.findByText("No CRM updates from this meeting.");
    expect(localStorage.getItem(CRM_PROPOSAL_PREFIX + id)).toBeNull();
    cleanup();
    show(id);
    await screen.findByText("Log this meeting as an activity in HubSpot");
    expect(proposals(id)).toBe(2);
  });

  test("another user's meeting gets no proposal", async () => {
    const id = meeting(bob.id);
    connect("hubspot");
    show(id);
    await screen.findByText("No CRM updates from this meeting.");
  });

  test("a workspace member who reads the meeting can't apply the owner's intents, nor see or undo the owner's writes", async () => {
    const workspace = crypto.randomUUID();
    backend.insertRows("workspace_members", [
      { workspace_id: workspace, user_id: ada.id, role: "owner" },
      { workspace_id: workspace, user_id: bob.id, role: "member" },
    ]);
    const id = backend.insertRows("meetings", [{ owner_id: ada.id, workspace_id: workspace, visibility: "workspace", title: "Team call" }])[0]!.id as string;
    connect("hubspot");
    const { intents } = await proposeCrmUpdates(id);
    expect(intents).toHaveLength(1);
    const [write] = backend.insertRows(WRITES, [
      {
        user_id: ada.id,
        connector_id: "hubspot",
        intent_kind: "log_activity",
        status: "applied",
        reversible: true,
        undo_expires_at: new Date(Date.now() + 60_000).toISOString(),
        source_meeting_id: id,
      },
    ]);
    await supabase.auth.signInWithPassword({ email: bob.email, password: PASSWORD });
    try {
      await expect(applyCrmUpdates(id, intents)).rejects.toEqual(new Error("These updates were not proposed for this meeting."));
      await expect(undoIntegrationWrite(write!.id as string)).rejects.toEqual(new Error("Write not found"));
      expect(await listMeetingCrmWrites(id)).toEqual([]);
    } finally {
      await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });
    }
    expect(backend.rows(WRITES).map((w) => [w.user_id, w.status])).toEqual([[ada.id, "applied"]]);
    expect((await listMeetingCrmWrites(id)).map((w) => w.id)).toEqual([write!.id]);
  });

  test("a sign-out removes the cached proposals and nothing else", async () => {
    localStorage.setItem(`${CRM_PROPOSAL_PREFIX}m1`, "{}");
    localStorage.setItem("pendro.other", "kept");
    expect(userStoreNames()).toContain("crm-proposals");
    clearUserStores();
    expect(localStorage.getItem(`${CRM_PROPOSAL_PREFIX}m1`)).toBeNull();
    expect(localStorage.getItem("pendro.other")).toBe("kept");
  });
});

describe("without a CRM", () => {
  let shell: TestShell | null = null;
  afterEach(() => {
    shell?.leave();
    shell = null;
  });

  function desktop(consent: "approve" | "decline") {
    const hex = () => Array.from(crypto.getRandomValues(new Uint8Array(32)), (b) => b.toString(16).padStart(2, "0")).join("");
    shell = enterFakeShell("main")
      .answer("start_oauth_flow", (args: Record<string, unknown>) => ({
        provider: args.provider,
        redirect_uri: "http://127.0.0.1:53682/callback",
        state: hex(),
      }))
      .answer("plugin:shell|open", (args: Record<string, unknown>) => {
        const back = consentReturn(backend, String(args.path))!;
        shell!.emit("oauth_callback", consent === "approve" ? back : { provider: back.provider, state: back.state, error: "access_denied" });
      });
  }

  test("the connect card; in a browser Connect HubSpot says the desktop app is needed", async () => {
    show(meeting());
    await screen.findByText("Log this meeting to your CRM");
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["Connect HubSpot", "Connect Salesforce"]);
    fireEvent.click(screen.getByRole("button", { name: "Connect HubSpot" }));
    await waitFor(() => expect(toasts()).toContainEqual(["Couldn't connect HubSpot", CONNECTING_REQUIRES_DESKTOP]));
    expect(screen.getByRole("button", { name: "Connect HubSpot" })).toHaveProperty("disabled", false);
  });

  test("in the shell the sign-in completes, then a proposal shows", async () => {
    const id = meeting();
    scriptCrmAccount(backend, "hubspot", "Acme Sales Hub");
    desktop("approve");
    show(id);
    fireEvent.click(await screen.findByRole("button", { name: "Connect HubSpot" }));
    await waitFor(() => expect(toasts()).toContainEqual(["HubSpot connected", "Connected to Acme Sales Hub."]));
    await screen.findByText("Log this meeting as an activity in HubSpot");
    expect(screen.getByText("HubSpot", { selector: "span" })).toBeTruthy();
  });

  test("a declined consent: Sign-in cancelled, the buttons enabled again", async () => {
    desktop("decline");
    show(meeting());
    fireEvent.click(await screen.findByRole("button", { name: "Connect Salesforce" }));
    await waitFor(() => expect(toasts()).toContainEqual(["Sign-in cancelled", "Try again when you're ready."]));
    await eventually(() => !screen.getByRole("button", { name: "Connect HubSpot" }).hasAttribute("disabled"), "the buttons enabled");
    expect(screen.getByRole("button", { name: "Connect Salesforce" })).toHaveProperty("disabled", false);
    expect(backend.rows(CONNECTIONS)).toEqual([]);
  });
});

describe("MeetingSkillsSlot", () => {
  test("draws nothing and asks the capabilities to load, once", async () => {
    const { load } = useCapabilitiesStore.getState();
    const counted = vi.fn(load);
    useCapabilitiesStore.setState({ loaded: false, load: counted });
    try {
      const { container } = render(<MeetingSkillsSlot meetingId="m1" summaryReady />);
      expect(container.innerHTML).toBe("");
      await waitFor(() => expect(useCapabilitiesStore.getState().loaded).toBe(true));
      cleanup();
      render(<MeetingSkillsSlot meetingId="m2" summaryReady={false} />);
      expect(counted).toHaveBeenCalledTimes(1);
    } finally {
      useCapabilitiesStore.setState({ load });
    }
  });
});
