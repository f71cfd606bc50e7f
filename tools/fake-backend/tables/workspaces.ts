// Workspaces: the workspaces, their members and invitations.
import type { Row } from "../http";
import type { Fault, ProcedureContext, TableSpec, WriteAction } from "../types";
import { caller, emptyList, no, noClientWrites, now, nothing, uuid } from "./columns";

export const assumptions = [
  "A member sees the workspaces they belong to and that workspace's member rows; only its owner and admins see its invitations (each carries the token that joins it).",
  "`workspace_members.workspace_id` is a foreign key to `workspaces`, so a membership read can embed its workspace (null when the caller can't read it).",
  "Only a workspace's owner updates its row (name and policies); no client inserts or deletes a workspace: `create_workspace` makes one.",
  "Owners and admins delete member rows of their workspace, never the owner's; no client inserts or updates a membership (the procedures and the invitation accept do).",
  "Owners and admins delete (revoke) their workspace's invitations; no client inserts or updates one (`workspace-invite-create` does).",
  "Removing a member (deleting their `workspace_members` row) closes every open invitation of their address in that workspace (a trigger), so an old invitation mail can't bring them back.",
  "`workspace_digest_policy` has one row per workspace and member (unique on both): a workspace's owners and admins read and write its rows for members of role \"member\", with `set_by` the caller (the hosted table stamps it; the fake checks a new row's and that a changed row's names a manager); a member reads only their own row.",
  "`user_digest_prefs` has one row per user and workspace (unique on both): each user reads and writes only their own rows, and only for workspaces they belong to.",
  "Until its migration runs, a digest table doesn't exist: every request to it answers 404 with the Postgres code 42P01 (`digestTableNotDeployed`).",
  "`workspace_brain_merges` records each brain merge the backend ran (member, workspace, time); clients only read their own.",
];

const isManager = (role: string | null) => role === "owner" || role === "admin";

/** The caller's role in the workspace, or null when they aren't a member. */
export function workspaceRole(ctx: ProcedureContext, workspaceId: unknown): string | null {
  const row = ctx.user && ctx.rows("workspace_members").find((m) => m.workspace_id === workspaceId && m.user_id === ctx.user?.id);
  return row && typeof row.role === "string" ? row.role : null;
}

/**
 * The caller may write this digest policy: they manage its workspace and it is
 * for a member of role "member" there; a new row is signed by the caller, a
 * changed one by a manager (the hosted table stamps the caller).
 */
function maySetDigestPolicy(ctx: ProcedureContext, row: Row, action: WriteAction): boolean {
  const role = (userId: unknown) => {
    const found = ctx.rows("workspace_members").find((m) => m.workspace_id === row.workspace_id && m.user_id === userId)?.role;
    return typeof found === "string" ? found : null;
  };
  const signed = action === "insert" ? row.set_by === ctx.user?.id : isManager(role(row.set_by));
  return ctx.user !== null && isManager(workspaceRole(ctx, row.workspace_id)) && role(row.member_user_id) === "member" && signed;
}

/**
 * Closes (deletes) the open invitations of an address in a workspace, but
 * `keep`: a resend, an acceptance and a removal each leave none behind that
 * could join the workspace later.
 */
export function closeOpenInvites(ctx: ProcedureContext, workspaceId: unknown, email: string, keep?: Row): void {
  const address = email.trim().toLowerCase();
  ctx.backend.deleteRows(
    "workspace_invites",
    (i) => i !== keep && i.workspace_id === workspaceId && i.accepted_at == null && String(i.email).toLowerCase() === address,
  );
}

/** What a request to a digest table answers before its migration has run (a fault for `injectFault`). */
export function digestTableNotDeployed(table: "workspace_digest_policy" | "user_digest_prefs"): Fault {
  return { path: `/rest/v1/${table}`, status: 404, body: { code: "42P01", message: `relation "public.${table}" does not exist`, details: null, hint: null } };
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
    afterWrite(ctx, row, action) {
      const email = action === "delete" && typeof row.user_id === "string" ? ctx.backend.userById(row.user_id)?.email : undefined;
      if (email) closeOpenInvites(ctx, row.workspace_id, email);
    },
  },
  workspace_invites: {
    columns: {
      id: uuid,
      workspace_id: nothing,
      email: nothing,
      invited_by: nothing,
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
  workspace_digest_policy: {
    columns: {
      workspace_id: nothing,
      member_user_id: nothing,
      allowed_categories: emptyList,
      allowed_source_user_ids: emptyList,
      set_by: caller,
      updated_at: now,
    },
    primaryKey: ["workspace_id", "member_user_id"],
    read: (ctx, row) =>
      isManager(workspaceRole(ctx, row.workspace_id)) ||
      (ctx.user !== null && row.member_user_id === ctx.user.id && workspaceRole(ctx, row.workspace_id) !== null),
    // A delete needs only the right to manage; what is written must be a valid policy.
    write: (ctx, row, action) => (action === "delete" ? isManager(workspaceRole(ctx, row.workspace_id)) : maySetDigestPolicy(ctx, row, action)),
    backendOwned: ["updated_at"],
  },
  user_digest_prefs: {
    columns: {
      user_id: caller,
      workspace_id: nothing,
      digest_enabled: () => true,
      muted_categories: emptyList,
      muted_source_user_ids: emptyList,
      updated_at: now,
    },
    primaryKey: ["user_id", "workspace_id"],
    read: (ctx, row) => ctx.user !== null && row.user_id === ctx.user.id,
    write: (ctx, row) => ctx.user !== null && row.user_id === ctx.user.id && workspaceRole(ctx, row.workspace_id) !== null,
    backendOwned: ["updated_at"],
  },
  workspace_brain_merges: {
    columns: { id: uuid, member_id: nothing, workspace_id: nothing, created_at: now },
    primaryKey: ["id"],
    owner: "member_id",
    write: noClientWrites,
  },
};
