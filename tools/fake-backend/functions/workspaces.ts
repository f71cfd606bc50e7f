// Workspaces: creating one, invitations (preview, create, accept), the roster, the overview and the brain merge.
import { isRecord, json, type Row } from "../http";
import type { AuthUser, BackendApi, BackendFunction, FunctionContext, Procedure, ProcedureContext } from "../types";
import { canReadMeetingRow } from "../tables/meetings";
import { closeOpenInvites, workspaceRole } from "../tables/workspaces";
import { failure } from "./common";

export const assumptions = [
  "`workspace-invite-accept` {token} is bound to the invited address: the signed-in user's e-mail must equal the invite's `email` (any case), else 403 with its own message; an unknown token 404; a used one 410 unless the caller is already a member; an expired one 410. It adds the `workspace_members` row with the invite's role and payer, marks the invite accepted and closes the address's other open invitations in that workspace (an already-member's acceptance closes them too).",
  "Both invitation functions refuse an address that was never confirmed (403 `email_not_confirmed`, our text).",
  "`workspace-invite-preview` {token} answers {workspace_name, role, already_member} under the same checks as the acceptance, and changes nothing: the page shows it before the click.",
  "`workspace_roster` {p_workspace_id} answers the workspace's members ({user_id, role, joined_at, full_name, email}) to its members only, and fails for anyone else.",
  "Failures answer {error: {code, message, details}}.",
  "`create_workspace` {p_name} makes a workspace named by the trimmed name, owned by the caller, with the caller's `owner` membership; it answers the new id, bare (unscripted) or as {id}, or null, as a test scripts it (`scriptCreateWorkspaceAnswer`). A blank name or no caller fails.",
  "`workspace-invite-create` {email, role, workspace_id?, inviter_covers_seat} adds an open invitation with a random token, valid 7 days, paid by the inviter when `inviter_covers_seat`; it replaces the address's open invitation in that workspace (a resend leaves one open), but only for an owner or admin or the open invitation's own inviter (`invited_by`): a member's invite of an address someone else already invited answers 409 `already_invited` (\"This address is already invited.\", our text) and changes nothing. Owners and admins invite with either role; members only where the workspace has `allow_member_invites`, only as \"member\" and never covering the seat. Without `workspace_id` it invites into the caller's earliest-created owned workspace. It answers {email_sent}: true unless a test scripts it false (`scriptInviteEmailSent`).",
  '`workspace_manager_overview` {p_workspace_id} answers members only. It counts the workspace\'s members and all its meetings (this week = created in the last 7 days; shared = visibility "workspace"), open action items of its meetings (state "pending") and of those the overdue ones (`proposed_due_at` past); `by_member` lists each member in membership order with their meeting count and latest meeting time (null without one), named by profile name, else e-mail, else "Member"; `recent` is the caller-readable meetings of the workspace, newest first, at most 10.',
  '`workspace_set_member_role` {p_workspace_id, p_user_id, p_role} is the owner\'s alone: it sets a non-owner member\'s role to "member" or "admin" and refuses any other role, an owner\'s row and anyone not in the workspace.',
  "`workspace_set_member_billing` {p_workspace_id, p_user_id, p_payer} is for owners and admins: it sets a non-owner member's `billed_by_user_id` to the caller (a cover) or null (self-pay), and refuses any other payer, an owner's row and anyone not in the workspace.",
  "`brain_merge_member_into_workspace` {p_member, p_target_workspace} runs only for the caller as `p_member` into a workspace the caller belongs to, and records a `workspace_brain_merges` row; what it copies is not modelled.",
];

/** The caller's invitation by its token, or the refusal: bound to a confirmed address equal to the invite's. */
function invitationOf(ctx: FunctionContext): { user: AuthUser; invite: Row; workspace: Row } | Response {
  const user = ctx.user;
  if (!user) return failure(401, "unauthorized", "Not signed in");
  const token = isRecord(ctx.body) && typeof ctx.body.token === "string" ? ctx.body.token : "";
  if (!token) return failure(400, "invalid_request", "An invite token is required.");
  const invite = ctx.rows("workspace_invites").find((r) => r.token === token);
  const workspace = invite && ctx.rows("workspaces").find((w) => w.id === invite.workspace_id);
  if (!invite || !workspace) return failure(404, "not_found", "This invite link is invalid or has been revoked.");
  if (String(invite.email).toLowerCase() !== user.email.toLowerCase())
    return failure(403, "wrong_account", "This invite was sent to a different email address. Sign in with that address to accept it.");
  // An address nobody confirmed (a provider's unverified one, say) proves nothing about who holds it.
  if (!user.confirmed) return failure(403, "email_not_confirmed", "Confirm your email address before accepting an invitation.");
  return { user, invite, workspace };
}

type CreateAnswer = "bare" | "object" | "null";
const createAnswers = new WeakMap<BackendApi, CreateAnswer>();
const inviteMail = new WeakMap<BackendApi, boolean>();

/** How `create_workspace` answers on this backend from now on. */
export function scriptCreateWorkspaceAnswer(backend: BackendApi, answer: CreateAnswer): void {
  createAnswers.set(backend, answer);
}

