// The workspace tables, procedures and invitation functions, as stateless calls.
import { supabase } from "../../core/backend/client";
import { readAllRows } from "../../core/backend/read-all";
import { PUBLIC_SITE_URL } from "../../core/backend/config";
import { readWholeBodyError } from "../../core/backend/edge-error";

export type WorkspaceRole = "owner" | "admin" | "member";
export type MeetingVisibilitySetting = "private" | "workspace";

/** One workspace of the signed-in user. */
export interface WorkspaceSummary {
  id: string;
  name: string;
  owner_id: string;
  my_role: WorkspaceRole;
  created_at?: string;
  default_meeting_visibility?: MeetingVisibilitySetting;
  allow_member_invites?: boolean;
}

export interface WorkspaceInvite {
  id: string;
  email: string;
  role: "member" | "admin";
  expires_at: string;
  created_at: string;
  token: string;
  billed_by_user_id: string | null;
}

/** Figures the backend computes for a workspace; the front end only shows them. */
export interface WorkspaceOverview {
  members: number;
  meetings_this_week: number;
  meetings_total: number;
  meetings_shared: number;
  meetings_private: number;
  action_items_open: number;
  action_items_overdue: number;
  by_member: { user_id: string; name: string; role: string; meetings: number; last_active: string | null }[];
  recent: { id: string; title: string | null; created_at: string; owner_name: string; visibility: MeetingVisibilitySetting }[];
}

export interface InviteAcceptance {
  workspace_id?: string;
  workspace_name?: string | null;
  /** The role now held. */
  role?: string | null;
  already_member?: boolean;
  [field: string]: unknown;
}

export interface InviteCreated {
  email_sent?: boolean;
  [field: string]: unknown;
}

const fail = (error: { message: string } | null) => {
  if (error) throw new Error(error.message);
};

/**
 * A write the row rules may quietly skip (they hide a row the caller may not
 * change instead of failing): it asks for the changed rows back, and none is
 * a refusal, not a success.
 */
function failUnchanged({ data, error }: { data: unknown[] | null; error: { message: string } | null }, refusal: string) {
  fail(error);
  if (!data || data.length === 0) throw new Error(refusal);
}

const NOT_CHANGED = "Nothing was changed: only the workspace's owner may do that.";

async function signedInUserId(): Promise<string> {
  const { data } = await supabase.auth.getUser();
  const id = data.user?.id;
  if (!id) throw new Error("Not signed in.");
  return id;
}

function trimmedName(name: string): string {
  const trimmed = name.trim();
  if (!trimmed) throw new Error("Workspace name can't be empty.");
  return trimmed;
}

/**
 * The error a failed workspace function call throws: the backend's own text
 * (a JSON error.message, else the whole body), else the failure's message.
 */
export async function workspaceFunctionError(error: unknown): Promise<Error> {
  return new Error((await readWholeBodyError(error, "Unknown error")).message);
}

/** The address an invitation's token opens; the token is one path segment. */
export function inviteLink(token: string): string {
  return `${PUBLIC_SITE_URL}/invite/${encodeURIComponent(token)}`;
}

export async function loadWorkspaceOverview(workspaceId: string): Promise<WorkspaceOverview> {
  const { data, error } = await supabase.rpc("workspace_manager_overview", { p_workspace_id: workspaceId });
  fail(error);
  return data as WorkspaceOverview;
}

interface MembershipRow {
  role: WorkspaceRole;
  workspaces: {
    id: string;
    name: string;
    owner_id: string;
    created_at: string | null;
    default_meeting_visibility: MeetingVisibilitySetting | null;
    allow_member_invites: boolean | null;
  } | null;
}

/** The signed-in user's workspaces, in the backend's order; memberships of unreadable workspaces are left out. */
export async function listMyWorkspaces(): Promise<WorkspaceSummary[]> {
  const userId = await signedInUserId();
  const { data, error } = await supabase
    .from("workspace_members")
    .select("workspace_id, role, workspaces(id, name, owner_id, created_at, default_meeting_visibility, allow_member_invites)")
    .eq("user_id", userId);
  fail(error);
  return ((data ?? []) as unknown as MembershipRow[]).flatMap(({ role, workspaces: w }) => {
    if (!w) return [];
    const summary: WorkspaceSummary = { id: w.id, name: w.name, owner_id: w.owner_id, my_role: role };
    if (w.created_at != null) summary.created_at = w.created_at;
    if (w.default_meeting_visibility != null) summary.default_meeting_visibility = w.default_meeting_visibility;
    if (w.allow_member_invites != null) summary.allow_member_invites = w.allow_member_invites;
    return [summary];
  });
}

