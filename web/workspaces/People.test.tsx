// The workspace people page against the fake backend: what each role is
// offered, invitations, members' roles and seats, renaming, the fake's
// refusals, and only the latest load landing.
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within, configure } from "@testing-library/react";
import { installFakeBackend } from "../testing/fake-backend";
import { PASSWORD, personWithProfile, signInFollowed } from "../testing/workspace-people";
import { renderRoute } from "../testing/render-route";

const { backend } = await installFakeBackend();

// Room for a loaded machine: the waits end as soon as their check holds.
configure({ asyncUtilTimeout: 10_000 });
const { supabase } = await import("../core/backend/client");
const { useAuthStore } = await import("../core/auth/store");
const { useWorkspaceStore } = await import("../shared/workspaces/store");
const { useToastStore } = await import("../core/toast/store");
const { WorkspacePeoplePage } = await import("./PeoplePage");
const { json } = await import("../../tools/fake-backend/http");

const person = (email: string, full_name: string) => personWithProfile(backend, email, full_name);
const olive = person("olive@example.com", "Olive Owner");
const adam = person("adam@example.com", "Adam Admin");
const ada = person("ada@example.com", "Ada Second");
const mia = person("mia@example.com", "Mia Member");
const max = person("max@example.com", "Max Member");
const stranger = person("stranger@example.com", "Sam Stranger");

let team = "";
let elsewhere = "";
function seed() {
  for (const table of ["workspaces", "workspace_members", "workspace_invites"]) backend.tables.set(table, []);
  [team, elsewhere] = backend
    .insertRows("workspaces", [
      { name: "Crew", owner_id: olive.id, created_at: "2026-01-01T00:00:00.000Z" },
      { name: "Elsewhere", owner_id: stranger.id, created_at: "2026-01-01T00:00:00.000Z" },
    ])
    .map((w) => w.id as string) as [string, string];
  backend.insertRows("workspace_members", [
    { workspace_id: team, user_id: olive.id, role: "owner" },
    { workspace_id: team, user_id: adam.id, role: "admin" },
    { workspace_id: team, user_id: ada.id, role: "admin", billed_by_user_id: olive.id },
    { workspace_id: team, user_id: mia.id, role: "member", billed_by_user_id: adam.id },
    { workspace_id: team, user_id: max.id, role: "member", billed_by_user_id: "someone-who-left" },
    { workspace_id: elsewhere, user_id: stranger.id, role: "owner" },
    { workspace_id: elsewhere, user_id: mia.id, role: "member" },
  ]);
  backend.insertRows("workspace_invites", [
    {
      workspace_id: team,
      email: "late@example.com",
      role: "member",
      token: "tok-late",
      expires_at: "2020-01-01T00:00:00.000Z",
      created_at: "2020-01-01T00:00:00.000Z",
      billed_by_user_id: olive.id,
    },
    { workspace_id: elsewhere, email: "theirs@example.com", role: "member", token: "tok-theirs", expires_at: "2099-01-01T00:00:00.000Z" },
  ]);
}

const as = signInFollowed;

const toasts = () => useToastStore.getState().toasts.map((t) => [t.variant, t.title, t.description ?? null]);
const inviteBodies = () => backend.requestsTo("/functions/v1/workspace-invite-create").map((r) => JSON.parse(r.body) as Record<string, unknown>);
const rosterReads = () => backend.requestsTo("/rest/v1/rpc/workspace_roster").length;
const member = (userId: string) => backend.rows("workspace_members").find((m) => m.workspace_id === team && m.user_id === userId);
const row = (name: string) => within(screen.getByRole("list", { name: "Members" })).getByRole("listitem", { name });
const addresses = () => screen.getByRole("textbox", { name: "Email addresses" });
const realInviteCreate = backend.functions.get("workspace-invite-create")!;

