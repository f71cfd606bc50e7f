// Whose a meeting is, as the viewer may read it: the workspace roster's name
// for a teammate, else the owner's address (a share's recipient may read only
// that of the sharer's profile).
import { useEffect, useState } from "react";
import { supabase } from "../core/backend/client";
import { loadWorkspaceRoster } from "../shared/workspaces/roster";

export async function meetingOwnerName(ownerId: string, workspaceId: string | null): Promise<string | null> {
  if (workspaceId) {
    const member = await loadWorkspaceRoster(workspaceId)
      .then((members) => members.find((m) => m.user_id === ownerId))
      .catch(() => undefined);
    if (member) return member.name;
  }
  try {
    const { data, error } = await supabase.from("profiles").select("email").eq("id", ownerId).maybeSingle<{ email: string | null }>();
    return error ? null : (data?.email ?? null);
  } catch {
    return null;
  }
}

/** The owner's name or address; null while unknown or when the viewer may not read it. Nothing is asked when `ownerId` is null. */
export function useMeetingOwnerName(ownerId: string | null, workspaceId: string | null): string | null {
  const [name, setName] = useState<string | null>(null);
  useEffect(() => {
    setName(null);
    if (!ownerId) return;
    let current = true;
    void meetingOwnerName(ownerId, workspaceId).then((found) => current && setName(found));
    return () => {
      current = false;
    };
  }, [ownerId, workspaceId]);
  return name;
}
