// @vitest-environment node
// The workspace data calls against the fake backend, and its workspace rules.
import { afterEach, describe, expect, test, vi } from "vitest";
import { FunctionsFetchError, FunctionsHttpError } from "@supabase/supabase-js";
import { installFakeBackend } from "../../testing/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../../core/backend/client");
const data = await import("./data");
const { acceptWorkspaceInvite, workspaceFunctionError } = data;
const { scriptCreateWorkspaceAnswer, scriptInviteEmailSent } = await import("../../../tools/fake-backend");

const PASSWORD = "long enough";
const LIBRARY = "Edge Function returned a non-2xx status code";
const httpError = (status: number, body: string | null) => new FunctionsHttpError(new Response(body, { status }));

const owner = backend.addUser("owner@example.com", PASSWORD);
const [acme] = backend.insertRows("workspaces", [{ name: "Acme", owner_id: owner.id }]);
backend.insertRows("workspace_members", [{ workspace_id: acme!.id, user_id: owner.id, role: "owner" }]);

let invites = 0;
function invite(email: string, fields: Record<string, unknown> = {}): string {
  const token = `tok-${++invites}`;
  backend.insertRows("workspace_invites", [{ workspace_id: acme!.id, email, role: "member", token, ...fields }]);
  return token;
}

let users = 0;
async function signedIn(email = `member${++users}@example.com`) {
  const user = backend.addUser(email, PASSWORD);
  const { error } = await supabase.auth.signInWithPassword({ email, password: PASSWORD });
  expect(error).toBeNull();
  return user;
}

const memberships = (userId: string) => backend.rows("workspace_members").filter((m) => m.user_id === userId);

afterEach(async () => {
  backend.clearFaults();
  await supabase.auth.signOut();
});

describe("workspaceFunctionError", () => {
  const plain300 = "p".repeat(300);
  test.each<[string, unknown, string]>([
    ["a JSON error.message", httpError(403, JSON.stringify({ error: { code: "wrong_account", message: "Sent to someone else" } })), "Sent to someone else"],
    ["a 300-character plain text, kept whole", httpError(500, plain300), plain300],
    ["an empty body: the error's own message", httpError(500, ""), LIBRARY],
    ["JSON without error.message: the error's own message", httpError(400, JSON.stringify({ error: { code: "x" } })), LIBRARY],
    ["a transport failure", new FunctionsFetchError(new TypeError("fetch failed")), "Failed to send a request to the Edge Function"],
    ["no error at all (an answer without data)", null, "Unknown error"],
  ])("%s", async (_, error, message) => {
    const made = await workspaceFunctionError(error);
    expect(made).toBeInstanceOf(Error);
    expect(made.message).toBe(message);
  });

  test("an unreadable body: the error's own message", async () => {
    const response = new Response("gone", { status: 502 });
    await response.text();
    expect((await workspaceFunctionError(new FunctionsHttpError(response))).message).toBe(LIBRARY);
  });
});

