// The workspace tables, procedures and invitation functions, as stateless calls.
import { supabase } from "../core/backend/client";
import { readWholeBodyError } from "../core/backend/edge-error";

export interface InviteAcceptance {
  workspace_id?: string;
  workspace_name?: string | null;
  /** The role now held. */
  role?: string | null;
  already_member?: boolean;
  [field: string]: unknown;
}

/**
 * The error a failed workspace function call throws: the backend's own text
 * (a JSON error.message, else the whole body), else the failure's message.
 */
export async function workspaceFunctionError(error: unknown): Promise<Error> {
  return new Error((await readWholeBodyError(error, "Unknown error")).message);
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