/** Whether `workspace-invite-create` reports its e-mail as sent on this backend. */
export function scriptInviteEmailSent(backend: BackendApi, sent: boolean): void {
  inviteMail.set(backend, sent);
}

const WEEK_MS = 7 * 86_400_000;

function displayName(ctx: ProcedureContext, userId: unknown): string {
  const profile = ctx.rows("profiles").find((p) => p.id === userId);
  const name = typeof profile?.full_name === "string" ? profile.full_name.trim() : "";
  return name || (typeof profile?.email === "string" && profile.email) || "Member";
}

function overview(ctx: ProcedureContext, workspaceId: unknown): Row {
  const members = ctx.rows("workspace_members").filter((m) => m.workspace_id === workspaceId);
  const meetings = ctx.rows("meetings").filter((m) => m.workspace_id === workspaceId);
  const meetingIds = new Set(meetings.map((m) => m.id));
  const open = ctx.rows("action_items").filter((a) => meetingIds.has(a.meeting_id) && a.state === "pending");
  const at = (value: unknown) => (typeof value === "string" ? Date.parse(value) : NaN);
  const newestFirst = (a: Row, b: Row) => String(b.created_at).localeCompare(String(a.created_at));
  return {
    members: members.length,
    meetings_this_week: meetings.filter((m) => ctx.now() - at(m.created_at) < WEEK_MS).length,
    meetings_total: meetings.length,
    meetings_shared: meetings.filter((m) => m.visibility === "workspace").length,
    meetings_private: meetings.filter((m) => m.visibility !== "workspace").length,
    action_items_open: open.length,
    action_items_overdue: open.filter((a) => at(a.proposed_due_at) < ctx.now()).length,
    by_member: members.map((m) => {
      const own = meetings.filter((x) => x.owner_id === m.user_id).sort(newestFirst);
      return { user_id: m.user_id, name: displayName(ctx, m.user_id), role: m.role, meetings: own.length, last_active: own[0]?.created_at ?? null };
    }),
    recent: meetings
      .filter((m) => canReadMeetingRow(ctx, m))
      .sort(newestFirst)
      .slice(0, 10)
      .map((m) => ({
        id: m.id,
        title: m.title ?? null,
        created_at: m.created_at,
        owner_name: displayName(ctx, m.owner_id),
        visibility: m.visibility === "workspace" ? "workspace" : "private",
      })),
  };
}

/** Why a non-member can no longer join through the invitation: used, or expired; null while it is good. */
function closedFor(ctx: ProcedureContext, invite: Row): Response | null {
  if (invite.accepted_at != null) return failure(410, "invite_used", "This invite has already been used.");
  if (typeof invite.expires_at === "string" && Date.parse(invite.expires_at) <= ctx.now())
    return failure(410, "invite_expired", "This invite has expired. Ask for a new one.");
  return null;
}

export const functions: Record<string, BackendFunction> = {
  "workspace-invite-preview"(ctx) {
    const found = invitationOf(ctx);
    if (found instanceof Response) return found;
    const { user, invite, workspace } = found;
    const member = ctx.rows("workspace_members").find((m) => m.workspace_id === workspace.id && m.user_id === user.id);
    if (!member) {
      const closed = closedFor(ctx, invite);
      if (closed) return closed;
    }
    return json(200, { workspace_name: workspace.name, role: member?.role ?? invite.role, already_member: member !== undefined });
  },
  "workspace-invite-create"(ctx) {
    const user = ctx.user;
    if (!user) return failure(401, "unauthorized", "Not signed in");
    const body = isRecord(ctx.body) ? ctx.body : {};
    const email = typeof body.email === "string" ? body.email.trim() : "";
    if (!email) return failure(400, "invalid_request", "An e-mail address is required.");
    const role = body.role === "admin" ? "admin" : "member";
    const workspaceId =
      typeof body.workspace_id === "string"
        ? body.workspace_id
        : ctx
            .rows("workspaces")
            .filter((w) => w.owner_id === user.id)
            .sort((a, b) => String(a.created_at).localeCompare(String(b.created_at)))[0]?.id;
    const workspace = ctx.rows("workspaces").find((w) => w.id === workspaceId);
    const mine = workspace ? workspaceRole(ctx, workspace.id) : null;
    const manager = mine === "owner" || mine === "admin";
    if (!workspace || !mine) return failure(404, "not_found", "Workspace not found.");
    // A member invites only where the workspace allows it, as a member who pays their own way.
    if (!manager && (workspace.allow_member_invites !== true || role !== "member" || body.inviter_covers_seat === true))
      return failure(403, "forbidden", "You don't have permission to invite people to this workspace.");
    // A member can't revoke invitations, so they don't replace another's either.
    const address = email.toLowerCase();
    const open = ctx
      .rows("workspace_invites")
      .filter((i) => i.workspace_id === workspace.id && i.accepted_at == null && String(i.email).toLowerCase() === address);
    if (!manager && open.some((i) => i.invited_by !== user.id)) return failure(409, "already_invited", "This address is already invited.");
    closeOpenInvites(ctx, workspace.id, email);
    ctx.backend.insertRows("workspace_invites", [
      {
        workspace_id: workspace.id,
        email: address,
        invited_by: user.id,
        role,
        token: crypto.randomUUID().replace(/-/g, ""),
        billed_by_user_id: body.inviter_covers_seat === true ? user.id : null,
        expires_at: new Date(ctx.now() + WEEK_MS).toISOString(),
      },
    ]);
    return json(200, { email_sent: inviteMail.get(ctx.backend) ?? true });
  },
  "workspace-invite-accept"(ctx) {
    const found = invitationOf(ctx);
    if (found instanceof Response) return found;
    const { user, invite, workspace } = found;
    const at = new Date(ctx.now()).toISOString();
    const answer = (role: unknown, already_member: boolean) => json(200, { workspace_id: workspace.id, workspace_name: workspace.name, role, already_member });
    const member = ctx.rows("workspace_members").find((m) => m.workspace_id === workspace.id && m.user_id === user.id);
    if (member) {
      if (invite.accepted_at == null) ctx.backend.updateRows("workspace_invites", (r) => r === invite, { accepted_at: at });
      closeOpenInvites(ctx, workspace.id, String(invite.email), invite);
      return answer(member.role, true);
    }
    const closed = closedFor(ctx, invite);
    if (closed) return closed;
    ctx.backend.insertRows("workspace_members", [
      { workspace_id: workspace.id, user_id: user.id, role: invite.role, billed_by_user_id: invite.billed_by_user_id ?? null, joined_at: at },
    ]);
    ctx.backend.updateRows("workspace_invites", (r) => r === invite, { accepted_at: at });
    closeOpenInvites(ctx, workspace.id, String(invite.email), invite);
    return answer(invite.role, false);
  },
};