describe("acceptWorkspaceInvite", () => {
  test("joins with the invite's role, once; a second accept is already a member", async () => {
    const user = await signedIn();
    const token = invite(user.email, { role: "admin" });
    expect(await acceptWorkspaceInvite(token)).toMatchObject({ workspace_name: "Acme", role: "admin", already_member: false });
    expect(memberships(user.id).map((m) => [m.workspace_id, m.role])).toEqual([[acme!.id, "admin"]]);
    expect(await acceptWorkspaceInvite(token)).toMatchObject({ workspace_name: "Acme", role: "admin", already_member: true });
    expect(memberships(user.id)).toHaveLength(1);
  });

  test("the address matches in any case", async () => {
    const user = await signedIn();
    expect(await acceptWorkspaceInvite(invite(user.email.toUpperCase()))).toMatchObject({ already_member: false });
  });

  test("an accept by another account is refused with the backend's message and joins nobody", async () => {
    const invited = backend.addUser(`invited${++users}@example.com`, PASSWORD);
    const token = invite(invited.email);
    const intruder = await signedIn();
    await expect(acceptWorkspaceInvite(token)).rejects.toThrow(
      new Error("This invite was sent to a different email address. Sign in with that address to accept it."),
    );
    expect(memberships(intruder.id)).toHaveLength(0);
    // The invite stays good for the person it was sent to.
    expect(backend.rows("workspace_invites").find((i) => i.token === token)!.accepted_at).toBeNull();
  });

  test.each<[string, () => string, string]>([
    ["an unknown token", () => "no-such-token", "This invite link is invalid or has been revoked."],
    ["an expired invite", () => `expired:${new Date(Date.now() - 60_000).toISOString()}`, "This invite has expired. Ask for a new one."],
    ["an invite used by someone who has since left", () => "used", "This invite has already been used."],
  ])("%s is refused, by the preview the page asks first too", async (_, arrange, message) => {
    const user = await signedIn();
    let token = arrange();
    if (token.startsWith("expired:")) token = invite(user.email, { expires_at: token.slice("expired:".length) });
    else if (token === "used") token = invite(user.email, { accepted_at: "2026-01-01T00:00:00.000Z" });
    await expect(data.previewWorkspaceInvite(token)).rejects.toThrow(new Error(message));
    await expect(acceptWorkspaceInvite(token)).rejects.toThrow(new Error(message));
    expect(memberships(user.id)).toHaveLength(0);
  });

  test("signed out, the backend refuses", async () => {
    await expect(acceptWorkspaceInvite("tok-x")).rejects.toThrow(new Error("Not signed in"));
  });

  /** Answers the accept with the given response for one test. */
  async function answering(response: () => Response, check: () => Promise<void>) {
    const real = backend.functions.get("workspace-invite-accept")!;
    backend.functions.set("workspace-invite-accept", response);
    try {
      await check();
    } finally {
      backend.functions.set("workspace-invite-accept", real);
    }
  }

  test("a plain-text failure is shown whole", async () => {
    await signedIn();
    const text = "Upstream said no. ".repeat(20);
    await answering(
      () => new Response(text, { status: 502, headers: { "content-type": "text/plain" } }),
      () => expect(acceptWorkspaceInvite("tok-x")).rejects.toThrow(new Error(text)),
    );
  });

  test("an answer without data rejects with Unknown error", async () => {
    await signedIn();
    await answering(
      () => new Response(null, { status: 200 }),
      () => expect(acceptWorkspaceInvite("tok-x")).rejects.toThrow(new Error("Unknown error")),
    );
  });
});

describe("the workspace tables' rules", () => {
  test("a member reads their workspace and its members, not its invitations; an outsider reads none", async () => {
    const user = await signedIn();
    await acceptWorkspaceInvite(invite(user.email));
    expect((await supabase.from("workspaces").select("name")).data).toEqual([{ name: "Acme" }]);
    const fellows = (await supabase.from("workspace_members").select("user_id")).data!.map((m) => m.user_id as string);
    expect(fellows.sort()).toEqual(
      backend
        .rows("workspace_members")
        .map((m) => m.user_id as string)
        .sort(),
    );
    expect(fellows).toContain(owner.id);
    expect((await supabase.from("workspace_invites").select("token")).data).toEqual([]);
    await supabase.auth.signOut();
    await signedIn();
    expect((await supabase.from("workspaces").select("name")).data).toEqual([]);
    expect((await supabase.from("workspace_members").select("user_id")).data).toEqual([]);
  });

  test("no client writes a membership itself", async () => {
    const user = await signedIn();
    const { error } = await supabase.from("workspace_members").insert({ workspace_id: acme!.id, user_id: user.id, role: "owner" });
    expect(error?.code).toBe("42501");
    expect(memberships(user.id)).toHaveLength(0);
  });
});

/** A workspace owned by `ownerId` with the given members ([user id, role]). */
function workspaceWith(name: string, ownerId: string, members: [string, string][] = [], fields: Record<string, unknown> = {}) {
  const [w] = backend.insertRows("workspaces", [{ name, owner_id: ownerId, ...fields }]);
  backend.insertRows(
    "workspace_members",
    [[ownerId, "owner"] as [string, string], ...members].map(([user_id, role]) => ({ workspace_id: w!.id, user_id, role })),
  );
  return w!.id as string;
}

