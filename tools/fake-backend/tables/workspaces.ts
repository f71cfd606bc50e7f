// Workspaces: the workspaces, their members and invitations.
import type { ProcedureContext, TableSpec } from "../types";
import { caller, no, noClientWrites, now, nothing, uuid } from "./columns";

export const assumptions = [
  "A member sees the workspaces they belong to and that workspace's member rows; only its owner and admins see its invitations (each carries the token that joins it).",
  "`workspace_members.workspace_id` is a foreign key to `workspaces`, so a membership read can embed its workspace (null when the caller can't read it).",
  "Only a workspace's owner updates its row (name and policies); no client inserts or deletes a workspace: `create_workspace` makes one.",
  "Owners and admins delete member rows of their workspace, never the owner's; no client inserts or updates a membership (the procedures and the invitation accept do).",
  "Owners and admins delete (revoke) their workspace's invitations; no client inserts or updates one (`workspace-invite-create` does).",
  "`workspace_brain_merges` records each brain merge the backend ran (member, workspace, time); clients only read their own.",
];

const isManager = (role: string | null) => role === "owner" || role === "admin";

/** The caller's role in the workspace, or null when they aren't a member. */
export function workspaceRole(ctx: ProcedureContext, workspaceId: unknown): string | null {
  const row = ctx.user && ctx.rows("workspace_members").find((m) => m.workspace_id === workspaceId && m.user_id === ctx.user?.id);
  return row && typeof row.role === "string" ? row.role : null;
}

export const tables: Record<string, TableSpec> = {
  workspaces: {
    columns: { id: uuid, name: () => "", owner_id: caller, created_at: now, default_meeting_visibility: () => "private", allow_member_invites: no },
    primaryKey: ["id"],
    read: (ctx, row) => workspaceRole(ctx, row.id) !== null,
    write: (ctx, row, action) => action === "update" && ctx.user !== null && row.owner_id === ctx.user.id && workspaceRole(ctx, row.id) === "owner",
  },
  workspace_members: {
    columns: { workspace_id: nothing, user_id: caller, role: () => "member", billed_by_user_id: nothing, joined_at: now },
    primaryKey: ["workspace_id", "user_id"],
    read: (ctx, row) => workspaceRole(ctx, row.workspace_id) !== null,
    write: (ctx, row, action) => action === "delete" && row.role !== "owner" && isManager(workspaceRole(ctx, row.workspace_id)),
    references: { workspace_id: "workspaces" },
  },
  workspace_invites: {
    columns: {
      id: uuid,
      workspace_id: nothing,
      email: nothing,
      role: () => "member",
      token: () => crypto.randomUUID().replace(/-/g, ""),
      billed_by_user_id: nothing,
      expires_at: nothing,
      accepted_at: nothing,
      created_at: now,
    },
    primaryKey: ["id"],
    read: (ctx, row) => isManager(workspaceRole(ctx, row.workspace_id)),
    write: (ctx, row, action) => action === "delete" && isManager(workspaceRole(ctx, row.workspace_id)),
  },
  workspace_brain_merges: {
    columns: { id: uuid, member_id: nothing, workspace_id: nothing, created_at: now },
    primaryKey: ["id"],
    owner: "member_id",
    write: noClientWrites,
  },
};
