// Workspaces: accepting an invitation, and the roster.
import { isRecord, json, type Row } from "../http";
import type { AuthUser, BackendFunction, FunctionContext, Procedure } from "../types";
import { workspaceRole } from "../tables/workspaces";
import { failure } from "./common";

export const assumptions = [
  "`workspace-invite-accept` {token} is bound to the invited address: the signed-in user's e-mail must equal the invite's `email` (any case), else 403 with its own message; an unknown token 404; a used one 410 unless the caller is already a member; an expired one 410. It adds the `workspace_members` row with the invite's role and payer, marks the",
  "Both invitation functions refuse an address that was never confirmed (403 `email_not_confirmed`, our text).",
  "`workspace-invite-preview` {token} answers {workspace_name, role, already_member} under the same checks as the acceptance, and changes nothing: the page shows it before the click.",
  "`workspace_roster` {p_workspace_id} answers the workspace's members ({user_id, role, joined_at, full_name, email}) to its members only, and fails for anyone else.",
  "Failures answer {error: {code, message, details}}.",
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

export const functions: Record<string, BackendFunction> = {
  "workspace-invite-preview"(ctx) {
    const found = invitationOf(ctx);
    if (found instanceof Response) return found;
    const { user, invite, workspace } = found;
    const member = ctx.rows("workspace_members").find((m) => m.workspace_id === workspace.id && m.user_id === user.id);
    return json(200, { workspace_name: workspace.name, role: member?.role ?? invite.role, already_member: member !== undefined });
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
      return answer(member.role, true);
    }
    if (invite.accepted_at != null) return failure(410, "invite_used", "This invite has already been used.");
    if (typeof invite.expires_at === "string" && Date.parse(invite.expires_at) <= ctx.now()) return failure(410, "invite_expired", "This invite has expired. Ask for a new one.");
    ctx.backend.insertRows("workspace_members", [
      { workspace_id: workspace.id, user_id: user.id, role: invite.role, billed_by_user_id: invite.billed_by_user_id ?? null, joined_at: at },
    ]);
    ctx.backend.updateRows("workspace_invites", (r) => r === invite, { accepted_at: at });
    return answer(invite.role, false);
  },
};

export const procedures: Record<string, Procedure> = {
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