const sent = (path: string) => backend.requestsTo(path).map((r) => JSON.parse(r.body || "null") as Record<string, unknown>);

describe("listMyWorkspaces", () => {
  test("lists only the signed-in user's memberships, with the embedded workspace; a membership without a readable workspace is left out", async () => {
    const user = await signedIn();
    const other = backend.addUser(`other${++users}@example.com`, PASSWORD);
    const mine = workspaceWith("Mine", user.id, [], {
      created_at: "2026-01-01T00:00:00.000Z",
      default_meeting_visibility: "workspace",
      allow_member_invites: true,
    });
    const joined = workspaceWith("Joined", other.id, [[user.id, "admin"]]);
    workspaceWith("Not mine", other.id);
    backend.insertRows("workspace_members", [{ workspace_id: "gone-workspace", user_id: user.id, role: "member" }]);
    const listed = await data.listMyWorkspaces();
    expect(listed).toEqual([
      {
        id: mine,
        name: "Mine",
        owner_id: user.id,
        my_role: "owner",
        created_at: "2026-01-01T00:00:00.000Z",
        default_meeting_visibility: "workspace",
        allow_member_invites: true,
      },
      expect.objectContaining({ id: joined, name: "Joined", owner_id: other.id, my_role: "admin" }),
    ]);
  });

  test("signed out it throws without a request", async () => {
    const before = backend.requestsTo("/rest/v1/workspace_members").length;
    await expect(data.listMyWorkspaces()).rejects.toThrow(new Error("Not signed in."));
    expect(backend.requestsTo("/rest/v1/workspace_members")).toHaveLength(before);
  });
});

describe("createWorkspace", () => {
  afterEach(() => scriptCreateWorkspaceAnswer(backend, "bare"));

  test.each(["bare", "object"] as const)("an id answered %s: the trimmed name, the caller as owner", async (shape) => {
    const user = await signedIn();
    scriptCreateWorkspaceAnswer(backend, shape);
    const created = await data.createWorkspace("  Acme Sales  ");
    expect(created).toEqual({ id: expect.any(String), name: "Acme Sales", owner_id: user.id, my_role: "owner" });
    expect(sent("/rest/v1/rpc/create_workspace").at(-1)).toEqual({ p_name: "Acme Sales" });
    expect(memberships(user.id)).toEqual([expect.objectContaining({ workspace_id: created.id, role: "owner" })]);
  });

  test("a null answer: Workspace wasn't created.", async () => {
    await signedIn();
    scriptCreateWorkspaceAnswer(backend, "null");
    await expect(data.createWorkspace("Acme")).rejects.toThrow(new Error("Workspace wasn't created."));
  });

  test.each<[string, () => Promise<unknown>]>([
    ["createWorkspace", () => data.createWorkspace("   ")],
    ["renameWorkspace", () => data.renameWorkspace(acme!.id as string, " \t ")],
  ])("%s with a blank name throws before any request", async (_, call) => {
    await signedIn();
    const before = backend.requests.length;
    await expect(call()).rejects.toThrow(new Error("Workspace name can't be empty."));
    expect(backend.requests).toHaveLength(before);
  });
});

