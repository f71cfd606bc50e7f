// The ask drawer against the fake backend's agent: streamed answers, sources,
// proposed actions through review, Run, results and undo, and sign-out.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useAuthStore } = await import("../core/auth/store");
const { clearUserStores } = await import("../core/auth/user-stores");
const { useToastStore } = await import("../core/toast/store");
const { clearScripts, scriptStream } = await import("../../tools/fake-backend/fixtures");
const { sseEvent } = await import("../../tools/fake-backend/http");
const { useCapabilitiesStore } = await import("../shared/integrations/capabilities");
const { useAccountsStore } = await import("../brain/accounts-store");
const { useComposeStore } = await import("./compose-store");
const { useActionsStore } = await import("./actions-store");
const { draftSourceLabel, normalizeDispatchResult } = await import("./actions");
const { useAskStore } = await import("./store");
const { AskDrawerSheet } = await import("./Drawer");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
const CONNECTIONS = "integration_connections_public";
const WRITES = "integration_writes_public";
const original = new Map(backend.functions);

const delta = (text: string) => ({ type: "content_block_delta", delta: { type: "text_delta", text } });
const actions = (...intents: unknown[]) => ({ type: "pendro_actions", summary: "", intents, connected: [] });
const TASK = { kind: "create_task", title: "Send the deck" };
const NOTE = { kind: "log_activity", target: { kind: "company", name: "Acme" }, title: "Call", body: "Went well" };
const DRAFT = { kind: "draft_email", to: ["cy@acme.com"], subject: "Recap", body: "Thanks" };
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
const toasts = () => useToastStore.getState().toasts.map((t) => [t.title, t.description]);
let dispatchedBefore = 0;
/** This test's dispatch bodies. */
const dispatches = () =>
  backend
    .requestsTo("/functions/v1/dispatch-actions")
    .slice(dispatchedBefore)
    .map((r) => JSON.parse(r.body ?? "{}"));
const agentBodies = () => backend.requestsTo("/functions/v1/pendro-agent").map((r) => JSON.parse(r.body ?? "{}"));
const answer = (...events: unknown[]) => scriptStream(backend, "pendro-agent", { events });
const drawer = () => screen.getByTestId("ask-drawer");

async function signIn(user: { id: string; email: string }) {
  await supabase.auth.signOut();
  await supabase.auth.signInWithPassword({ email: user.email, password: PASSWORD });
  useAuthStore.setState({ user: { id: user.id } as never });
}

function show() {
  useAskStore.setState({ open: true });
  return renderRoute(<AskDrawerSheet />, "/ask", "/ask");
}

async function ask(text: string) {
  fireEvent.change(screen.getByPlaceholderText("Ask anything, or tell Pendro to do something…"), { target: { value: text } });
  fireEvent.submit(screen.getByPlaceholderText("Ask anything, or tell Pendro to do something…").closest("form")!);
}

const idle = () => eventually(() => !useAskStore.getState().busy, "the answer's end");