/** The non-owner membership a manager's procedure may change, or a refusal thrown. */
function changeableMember(ctx: ProcedureContext, args: Row, may: (role: string | null) => boolean): Row {
  if (!may(workspaceRole(ctx, args.p_workspace_id))) throw new Error("You don't have permission to change members of this workspace.");
  const member = ctx.rows("workspace_members").find((m) => m.workspace_id === args.p_workspace_id && m.user_id === args.p_user_id);
  if (!member) throw new Error("That person isn't a member of this workspace.");
  if (member.role === "owner") throw new Error("The workspace owner can't be changed.");
  return member;
}

export const procedures: Record<string, Procedure> = {
  workspace_set_member_role(ctx, args) {
    const member = changeableMember(ctx, args, (role) => role === "owner");
    if (args.p_role !== "member" && args.p_role !== "admin") throw new Error('A role is "member" or "admin".');
    ctx.backend.updateRows("workspace_members", (m) => m === member, { role: args.p_role });
    return undefined;
  },
  workspace_set_member_billing(ctx, args) {
    const member = changeableMember(ctx, args, (role) => role === "owner" || role === "admin");
    if (args.p_payer !== null && args.p_payer !== ctx.user?.id) throw new Error("Only you can cover someone's usage, or nobody.");
    ctx.backend.updateRows("workspace_members", (m) => m === member, { billed_by_user_id: args.p_payer ?? null });
    return undefined;
  },
  create_workspace(ctx, args) {
    const user = ctx.user;
    if (!user) throw new Error("Not signed in");
    const name = typeof args.p_name === "string" ? args.p_name.trim() : "";
    if (!name) throw new Error("A workspace name is required.");
    const [workspace] = ctx.backend.insertRows("workspaces", [{ name, owner_id: user.id, created_at: new Date(ctx.now()).toISOString() }]);
    ctx.backend.insertRows("workspace_members", [{ workspace_id: workspace!.id, user_id: user.id, role: "owner" }]);
    const answer = createAnswers.get(ctx.backend) ?? "bare";
    return answer === "bare" ? workspace!.id : answer === "object" ? { id: workspace!.id } : null;
  },
  workspace_manager_overview(ctx, args) {
    if (workspaceRole(ctx, args.p_workspace_id) === null) throw new Error("not a member of this workspace");
    return overview(ctx, args.p_workspace_id);
  },
  brain_merge_member_into_workspace(ctx, args) {
    if (!ctx.user || args.p_member !== ctx.user.id) throw new Error("a brain merge is only for the caller");
    if (workspaceRole(ctx, args.p_target_workspace) === null) throw new Error("not a member of this workspace");
    ctx.backend.insertRows("workspace_brain_merges", [{ member_id: ctx.user.id, workspace_id: args.p_target_workspace }]);
    return undefined;
  },
  workspace_roster(ctx, args) {
    if (workspaceRole(ctx, args.p_workspace_id) === null) throw new Error("not a member of this workspace");
    const profiles = ctx.rows("profiles");
    return ctx
      .rows("workspace_members")
      .filter((m) => m.workspace_id === args.p_workspace_id)
      .map((m) => {
        const profile = profiles.find((p) => p.id === m.user_id);
        return { user_id: m.user_id, role: m.role, joined_at: m.joined_at ?? null, full_name: profile?.full_name ?? null, email: profile?.email ?? null };
      });
  },
};