describe("invitations", () => {
  afterEach(() => scriptInviteEmailSent(backend, true));

  test("only an e-mail: role member, the inviter doesn't cover the seat, no workspace_id; into the caller's own workspace", async () => {
    const user = await signedIn();
    const own = workspaceWith("Own", user.id);
    scriptInviteEmailSent(backend, false);
    expect(await data.createWorkspaceInvite({ email: "new@example.com" })).toEqual({ email_sent: false });
    const body = sent("/functions/v1/workspace-invite-create").at(-1)!;
    expect(body).toEqual({ email: "new@example.com", role: "member", inviter_covers_seat: false });
    expect(backend.rows("workspace_invites").filter((i) => i.workspace_id === own)).toEqual([
      expect.objectContaining({ email: "new@example.com", role: "member", billed_by_user_id: null }),
    ]);
  });

  test("owners and admins invite and see the open invitations newest first, expired ones included; they revoke them", async () => {
    const user = await signedIn();
    const id = workspaceWith("Open", owner.id, [[user.id, "admin"]]);
    await data.createWorkspaceInvite({ email: "a@example.com", role: "admin", workspaceId: id, inviterCoversSeat: true });
    backend.insertRows("workspace_invites", [
      { workspace_id: id, email: "old@example.com", token: "t-old", expires_at: "2020-01-01T00:00:00.000Z", created_at: "2020-01-01T00:00:00.000Z" },
      { workspace_id: id, email: "took@example.com", token: "t-took", accepted_at: "2026-01-01T00:00:00.000Z" },
    ]);
    const open = await data.listOpenInvites(id);
    expect(open.map((i) => i.email)).toEqual(["a@example.com", "old@example.com"]);
    expect(open[0]).toMatchObject({ role: "admin", billed_by_user_id: user.id, token: expect.stringMatching(/^[0-9a-f]{32}$/) });
    await data.revokeWorkspaceInvite(open[1]!.id);
    expect((await data.listOpenInvites(id)).map((i) => i.email)).toEqual(["a@example.com"]);
  });

  test.each<[string, boolean, "member" | "admin", boolean, string | null]>([
    ["a member where member invites are allowed", true, "member", false, null],
    ["a member inviting an admin", true, "admin", false, "You don't have permission to invite people to this workspace."],
    ["a member covering the invitee's seat", true, "member", true, "You don't have permission to invite people to this workspace."],
    ["a member where they are not allowed", false, "member", false, "You don't have permission to invite people to this workspace."],
  ])("%s", async (_, allowed, role, inviterCoversSeat, refusal) => {
    const user = await signedIn();
    const id = workspaceWith("Policy", owner.id, [[user.id, "member"]], { allow_member_invites: allowed });
    const call = data.createWorkspaceInvite({ email: "x@example.com", role, workspaceId: id, inviterCoversSeat });
    if (refusal) await expect(call).rejects.toThrow(new Error(refusal));
    else await expect(call).resolves.toEqual({ email_sent: true });
    // A member never sees the tokens, whatever they may send.
    expect(await data.listOpenInvites(id)).toEqual([]);
    expect(backend.rows("workspace_invites").filter((i) => i.workspace_id === id)).toHaveLength(refusal ? 0 : 1);
  });

  describe("who replaces an address's open invitation", () => {
    const ALREADY = "This address is already invited.";
    // [case, who invited first, who invites again, the refusal]
    test.each<[string, "admin" | "member" | "other member", "admin" | "member", string | null]>([
      ["a member, over an admin's invitation", "admin", "member", ALREADY],
      ["a member, over another member's", "other member", "member", ALREADY],
      ["a member, their own (a resend)", "member", "member", null],
      ["an admin, over a member's", "member", "admin", null],
    ])("%s", async (_, first, again, refusal) => {
      const people = {
        admin: backend.addUser(`admin${++users}@example.com`, PASSWORD),
        member: backend.addUser(`member${++users}@example.com`, PASSWORD),
        "other member": backend.addUser(`member${++users}@example.com`, PASSWORD),
      };
      const id = workspaceWith(
        "Replace",
        owner.id,
        [
          [people.admin.id, "admin"],
          [people.member.id, "member"],
          [people["other member"].id, "member"],
        ],
        { allow_member_invites: true },
      );
      const as = async (who: keyof typeof people) => {
        await supabase.auth.signOut();
        expect((await supabase.auth.signInWithPassword({ email: people[who].email, password: PASSWORD })).error).toBeNull();
      };
      const open = () => backend.rows("workspace_invites").filter((i) => i.workspace_id === id && i.accepted_at == null);
      await as(first);
      const manager = first === "admin";
      await data.createWorkspaceInvite({ email: "Ann@Example.com", role: manager ? "admin" : "member", workspaceId: id, inviterCoversSeat: manager });
      const [before] = open();
      await as(again);
      const call = data.createWorkspaceInvite({ email: "ann@example.com", workspaceId: id });
      if (refusal) {
        await expect(call).rejects.toThrow(new Error(refusal));
        expect(open()).toEqual([before]);
      } else {
        await expect(call).resolves.toEqual({ email_sent: true });
        expect(open()).toEqual([expect.objectContaining({ email: "ann@example.com", role: "member", invited_by: people[again].id, billed_by_user_id: null })]);
        expect(open()[0]!.token).not.toBe(before!.token);
      }
    });
  });

  test("a removed member can't come back through an earlier invitation: invite, resend, accept the second, remove, open the first", async () => {
    const invited = backend.addUser(`back${++users}@example.com`, PASSWORD);
    const id = workspaceWith("Seats", owner.id);
    const tokens = () =>
      backend
        .rows("workspace_invites")
        .filter((i) => i.workspace_id === id)
        .map((i) => i.token as string);
    const as = async (email: string) => {
      await supabase.auth.signOut();
      expect((await supabase.auth.signInWithPassword({ email, password: PASSWORD })).error).toBeNull();
    };
    await as(owner.email);
    await data.createWorkspaceInvite({ email: invited.email, workspaceId: id, inviterCoversSeat: true });
    const [first] = tokens();
    await data.createWorkspaceInvite({ email: invited.email.toUpperCase(), workspaceId: id, inviterCoversSeat: true });
    const open = await data.listOpenInvites(id);
    expect(open).toHaveLength(1);
    const second = open[0]!.token;
    expect(second).not.toBe(first);

    await as(invited.email);
    expect(await acceptWorkspaceInvite(second)).toMatchObject({ already_member: false });
    await as(owner.email);
    await data.removeWorkspaceMember(id, invited.id);

    await as(invited.email);
    await expect(acceptWorkspaceInvite(first!)).rejects.toThrow();
    await expect(data.previewWorkspaceInvite(first!)).rejects.toThrow();
    await expect(acceptWorkspaceInvite(second)).rejects.toThrow(new Error("This invite has already been used."));
    expect(memberships(invited.id).filter((m) => m.workspace_id === id)).toEqual([]);
  });

  test.each<[string, "accept" | "remove"]>([
    ["an acceptance closes the address's other open invitations there, not those of other workspaces or addresses", "accept"],
    ["a removal closes the address's open invitations there, not those of other workspaces or addresses", "remove"],
  ])("%s", async (_, step) => {
    const invited = await signedIn();
    const id = workspaceWith("Closing", owner.id, step === "remove" ? [[invited.id, "member"]] : []);
    const elsewhere = workspaceWith("Elsewhere", owner.id);
    backend.insertRows("workspace_invites", [
      { workspace_id: id, email: invited.email, token: `c-a-${users}` },
      { workspace_id: id, email: invited.email.toUpperCase(), token: `c-b-${users}` },
      { workspace_id: id, email: "someone@example.com", token: `c-other-${users}` },
      { workspace_id: elsewhere, email: invited.email, token: `c-elsewhere-${users}` },
    ]);
    if (step === "accept") await acceptWorkspaceInvite(`c-a-${users}`);
    else {
      await supabase.auth.signOut();
      await supabase.auth.signInWithPassword({ email: owner.email, password: PASSWORD });
      await data.removeWorkspaceMember(id, invited.id);
    }
    const left = backend.rows("workspace_invites").filter((i) => String(i.token).startsWith("c-") && String(i.token).endsWith(`-${users}`));
    expect(left.map((i) => [i.token, i.accepted_at == null ? "open" : "accepted"]).sort()).toEqual(
      [...(step === "accept" ? [[`c-a-${users}`, "accepted"]] : []), [`c-elsewhere-${users}`, "open"], [`c-other-${users}`, "open"]].sort(),
    );
  });

  test("inviteLink puts the token in as one path segment", () => {
    expect(data.inviteLink("abc123")).toBe("http://localhost:5173/invite/abc123");
    expect(data.inviteLink("a/../b?c")).toBe("http://localhost:5173/invite/a%2F..%2Fb%3Fc");
  });
});