/** Invitations not yet accepted (expired ones included), newest first. */
export async function listOpenInvites(workspaceId: string): Promise<WorkspaceInvite[]> {
  // A range at a time: a big team's open invitations are more than one read answers.
  const { data, error } = await readAllRows<WorkspaceInvite>(() =>
    supabase
      .from("workspace_invites")
      .select("id, email, role, expires_at, created_at, token, billed_by_user_id")
      .eq("workspace_id", workspaceId)
      .is("accepted_at", null)
      .order("created_at", { ascending: false })
      .order("id", { ascending: false }),
  );
  fail(error);
  return data ?? [];
}

export async function createWorkspaceInvite(invite: {
  email: string;
  role?: "member" | "admin";
  workspaceId?: string;
  inviterCoversSeat?: boolean;
}): Promise<InviteCreated> {
  const body = {
    email: invite.email,
    role: invite.role ?? "member",
    ...(invite.workspaceId ? { workspace_id: invite.workspaceId } : {}),
    inviter_covers_seat: invite.inviterCoversSeat ?? false,
  };
  const { data, error } = await supabase.functions.invoke<InviteCreated>("workspace-invite-create", { body });
  if (error || !data) throw await workspaceFunctionError(error);
  return data;
}

/** Creates a team workspace with the caller as its owner. */
export async function createWorkspace(name: string): Promise<WorkspaceSummary> {
  const trimmed = trimmedName(name);
  const userId = await signedInUserId();
  const { data, error } = await supabase.rpc("create_workspace", { p_name: trimmed });
  fail(error);
  const id =
    typeof data === "string"
      ? data
      : data && typeof data === "object" && typeof (data as { id?: unknown }).id === "string"
        ? (data as { id: string }).id
        : null;
  if (!id) throw new Error("Workspace wasn't created.");
  return { id, name: trimmed, owner_id: userId, my_role: "owner" };
}

export async function renameWorkspace(workspaceId: string, name: string): Promise<void> {
  const trimmed = trimmedName(name);
  failUnchanged(await supabase.from("workspaces").update({ name: trimmed }).eq("id", workspaceId).select("id"), NOT_CHANGED);
}

export async function updateWorkspacePolicy(
  workspaceId: string,
  fields: { default_meeting_visibility?: MeetingVisibilitySetting; allow_member_invites?: boolean },
): Promise<void> {
  failUnchanged(await supabase.from("workspaces").update(fields).eq("id", workspaceId).select("id"), NOT_CHANGED);
}

export async function setMemberRole(workspaceId: string, userId: string, role: "member" | "admin"): Promise<void> {
  const { error } = await supabase.rpc("workspace_set_member_role", { p_workspace_id: workspaceId, p_user_id: userId, p_role: role });
  fail(error);
}

/** `payer` covers the member's usage; null means the member pays for themselves. */
export async function setMemberBilling(workspaceId: string, userId: string, payer: string | null): Promise<void> {
  const { error } = await supabase.rpc("workspace_set_member_billing", { p_workspace_id: workspaceId, p_user_id: userId, p_payer: payer });
  fail(error);
}

/** Joins the signed-in user's knowledge brain into the workspace; a failure is only logged. */
export async function mergeBrainIntoWorkspace(workspaceId: string): Promise<void> {
  try {
    const { data } = await supabase.auth.getUser();
    const member = data.user?.id;
    if (!member) return;
    const { error } = await supabase.rpc("brain_merge_member_into_workspace", { p_member: member, p_target_workspace: workspaceId });
    if (error) throw error;
  } catch (error) {
    console.warn("[workspace] brain merge into workspace failed", error);
  }
}

/** Joins the workspace of an invitation; changes no store. */
export async function acceptWorkspaceInvite(token: string): Promise<InviteAcceptance> {
  const { data, error } = await supabase.functions.invoke<InviteAcceptance>("workspace-invite-accept", { body: { token } });
  if (error || !data) throw await workspaceFunctionError(error);
  return data;
}

/** What an invitation would join (name and role), without joining it. */
export async function previewWorkspaceInvite(token: string): Promise<InviteAcceptance> {
  const { data, error } = await supabase.functions.invoke<InviteAcceptance>("workspace-invite-preview", { body: { token } });
  if (error || !data) throw await workspaceFunctionError(error);
  return data;
}

export async function revokeWorkspaceInvite(inviteId: string): Promise<void> {
  failUnchanged(
    await supabase.from("workspace_invites").delete().eq("id", inviteId).select("id"),
    "The invite wasn't revoked: it is gone already, or only the workspace's owner and admins may revoke it.",
  );
}

export async function removeWorkspaceMember(workspaceId: string, userId: string): Promise<void> {
  failUnchanged(
    await supabase.from("workspace_members").delete().eq("workspace_id", workspaceId).eq("user_id", userId).select("user_id"),
    "Nobody was removed: only the workspace's owner and admins may remove members, and never the owner.",
  );
}
