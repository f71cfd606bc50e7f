// Workspaces: the workspaces, their members and invitations.
import type { ProcedureContext, TableSpec } from "../types";
import { caller, no, noClientWrites, now, nothing, uuid } from "./columns";

export const assumptions = [
  "A member sees the workspaces they belong to and that workspace's member rows; only its owner and admins see its invitations (each carries the token that joins it).",
  "No client writes these tables directly: the procedures and the invitation functions do (later features add the managers' own writes).",
];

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
    write: noClientWrites,
  },
  workspace_members: {
    columns: { workspace_id: nothing, user_id: caller, role: () => "member", billed_by_user_id: nothing, joined_at: now },
    primaryKey: ["workspace_id", "user_id"],
    read: (ctx, row) => workspaceRole(ctx, row.workspace_id) !== null,
    write: noClientWrites,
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
    read: (ctx, row) => ["owner", "admin"].includes(workspaceRole(ctx, row.workspace_id) ?? ""),
    write: noClientWrites,
  },
};