describe("changing a workspace", () => {
  test("the owner renames and sets policies; an admin's change reaches no row and fails", async () => {
    const admin = await signedIn();
    const id = workspaceWith("Before", owner.id, [[admin.id, "admin"]]);
    const refusal = new Error("Nothing was changed: only the workspace's owner may do that.");
    await expect(data.renameWorkspace(id, "Hijacked")).rejects.toThrow(refusal);
    await expect(data.updateWorkspacePolicy(id, { allow_member_invites: true })).rejects.toThrow(refusal);
    expect(backend.rows("workspaces").find((w) => w.id === id)).toMatchObject({ name: "Before", allow_member_invites: false });
    await supabase.auth.signOut();
    await supabase.auth.signInWithPassword({ email: owner.email, password: PASSWORD });
    await data.renameWorkspace(id, "  After ");
    await data.updateWorkspacePolicy(id, { default_meeting_visibility: "workspace", allow_member_invites: true });
    expect(backend.rows("workspaces").find((w) => w.id === id)).toMatchObject({
      name: "After",
      default_meeting_visibility: "workspace",
      allow_member_invites: true,
    });
  });

  test("owners and admins remove members, never the owner; a member removes nobody; a refusal fails", async () => {
    const admin = await signedIn();
    const member = backend.addUser(`m${++users}@example.com`, PASSWORD);
    const id = workspaceWith("Crew", owner.id, [
      [admin.id, "admin"],
      [member.id, "member"],
    ]);
    const inWorkspace = () =>
      backend
        .rows("workspace_members")
        .filter((m) => m.workspace_id === id)
        .map((m) => m.user_id);
    const refusal = new Error("Nobody was removed: only the workspace's owner and admins may remove members, and never the owner.");
    await expect(data.removeWorkspaceMember(id, owner.id)).rejects.toThrow(refusal);
    expect(inWorkspace()).toContain(owner.id);
    await supabase.auth.signOut();
    await supabase.auth.signInWithPassword({ email: member.email, password: PASSWORD });
    await expect(data.removeWorkspaceMember(id, admin.id)).rejects.toThrow(refusal);
    expect(inWorkspace()).toContain(admin.id);
    await supabase.auth.signOut();
    await supabase.auth.signInWithPassword({ email: admin.email, password: PASSWORD });
    await data.removeWorkspaceMember(id, member.id);
    expect(inWorkspace().sort()).toEqual([owner.id, admin.id].sort());
  });
});

