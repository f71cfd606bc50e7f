import { supabase } from "../../core/backend/client";
import { readAllRows } from "../../core/backend/read-all";

export interface RosterMember {
  user_id: string;
  role: string;
  joined_at: string;
  name: string;
  email: string | null;
  billed_by_user_id: string | null;
}

interface RosterRow {
  user_id: string;
  role: string;
  joined_at: string;
  full_name: string | null;
  email: string | null;
}

/** The workspace's members; a failed billing read leaves everyone paying for themselves. */
export async function loadWorkspaceRoster(workspaceId: string): Promise<RosterMember[]> {
  // Both a range at a time: a big team is longer than one read. The procedure answers its rows in one fixed order.
  const [roster, billing] = await Promise.all([
    readAllRows<RosterRow>(() => supabase.rpc("workspace_roster", { p_workspace_id: workspaceId })),
    // Only the covered seats: every other member pays for themselves, and a big team's answer is mostly those.
    readAllRows<{ user_id: string; billed_by_user_id: string | null }>(() =>
      supabase
        .from("workspace_members")
        .select("user_id, billed_by_user_id")
        .eq("workspace_id", workspaceId)
        .not("billed_by_user_id", "is", null)
        .order("user_id", { ascending: true }),
    ).catch(() => ({ data: null, error: null })),
  ]);
  if (roster.error) throw new Error(roster.error.message);
  const billedBy = new Map<string, string | null>();
  for (const row of billing.data ?? []) billedBy.set(row.user_id, row.billed_by_user_id);
  return roster.data.map((row) => ({
    user_id: row.user_id,
    role: row.role,
    joined_at: row.joined_at,
    name: row.full_name?.trim() || row.email || "Member",
    email: row.email,
    billed_by_user_id: billedBy.get(row.user_id) ?? null,
  }));
}