async function show() {
  renderRoute(<WorkspacePeoplePage />, "/workspace/people");
  await screen.findByRole("list", { name: "Members" });
}
/** Waits for the reload a successful change starts. */
async function reloaded(before: number) {
  await waitFor(() => expect(rosterReads()).toBeGreaterThan(before));
  await screen.findByRole("list", { name: "Members" });
}

beforeAll(async () => {
  await supabase.auth.signInWithPassword({ email: olive.email, password: PASSWORD });
  await useAuthStore.getState().init();
});
beforeEach(() => {
  seed();
  backend.requests.length = 0;
  useToastStore.setState({ toasts: [] });
  backend.clearFaults();
  backend.functions.set("workspace-invite-create", realInviteCreate);
  for (const key of Object.keys(localStorage)) if (key.startsWith("pendro.activeWorkspaceId")) localStorage.removeItem(key);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("what each role is offered", () => {
  test.each<
    [
      string,
      { id: string; email: string },
      { line: string; rename: boolean; form: boolean; pending: boolean; selects: number; billing: "buttons" | "labels"; removes: number },
    ]
  >([
    [
      "owner",
      olive,
      { line: "5 people · invite teammates and manage who's in.", rename: true, form: true, pending: true, selects: 4, billing: "buttons", removes: 4 },
    ],
    [
      "admin",
      adam,
      { line: "5 people · invite teammates and manage who's in.", rename: false, form: true, pending: true, selects: 0, billing: "buttons", removes: 4 },
    ],
    ["member", mia, { line: "5 people.", rename: false, form: false, pending: false, selects: 0, billing: "labels", removes: 0 }],
  ])("%s", async (_, viewer, offered) => {
    await as(viewer);
    const before = backend.requestsTo("/rest/v1/workspace_invites").length;
    await show();
    expect(screen.getByRole("heading", { name: "Crew" })).toBeTruthy();
    expect(screen.getByText(offered.line)).toBeTruthy();
    expect(!!screen.queryByRole("button", { name: "Rename workspace" })).toBe(offered.rename);
    expect(!!screen.queryByText("Invite people")).toBe(offered.form);
    expect(!!screen.queryByRole("list", { name: "Pending invites" })).toBe(offered.pending);
    // A member's page doesn't even ask for the invitations.
    expect(backend.requestsTo("/rest/v1/workspace_invites").length - before).toBe(offered.pending ? 1 : 0);
    expect(screen.queryAllByRole("combobox", { name: /^Role of / })).toHaveLength(offered.selects);
    expect(screen.queryAllByRole("button", { name: /^Remove / })).toHaveLength(offered.removes);

    // The owner's row offers nothing to anybody.
    const owner = row("Olive Owner");
    expect(within(owner).getByText("Owner")).toBeTruthy();
    expect(within(owner).getByLabelText("Owner")).toBeTruthy();
    expect(within(owner).queryAllByRole("button")).toHaveLength(0);
    expect(within(owner).queryByText(/Self-pay|Cover/)).toBeNull();

    const covered = row("Max Member");
    if (offered.billing === "buttons") {
      expect(within(covered).getByRole("button", { name: "Covered" }).getAttribute("title")).toBe("Covered by an admin — tap to release back to self-pay");
      expect(within(row("Mia Member")).getByRole("button", { name: "Covered" }).getAttribute("title")).toBe(
        "Covered by Adam Admin — tap to release back to self-pay",
      );
      expect(within(row("Adam Admin")).getByRole("button", { name: "Cover" }).getAttribute("title")).toBe(
        "Adam Admin pays their own way — tap to cover their usage",
      );
    } else {
      expect(within(covered).getByTitle("Covered by an admin").textContent).toBe("Covered");
      expect(within(row("Adam Admin")).getByTitle("Self-pay").textContent).toBe("Self-pay");
      expect(screen.queryAllByRole("button", { name: /^Cover/ })).toHaveLength(0);
    }
    if (offered.selects === 0) expect(within(row("Adam Admin")).getByText("Admin")).toBeTruthy();
  });

  test("other workspaces' rows never reach the page: their invitations and members stay out", async () => {
    await as(olive);
    await show();
    expect(screen.queryByText("theirs@example.com")).toBeNull();
    expect(screen.queryByText("Sam Stranger")).toBeNull();
    expect(within(screen.getByRole("list", { name: "Pending invites" })).getAllByRole("listitem")).toHaveLength(1);
  });

  test("without a workspace, and after a failed load, the empty state offers Retry", async () => {
    await as(stranger);
    backend.tables.set(
      "workspace_members",
      backend.rows("workspace_members").filter((m) => m.user_id !== stranger.id),
    );
    renderRoute(<WorkspacePeoplePage />, "/workspace/people");
    await screen.findByText("No workspace yet");
    expect(screen.getByText("Your workspace is being set up. Refresh in a moment.")).toBeTruthy();
    cleanup();

    await as(olive);
    backend.injectFault({ path: "/rest/v1/rpc/workspace_roster", status: 500, body: { message: "roster down" }, times: 1 });
    renderRoute(<WorkspacePeoplePage />, "/workspace/people");
    await screen.findByText("Couldn't load this workspace");
    expect(screen.getByText("roster down")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await screen.findByRole("list", { name: "Members" });
  });

  test("before the store chooses, a member who owns nothing sees the first listed; then the page follows the active one, and only the latest load lands", async () => {
    await as(mia);
    useWorkspaceStore.getState().reset();
    // No active workspace yet, and Mia owns and administers nothing: the first listed.
    await show();
    const first = screen.getByRole("heading", { level: 1 }).textContent;
    expect(["Crew", "Elsewhere"]).toContain(first);
    const other = first === "Crew" ? elsewhere : team;
    const otherName = first === "Crew" ? "Elsewhere" : "Crew";

    // A load still waiting for its roster must not land over the newer one.
    let release!: () => void;
    backend.injectFault({ path: "/rest/v1/rpc/workspace_roster", until: new Promise<void>((r) => (release = r)), times: 1 });
    const before = rosterReads();
    act(() => useWorkspaceStore.getState().setActive(first === "Crew" ? team : elsewhere));
    await waitFor(() => expect(rosterReads()).toBe(before + 1));
    act(() => useWorkspaceStore.getState().setActive(other));
    await screen.findByRole("heading", { name: otherName });
    release();
    await new Promise((r) => setTimeout(r, 50));
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe(otherName);
    const names = within(screen.getByRole("list", { name: "Members" }))
      .getAllByRole("listitem")
      .map((li) => li.getAttribute("aria-label"));
    expect(names.includes("Sam Stranger")).toBe(otherName === "Elsewhere");
  });
});

describe("invitations", () => {
  test("typed and pasted addresses become chips; two valid and one invalid send two invites, one after another", async () => {
    await as(adam);
    await show();
    const field = addresses();
    fireEvent.change(field, { target: { value: "One@Example.com" } });
    fireEvent.keyDown(field, { key: "," });
    fireEvent.paste(field, { clipboardData: { getData: () => "two@example.com;\nnot-an-address one@example.com" } });
    expect(screen.getByText("1 address doesn't look valid — they'll be skipped.")).toBeTruthy();
    expect(screen.getByTitle("Doesn't look like an email").textContent).toBe("not-an-address");
    const send = screen.getByRole("button", { name: "Send 2 invites" });

    // The first request is held: the second must not start before it is answered.
    let release!: () => void;
    backend.injectFault({ path: "/functions/v1/workspace-invite-create", until: new Promise<void>((r) => (release = r)), times: 1 });
    const before = rosterReads();
    fireEvent.click(send);
    await waitFor(() => expect(inviteBodies()).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 30));
    expect(inviteBodies()).toHaveLength(1);
    release();
    await reloaded(before);
    expect(inviteBodies().map((b) => [b.email, b.role, b.workspace_id, b.inviter_covers_seat])).toEqual([
      ["one@example.com", "member", team, true],
      ["two@example.com", "member", team, true],
    ]);
    expect(toasts()).toEqual([["success", "2 invites sent", "They'll get an email to join."]]);
    // Reloaded: the form is empty and the new invitations are listed.
    expect(screen.queryByTitle("Doesn't look like an email")).toBeNull();
    const pending = within(screen.getByRole("list", { name: "Pending invites" }));
    expect(pending.getByText("one@example.com")).toBeTruthy();
    expect(pending.getByText("two@example.com")).toBeTruthy();
  });

  test("the send button: a typed valid address enables it and is sent; typed invalid text with no valid chip keeps it off", async () => {
    await as(olive);
    await show();
    const send = () => screen.getByRole("button", { name: "Send invite" }) as HTMLButtonElement;
    expect(send().disabled).toBe(true);
    fireEvent.change(addresses(), { target: { value: "nope" } });
    expect(send().disabled).toBe(true);
    fireEvent.change(addresses(), { target: { value: " Typed@Example.com " } });
    expect(send().disabled).toBe(false);
    fireEvent.change(screen.getByRole("combobox", { name: "Role" }), { target: { value: "admin" } });
    fireEvent.click(screen.getByRole("checkbox", { name: "Cover their usage" }));
    fireEvent.click(send());
    await waitFor(() => expect(inviteBodies()).toHaveLength(1));
    expect(inviteBodies()[0]).toEqual({ email: "typed@example.com", role: "admin", workspace_id: team, inviter_covers_seat: false });
    await screen.findByText("typed@example.com");
  });

  test("one e-mail not sent: the warning; every invite failing: the error, and the chips stay", async () => {
    await as(olive);
    backend.functions.set("workspace-invite-create", async (ctx) => {
      const answer = await realInviteCreate(ctx);
      return (ctx.body as { email?: string }).email === "b@example.com" ? json(200, { email_sent: false }) : answer;
    });
    await show();
    fireEvent.paste(addresses(), { clipboardData: { getData: () => "a@example.com b@example.com" } });
    fireEvent.click(screen.getByRole("button", { name: "Send 2 invites" }));
    await waitFor(() => expect(toasts()).toEqual([["warning", "2 invites created", "Couldn't email 1 of them — copy their link from Pending invites below."]]));
    await screen.findByText("b@example.com");

    useToastStore.setState({ toasts: [] });
    backend.injectFault({ path: "/functions/v1/workspace-invite-create", status: 500, body: { error: { code: "x", message: "mail server down" } } });
    fireEvent.paste(addresses(), { clipboardData: { getData: () => "c@example.com d@example.com" } });
    fireEvent.click(screen.getByRole("button", { name: "Send 2 invites" }));
    await waitFor(() => expect(toasts()).toEqual([["error", "Couldn't invite 2", "c@example.com: mail server down · d@example.com: mail server down"]]));
    expect(screen.getByText("c@example.com")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Send 2 invites" })).toBeTruthy();
  });

  test("an expired invitation is listed with its date; resend keeps its payer and replaces it; copy link and revoke", async () => {
    await as(olive);
    await show();
    const late = within(screen.getByRole("listitem", { name: "late@example.com" }));
    expect(late.getByText(`member · expires ${new Date("2020-01-01T00:00:00.000Z").toLocaleDateString()}`)).toBeTruthy();

    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    fireEvent.click(late.getByRole("button", { name: "Copy link" }));
    await waitFor(() => expect(toasts()).toContainEqual(["success", "Invite link copied", "Paste it wherever you like."]));
    expect(writeText).toHaveBeenCalledWith("http://localhost:5173/invite/tok-late");

    let before = rosterReads();
    fireEvent.click(late.getByRole("button", { name: "Resend" }));
    await reloaded(before);
    expect(inviteBodies()).toEqual([{ email: "late@example.com", role: "member", workspace_id: team, inviter_covers_seat: true }]);
    expect(toasts()).toContainEqual(["success", "Invite resent", "late@example.com will get a fresh email."]);
    // The fresh invitation replaces the expired one: one open invitation per address.
    const expired = `expires ${new Date("2020-01-01T00:00:00.000Z").toLocaleDateString()}`;
    const rows = screen.getAllByRole("listitem", { name: "late@example.com" });
    expect(rows).toHaveLength(1);
    expect(rows[0]!.textContent).not.toContain(expired);
    expect(
      backend
        .rows("workspace_invites")
        .filter((i) => i.workspace_id === team)
        .map((i) => i.token),
    ).not.toContain("tok-late");

    // Revoke has a busy flag: a second press while it runs sends nothing.
    let release!: () => void;
    backend.injectFault({ method: "DELETE", path: "/rest/v1/workspace_invites", until: new Promise<void>((r) => (release = r)), times: 1 });
    const revoke = within(rows[0]!).getByRole("button", { name: "Revoke" });
    before = rosterReads();
    fireEvent.click(revoke);
    fireEvent.click(revoke);
    release();
    await reloaded(before);
    expect(backend.requestsTo("/rest/v1/workspace_invites").filter((r) => r.method === "DELETE")).toHaveLength(1);
    expect(toasts()).toContainEqual(["success", "Invite revoked", null]);
    expect(backend.rows("workspace_invites").filter((i) => i.workspace_id === team)).toHaveLength(0);
  });
});

describe("members", () => {
  test("the owner changes a role, covers, releases another admin's cover and removes", async () => {
    await as(olive);
    await show();
    let before = rosterReads();
    fireEvent.change(within(row("Max Member")).getByRole("combobox"), { target: { value: "admin" } });
    await reloaded(before);
    expect(member(max.id)?.role).toBe("admin");
    expect(toasts()).toContainEqual(["success", "Role updated", "Max Member is now an admin."]);

    before = rosterReads();
    fireEvent.click(within(row("Adam Admin")).getByRole("button", { name: "Cover" }));
    await reloaded(before);
    expect(member(adam.id)?.billed_by_user_id).toBe(olive.id);
    expect(toasts()).toContainEqual(["success", "Now covering", "You'll cover Adam Admin's usage."]);

    // Mia is covered by Adam: pressing releases, it never takes over.
    before = rosterReads();
    fireEvent.click(within(row("Mia Member")).getByRole("button", { name: "Covered" }));
    await reloaded(before);
    expect(member(mia.id)?.billed_by_user_id).toBeNull();
    expect(toasts()).toContainEqual(["success", "Released", "Mia Member pays their own way again."]);

    before = rosterReads();
    fireEvent.click(within(row("Ada Second")).getByRole("button", { name: "Remove Ada Second" }));
    await reloaded(before);
    expect(member(ada.id)).toBeUndefined();
    expect(screen.queryByText("Ada Second")).toBeNull();
    expect(toasts()).toContainEqual(["success", "Removed", "Ada Second is no longer a member."]);
  });

  test("each refusal of the backend leaves the page as it was, with its error toast", async () => {
    await as(adam);
    await show();
    // Adam loses his admin role after the page loaded: the backend now refuses him.
    backend.updateRows("workspace_members", (m) => m.workspace_id === team && m.user_id === adam.id, { role: "member" });
    const before = rosterReads();
    fireEvent.click(within(row("Max Member")).getByRole("button", { name: "Covered" }));
    await waitFor(() => expect(toasts()).toContainEqual(["error", "Couldn't update", "You don't have permission to change members of this workspace."]));
    fireEvent.click(within(row("Max Member")).getByRole("button", { name: "Remove Max Member" }));
    await waitFor(() =>
      expect(toasts()).toContainEqual([
        "error",
        "Couldn't remove",
        "Nobody was removed: only the workspace's owner and admins may remove members, and never the owner.",
      ]),
    );
    expect(member(max.id)).toMatchObject({ role: "member", billed_by_user_id: "someone-who-left" });
    expect(rosterReads()).toBe(before);
    expect(within(row("Max Member")).getByRole("button", { name: "Covered" })).toBeTruthy();

    cleanup();
    await as(olive);
    await show();
    // Max left meanwhile: the role change is refused and the select keeps his role.
    backend.tables.set(
      "workspace_members",
      backend.rows("workspace_members").filter((m) => m.user_id !== max.id),
    );
    const select = within(row("Max Member")).getByRole("combobox") as HTMLSelectElement;
    fireEvent.change(select, { target: { value: "admin" } });
    await waitFor(() => expect(toasts()).toContainEqual(["error", "Couldn't change role", "That person isn't a member of this workspace."]));
    expect(select.value).toBe("member");
  });

  test("remove has a busy flag: a second press while it runs sends nothing", async () => {
    await as(olive);
    await show();
    let release!: () => void;
    backend.injectFault({ method: "DELETE", path: "/rest/v1/workspace_members", until: new Promise<void>((r) => (release = r)), times: 1 });
    const remove = within(row("Mia Member")).getByRole("button", { name: "Remove Mia Member" });
    const before = rosterReads();
    fireEvent.click(remove);
    fireEvent.click(remove);
    release();
    await reloaded(before);
    expect(backend.requestsTo("/rest/v1/workspace_members").filter((r) => r.method === "DELETE")).toHaveLength(1);
  });
});

describe("renaming", () => {
  test("the same name or a blank one sends nothing; a new one is saved, shown and reloads the store", async () => {
    await as(olive);
    await useWorkspaceStore.getState().load();
    await show();
    const patches = () => backend.requestsTo("/rest/v1/workspaces").filter((r) => r.method === "PATCH").length;
    for (const typed of ["  Crew ", "   "]) {
      fireEvent.click(screen.getByRole("button", { name: "Rename workspace" }));
      const field = screen.getByRole("textbox", { name: "Workspace name" });
      fireEvent.change(field, { target: { value: typed } });
      fireEvent.keyDown(field, { key: "Enter" });
      expect(screen.queryByRole("textbox", { name: "Workspace name" })).toBeNull();
      expect(screen.getByRole("heading", { name: "Crew" })).toBeTruthy();
    }
    fireEvent.click(screen.getByRole("button", { name: "Rename workspace" }));
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Workspace name" }), { key: "Escape" });
    expect(patches()).toBe(0);

    fireEvent.click(screen.getByRole("button", { name: "Rename workspace" }));
    const field = screen.getByRole("textbox", { name: "Workspace name" });
    fireEvent.change(field, { target: { value: " Crew Two " } });
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.blur(field);
    await screen.findByRole("heading", { name: "Crew Two" });
    expect(patches()).toBe(1);
    expect(toasts()).toContainEqual(["success", "Workspace renamed", 'Now "Crew Two".']);
    await waitFor(() => expect(useWorkspaceStore.getState().workspaces.find((w) => w.id === team)?.name).toBe("Crew Two"));
  });

  test("a refused rename keeps the field open with the old name", async () => {
    await as(olive);
    await show();
    backend.injectFault({ method: "PATCH", path: "/rest/v1/workspaces", status: 403, body: { code: "42501", message: "not yours" }, times: 1 });
    fireEvent.click(screen.getByRole("button", { name: "Rename workspace" }));
    const field = screen.getByRole("textbox", { name: "Workspace name" }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: "Taken" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(toasts()).toContainEqual(["error", "Couldn't rename", "not yours"]));
    expect((screen.getByRole("textbox", { name: "Workspace name" }) as HTMLInputElement).value).toBe("Crew");
    expect(backend.rows("workspaces").find((w) => w.id === team)?.name).toBe("Crew");
  });
});