beforeEach(async () => {
  clearScripts(backend);
  for (const [name, fn] of original) backend.functions.set(name, fn);
  backend.tables.set(CONNECTIONS, []);
  backend.tables.set(WRITES, []);
  backend.tables.set("tasks", []);
  useToastStore.setState({ toasts: [] });
  dispatchedBefore = backend.requestsTo("/functions/v1/dispatch-actions").length;
  clearUserStores();
  await signIn(ada);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("asking", () => {
  test('"Thinking…", then the answer as plain text; the history holds earlier turns; a failure shows in the message, no toast, and is left out', async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    scriptStream(backend, "pendro-agent", { chunks: [{ until: gate }, sseEvent(delta("<b>Hi</b>")), sseEvent(delta(" there"))] });
    show();
    await ask("  First?  ");
    expect(within(drawer()).getByText("Thinking…")).toBeTruthy();
    release();
    await idle();
    expect(within(drawer()).getByText("<b>Hi</b> there")).toBeTruthy();
    expect(drawer().querySelector("b")).toBeNull();

    scriptStream(backend, "pendro-agent", { status: 500, body: JSON.stringify({ error: { message: "agent down" } }) });
    await ask("Second?");
    await idle();
    await within(drawer()).findByText("Couldn't answer: agent down");
    expect(toasts()).toEqual([]);

    answer(delta("ok"));
    await ask("Third?");
    await idle();
    expect(agentBodies().map((b) => b.messages)).toEqual([
      [],
      [
        { role: "user", content: "First?" },
        { role: "assistant", content: "<b>Hi</b> there" },
      ],
      [
        { role: "user", content: "First?" },
        { role: "assistant", content: "<b>Hi</b> there" },
        { role: "user", content: "Second?" },
      ],
    ]);
  });

  test("sources become chips (a malformed entry dropped) that close the drawer and open the meeting; a question while busy is dropped", async () => {
    const sources = [
      { id: "m/1", title: "Kickoff", date: "May 2" },
      { id: 7, title: "Bad" },
      { id: "m2", title: "Review" },
    ];
    scriptStream(backend, "pendro-agent", { events: [delta("See")], headers: { "x-pendro-sources": encodeURIComponent(JSON.stringify(sources)) }, gapMs: 50 });
    const { at } = show();
    await ask("Where?");
    useAskStore.getState().sendAndOpen("Dropped?");
    await idle();
    expect(useAskStore.getState().messages.map((m) => m.text)).toEqual(["Where?", "See"]);
    const chip = await within(drawer()).findByRole("button", { name: "Kickoff" });
    expect(chip.getAttribute("title")).toBe("Kickoff · May 2");
    expect(within(drawer()).getByRole("button", { name: "Review" }).getAttribute("title")).toBe("Review");
    expect(within(drawer()).queryByRole("button", { name: "Bad" })).toBeNull();
    fireEvent.click(chip);
    expect(useAskStore.getState().open).toBe(false);
    expect(at()).toBe("/meeting/m%2F1");
  });

  test("suggestions follow the connections and the latest account; with none, the connect button opens /settings", async () => {
    backend.insertRows(CONNECTIONS, [{ user_id: ada.id, connector_id: "hubspot" }]);
    useAccountsStore.setState({
      accounts: [
        { id: "a1", owner_id: ada.id, workspace_id: null, name: "Acme", notes: null, durable_facts: {}, open_questions: [], created_at: "", updated_at: "" },
      ],
    });
    show();
    await within(drawer()).findByRole("button", { name: "Add what we know about Acme to HubSpot" });
    expect(within(drawer()).queryByRole("button", { name: /Connect HubSpot, Slack/ })).toBeNull();
    cleanup();
    useCapabilitiesStore.getState().reset();
    useAccountsStore.setState({ accounts: [] });
    backend.tables.set(CONNECTIONS, []);
    const { at } = show();
    fireEvent.click(await within(drawer()).findByRole("button", { name: "Connect HubSpot, Slack, or your calendar →" }));
    expect(at()).toBe("/settings");
    expect(useAskStore.getState().open).toBe(false);
    expect(screen.queryByRole("button", { name: "Create a task to follow up with your latest account on Friday" })).toBeNull();
  });
});

describe("proposed actions", () => {
  test("a task and a CRM note: two cards, the notice, Run sends exactly the intents confirmed; results with View and Undo; undo once, then past its window", async () => {
    backend.insertRows(CONNECTIONS, [{ user_id: ada.id, connector_id: "hubspot" }]);
    answer(delta("Here you go"), actions(TASK, NOTE));
    show();
    await ask("Log it");
    await idle();
    const cards = await within(drawer()).findAllByTestId("intent-card");
    expect(cards.map((c) => c.textContent)).toEqual(["Create taskSend the deck", "Log CRM activityexternalRecordcompany · AcmeTitleCallNoteWent well"]);
    expect(within(drawer()).getByText(/Nothing runs until you confirm\./)).toBeTruthy();
    expect(dispatches()).toEqual([]);
    fireEvent.click(within(drawer()).getByRole("button", { name: "Run 2 actions" }));
    await within(drawer()).findAllByTestId("action-result");
    expect(dispatches()).toEqual([{ intents: [TASK, NOTE], confirm_external: true, idempotency_key: expect.stringMatching(UUID) }]);
    expect(toasts()).toContainEqual(["Done — 2 actions ran", undefined]);
    const rows = within(drawer()).getAllByTestId("action-result");
    expect(rows.map((r) => r.dataset.status)).toEqual(["applied", "applied"]);
    expect(within(rows[0]!).queryByText("View")).toBeNull();
    expect(within(rows[0]!).queryByRole("button", { name: "Undo" })).toBeNull();
    const view = within(rows[1]!).getByRole("link", { name: "View" });
    expect(view.getAttribute("rel")).toBe("noopener noreferrer");
    expect(view.getAttribute("href")).toMatch(/^https:\/\/app\.hubspot\.example\//);
    expect(backend.rows("tasks").map((t) => [t.owner_id, t.title])).toEqual([[ada.id, "Send the deck"]]);

    fireEvent.click(within(rows[1]!).getByRole("button", { name: "Undo" }));
    await within(rows[1]!).findByText("undone");
    expect(toasts()).toContainEqual(["Undone", undefined]);
    expect(within(rows[1]!).queryByRole("button", { name: "Undo" })).toBeNull();
    expect(within(rows[1]!).getByRole("link", { name: "View" })).toBeTruthy();
    expect(backend.rows(WRITES).map((w) => w.status)).toEqual(["undone"]);
  });

  test("an undo past its window, or answered undone false or with no body, says so and keeps Undo", async () => {
    useActionsStore.setState({
      phase: "results",
      command: "x",
      results: [normalizeDispatchResult({ intent_kind: "send_message", status: "applied", external_url: "https://slack.example/1", ledger_id: "w1" })],
    });
    const [write] = backend.insertRows(WRITES, [
      {
        user_id: ada.id,
        connector_id: "slack",
        intent_kind: "send_message",
        status: "applied",
        reversible: true,
        undo_expires_at: new Date(Date.now() - 1000).toISOString(),
      },
    ]);
    useActionsStore.setState({
      results: [normalizeDispatchResult({ intent_kind: "send_message", status: "applied", external_url: "https://slack.example/1", ledger_id: write!.id })],
    });
    await useActionsStore.getState().undo(write!.id as string);
    expect(toasts().at(-1)).toEqual(["Couldn't undo", "This update can no longer be undone."]);
    for (const body of [{ undone: false }, null]) {
      backend.functions.set("undo-integration-write", () =>
        body ? new Response(JSON.stringify(body), { status: 200, headers: { "content-type": "application/json" } }) : new Response(null, { status: 204 }),
      );
      await useActionsStore.getState().undo(write!.id as string);
      expect(toasts().at(-1)).toEqual(["Couldn't undo", "It may be past its undo window."]);
    }
    expect(useActionsStore.getState()).toMatchObject({ undone: [], undoing: null });
  });

  test("a failed dispatch brings the review back with a toast; Cancel drops the run", async () => {
    backend.functions.set("dispatch-actions", () => new Response(JSON.stringify({ error: { message: "busy" } }), { status: 503 }));
    answer(actions(TASK));
    show();
    await ask("Task it");
    await idle();
    fireEvent.click(await within(drawer()).findByRole("button", { name: "Run 1 action" }));
    await waitFor(() => expect(toasts()).toContainEqual(["Couldn't run those actions", "busy"]));
    fireEvent.click(await within(drawer()).findByRole("button", { name: "Cancel" }));
    expect(within(drawer()).queryByTestId("actions-review")).toBeNull();
    expect(useActionsStore.getState().phase).toBe("proposing");
  });

  test("drafts alone open the compose dialog with the first, no review; a task and a draft run the task and open the draft", async () => {
    answer(actions({ ...DRAFT, cc: ["dee@acme.com", "eve@acme.com"] }, { ...DRAFT, subject: "Second" }));
    show();
    await ask("Draft it");
    await idle();
    expect(useComposeStore.getState()).toMatchObject({
      open: true,
      to: "cy@acme.com",
      cc: "dee@acme.com, eve@acme.com",
      subject: "Recap",
      body: "Thanks",
      source: "your conversation",
    });
    expect(within(drawer()).queryByTestId("actions-review")).toBeNull();
    useComposeStore.getState().clear();

    // Drawn from one meeting: the draft names it, also when it opens on Run.
    scriptStream(backend, "pendro-agent", {
      events: [actions(TASK, DRAFT)],
      headers: { "x-pendro-sources": encodeURIComponent(JSON.stringify([{ id: "m1", title: "Acme kickoff" }])) },
    });
    await ask("Both");
    await idle();
    expect(useComposeStore.getState().open).toBe(false);
    fireEvent.click(await within(drawer()).findByRole("button", { name: "Run 2 actions" }));
    await within(drawer()).findAllByTestId("action-result");
    expect(useComposeStore.getState()).toMatchObject({ open: true, subject: "Recap", source: "Acme kickoff" });
    expect(dispatches()).toEqual([{ intents: [TASK], confirm_external: true, idempotency_key: expect.stringMatching(UUID) }]);
  });

  test("a new question removes a waiting review; results stay under their message", async () => {
    answer(actions(TASK));
    show();
    await ask("One");
    await idle();
    await within(drawer()).findByRole("button", { name: "Run 1 action" });
    answer(delta("Nothing to do"));
    await ask("Two");
    await idle();
    expect(within(drawer()).queryByTestId("actions-review")).toBeNull();

    answer(actions(TASK));
    await ask("Three");
    await idle();
    fireEvent.click(await within(drawer()).findByRole("button", { name: "Run 1 action" }));
    await within(drawer()).findByTestId("action-result");
    answer(delta("Still here"));
    await ask("Four");
    await idle();
    expect(within(drawer()).getByTestId("action-result")).toBeTruthy();
  });

  test("a delayed answer for a replaced run leaves the newer review untouched; its toast still shows", async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const dispatch = original.get("dispatch-actions")!;
    backend.functions.set("dispatch-actions", async (ctx) => {
      await gate;
      return dispatch(ctx);
    });
    useActionsStore.getState().hydrate("old", { summary: "", intents: [TASK as never], connected: [] });
    const running = useActionsStore.getState().confirm();
    await eventually(() => dispatches().length === 1, "the dispatch");
    useActionsStore.getState().hydrate("new", { summary: "", intents: [NOTE as never], connected: [] });
    release();
    await running;
    expect(useActionsStore.getState()).toMatchObject({ phase: "review", command: "new", intents: [NOTE], results: [] });
    expect(toasts()).toContainEqual(["Done — 1 action ran", undefined]);
  });

  test.each([
    ["one applied, one failed, one skipped", [TASK, { kind: "create_task", title: "" }, NOTE], ["applied", "failed", "skipped"], ["Done — 1 action ran"]],
    ["none applied", [{ kind: "create_task", title: "" }, NOTE], ["failed", "skipped"], []],
  ])("the toast counts only the applied results: %s", async (_, intents, statuses, shown) => {
    useActionsStore.getState().hydrate("Do them", { summary: "", intents: intents as never, connected: [] });
    await useActionsStore.getState().confirm();
    expect(useActionsStore.getState().results.map((r) => r.status)).toEqual(statuses);
    expect(
      toasts()
        .map(([title]) => title)
        .filter((title) => title?.startsWith("Done")),
    ).toEqual(shown);
  });

  test.each([
    ["answered 502", { status: 502, body: { error: { message: "Bad gateway" } } }, "Bad gateway"],
    ["cut off", { drop: true }, expect.any(String)],
  ])("a run whose answer was lost (%s) and is run again does its work once and shows the first run's results", async (_, lost, message) => {
    backend.insertRows(CONNECTIONS, [{ user_id: ada.id, connector_id: "hubspot" }]);
    backend.injectFault({ path: "/functions/v1/dispatch-actions", afterHandling: true, times: 1, ...lost });
    answer(actions(TASK, NOTE));
    show();
    await ask("Log it");
    await idle();
    fireEvent.click(await within(drawer()).findByRole("button", { name: "Run 2 actions" }));
    await waitFor(() => expect(toasts()).toContainEqual(["Couldn't run those actions", message]));
    const [write] = backend.rows(WRITES);
    expect([backend.rows("tasks").length, backend.rows(WRITES).length]).toEqual([1, 1]);

    fireEvent.click(await within(drawer()).findByRole("button", { name: "Run 2 actions" }));
    const rows = await within(drawer()).findAllByTestId("action-result");
    expect(backend.rows("tasks").map((t) => t.title)).toEqual(["Send the deck"]);
    expect(backend.rows(WRITES).map((w) => w.id)).toEqual([write!.id]);
    expect(rows.map((r) => r.dataset.status)).toEqual(["applied", "applied"]);
    expect(within(rows[1]!).getByRole("link", { name: "View" }).getAttribute("href")).toBe(write!.external_url);
    expect(useActionsStore.getState().results.map((r) => r.ledger_id)).toEqual([null, write!.id]);
    const [first, retry] = dispatches();
    expect(retry).toEqual(first);
    expect(first.idempotency_key).toMatch(UUID);

    // The next proposal is another run: the same intents run again.
    answer(actions(TASK));
    await ask("Again");
    await idle();
    fireEvent.click(await within(drawer()).findByRole("button", { name: "Run 1 action" }));
    await eventually(() => backend.rows("tasks").length === 2, "the second run's task");
    expect(dispatches()[2].idempotency_key).not.toBe(first.idempotency_key);
  });

  test("a javascript: address gets no View; a skipped result shows its reason", async () => {
    useActionsStore.setState({
      phase: "results",
      command: "c",
      results: [
        normalizeDispatchResult({ intent_kind: "send_message", status: "applied", external_url: "javascript:alert(1)", ledger_id: "w1" }),
        normalizeDispatchResult({ intent_kind: "create_invoice", status: "pending", error: "not connected" }),
      ],
    });
    useAskStore.setState({
      messages: [
        { role: "user", text: "c" },
        { role: "assistant", text: "a", actionsCommand: "c" },
      ],
    });
    show();
    const rows = within(drawer()).getAllByTestId("action-result");
    expect(within(rows[0]!).queryByText("View")).toBeNull();
    expect(rows[1]!.dataset.status).toBe("skipped");
    expect(within(rows[1]!).getByText("not connected")).toBeTruthy();
  });
});

test.each([
  [undefined, "your conversation"],
  [[], "your conversation"],
  [[{ id: "m1", title: " Acme kickoff " }], "Acme kickoff"],
  [
    [
      { id: "m1", title: "Acme kickoff" },
      { id: 7, title: "Bad" },
    ],
    "Acme kickoff",
  ],
  [
    [
      { id: "m1", title: "Kickoff" },
      { id: "m2", title: "Review" },
    ],
    "your conversation",
  ],
  [[{ id: "m1", title: "  " }], "your conversation"],
])("a draft drawn from %j names %j as its source", (sources, label) => expect(draftSourceLabel(sources)).toBe(label));

describe("the fake's dispatch", () => {
  test("refuses a body without confirm_external or with a draft; skips what is not connected", async () => {
    for (const body of [{ intents: [TASK] }, { intents: [DRAFT], confirm_external: true }]) {
      const { error } = await supabase.functions.invoke("dispatch-actions", { body });
      expect((error as { context?: Response })?.context?.status).toBe(400);
    }
    const { data } = await supabase.functions.invoke("dispatch-actions", { body: { intents: [NOTE], confirm_external: true } });
    expect(data).toEqual({
      results: [{ intent_kind: "log_activity", connector_id: null, status: "skipped", external_url: null, ledger_id: null, error: "not connected" }],
      undo_window_ms: 300000,
    });
    expect(backend.rows("tasks")).toEqual([]);
  });

  test("a repeated key runs nothing: another run's intents under it are refused; another user's same key is that user's own run", async () => {
    const key = crypto.randomUUID();
    const run = (intents: unknown[]) => supabase.functions.invoke("dispatch-actions", { body: { intents, confirm_external: true, idempotency_key: key } });
    const first = await run([TASK]);
    expect((await run([TASK])).data).toEqual(first.data);
    const { error } = await run([{ ...TASK, title: "Another" }]);
    expect((error as { context?: Response })?.context?.status).toBe(422);
    await signIn(bob);
    await run([TASK]);
    expect(backend.rows("tasks").map((t) => [t.owner_id, t.title])).toEqual([
      [ada.id, "Send the deck"],
      [bob.id, "Send the deck"],
    ]);
  });

  test("normalizeDispatchResult", () => {
    expect([
      normalizeDispatchResult(undefined),
      normalizeDispatchResult({ intent_kind: 3, status: "pending", external_url: 1, ledger_id: "w", error: "e", connector_id: "slack" }),
    ]).toEqual([
      { intent_kind: "", connector_id: null, status: "skipped", external_url: null, ledger_id: null, error: null },
      { intent_kind: "", connector_id: "slack", status: "skipped", external_url: null, ledger_id: "w", error: "e" },
    ]);
    expect(normalizeDispatchResult({ status: "failed" }).status).toBe("failed");
  });
});

describe("signing out", () => {
  test("mid-answer empties the drawer and closes it; a late drafts-only event opens nothing for the next user", async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    scriptStream(backend, "pendro-agent", { chunks: [sseEvent(delta("Half")), { until: gate }, sseEvent(actions(DRAFT))] });
    show();
    await ask("Draft for Ada");
    await eventually(() => useAskStore.getState().messages.at(-1)?.text === "Half", "the first delta");
    act(() => clearUserStores());
    await signIn(bob);
    release();
    await new Promise((r) => setTimeout(r, 100));
    expect(useAskStore.getState()).toMatchObject({ open: false, messages: [], busy: false });
    expect(useComposeStore.getState().open).toBe(false);
    expect(useActionsStore.getState().phase).toBe("proposing");
  });
});