describe("roles and seat billing", () => {
  async function crew() {
    const admin = await signedIn();
    const member = backend.addUser(`m${++users}@example.com`, PASSWORD);
    const id = workspaceWith("Roles", owner.id, [
      [admin.id, "admin"],
      [member.id, "member"],
    ]);
    const row = (userId: string) => backend.rows("workspace_members").find((m) => m.workspace_id === id && m.user_id === userId)!;
    const as = async (email: string) => {
      await supabase.auth.signOut();
      await supabase.auth.signInWithPassword({ email, password: PASSWORD });
    };
    return { admin, member, id, row, as };
  }

  test("only the owner sets roles, only member or admin, never on an owner or an outsider", async () => {
    const { admin, member, id, row, as } = await crew();
    const outsider = backend.addUser(`o${++users}@example.com`, PASSWORD);
    await expect(data.setMemberRole(id, member.id, "admin")).rejects.toThrow("You don't have permission to change members of this workspace.");
    expect(row(member.id).role).toBe("member");
    await as(owner.email);
    await expect(data.setMemberRole(id, owner.id, "admin")).rejects.toThrow("The workspace owner can't be changed.");
    await expect(data.setMemberRole(id, outsider.id, "admin")).rejects.toThrow("That person isn't a member of this workspace.");
    await expect(data.setMemberRole(id, member.id, "owner" as "admin")).rejects.toThrow('A role is "member" or "admin".');
    expect(row(member.id).role).toBe("member");
    await data.setMemberRole(id, member.id, "admin");
    await data.setMemberRole(id, admin.id, "member");
    expect([row(member.id).role, row(admin.id).role, row(owner.id).role]).toEqual(["admin", "member", "owner"]);
  });

  test("owners and admins cover with themselves or release; members can't; an owner's seat is never billed", async () => {
    const { admin, member, id, row, as } = await crew();
    await expect(data.setMemberBilling(id, member.id, owner.id)).rejects.toThrow("Only you can cover someone's usage, or nobody.");
    await expect(data.setMemberBilling(id, owner.id, admin.id)).rejects.toThrow("The workspace owner can't be changed.");
    await data.setMemberBilling(id, member.id, admin.id);
    expect(row(member.id).billed_by_user_id).toBe(admin.id);
    await as(member.email);
    await expect(data.setMemberBilling(id, member.id, null)).rejects.toThrow("You don't have permission to change members of this workspace.");
    expect(row(member.id).billed_by_user_id).toBe(admin.id);
    await as(owner.email);
    await data.setMemberBilling(id, member.id, null);
    await data.setMemberBilling(id, admin.id, owner.id);
    expect([row(member.id).billed_by_user_id, row(admin.id).billed_by_user_id]).toEqual([null, owner.id]);
  });
});

describe("loadWorkspaceOverview", () => {
  test("the backend's figures for a member; other workspaces' meetings don't count", async () => {
    const user = await signedIn();
    const id = workspaceWith("Figures", owner.id, [[user.id, "member"]]);
    const now = Date.now();
    const iso = (ms: number) => new Date(ms).toISOString();
    const [shared, , old] = backend.insertRows("meetings", [
      { owner_id: owner.id, workspace_id: id, title: "Shared one", visibility: "workspace", created_at: iso(now - 3_600_000) },
      { owner_id: owner.id, workspace_id: id, title: "Owner's private", visibility: "private", created_at: iso(now - 7_200_000) },
      { owner_id: user.id, workspace_id: id, title: "", visibility: "workspace", created_at: iso(now - 30 * 86_400_000) },
      { owner_id: user.id, workspace_id: acme!.id, title: "Elsewhere", visibility: "workspace" },
    ]);
    backend.insertRows("action_items", [
      { meeting_id: shared!.id, state: "pending", proposed_due_at: iso(now - 86_400_000) },
      { meeting_id: shared!.id, state: "pending" },
      { meeting_id: old!.id, state: "accepted", proposed_due_at: iso(now - 86_400_000) },
    ]);
    const overview = await data.loadWorkspaceOverview(id);
    expect(overview).toMatchObject({
      members: 2,
      meetings_this_week: 2,
      meetings_total: 3,
      meetings_shared: 2,
      meetings_private: 1,
      action_items_open: 2,
      action_items_overdue: 1,
    });
    expect(overview.by_member.map((m) => [m.user_id, m.meetings])).toEqual([
      [owner.id, 2],
      [user.id, 1],
    ]);
    // The member sees only the meetings they may read in the recent list.
    expect(overview.recent.map((m) => m.title)).toEqual(["Shared one", ""]);
  });

  test("a user who is not a member is refused", async () => {
    await signedIn();
    await expect(data.loadWorkspaceOverview(acme!.id as string)).rejects.toThrow(new Error("not a member of this workspace"));
  });
});

describe("mergeBrainIntoWorkspace", () => {
  test("merges the caller into a workspace of theirs; a failure is only a warning; signed out it sends nothing", async () => {
    const user = await signedIn();
    const id = workspaceWith("Brain", user.id);
    await data.mergeBrainIntoWorkspace(id);
    expect(backend.rows("workspace_brain_merges")).toContainEqual(expect.objectContaining({ member_id: user.id, workspace_id: id }));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      await expect(data.mergeBrainIntoWorkspace(acme!.id as string)).resolves.toBeUndefined();
      expect(warn).toHaveBeenCalledWith("[workspace] brain merge into workspace failed", expect.anything());
      await supabase.auth.signOut();
      const before = backend.requestsTo("/rest/v1/rpc/brain_merge_member_into_workspace").length;
      await data.mergeBrainIntoWorkspace(id);
      expect(backend.requestsTo("/rest/v1/rpc/brain_merge_member_into_workspace")).toHaveLength(before);
    } finally {
      warn.mockRestore();
    }
    expect(backend.rows("workspace_brain_merges").filter((m) => m.workspace_id === acme!.id)).toEqual([]);
  });
});
