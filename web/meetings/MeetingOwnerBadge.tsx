// Whose recording a teammate's meeting is, by the workspace roster's name.
import { useEffect, useState } from "react";
import { Users } from "lucide-react";
import { Badge } from "../core/ui";
import { loadWorkspaceRoster } from "../shared/workspaces/roster";

/** "Recorded by <name>" for a member of the meeting's workspace; nothing without a workspace, a member or a roster. */
export function MeetingOwnerBadge({ ownerId, workspaceId }: { ownerId: string; workspaceId: string | null }) {
  const [name, setName] = useState<string | null>(null);
  useEffect(() => {
    setName(null);
    if (!workspaceId) return;
    let current = true;
    loadWorkspaceRoster(workspaceId).then(
      (members) => current && setName(members.find((m) => m.user_id === ownerId)?.name ?? null),
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [ownerId, workspaceId]);
  if (!name) return null;
  return (
    <Badge variant="outline" data-testid="owner-line">
      <Users className="size-3" aria-hidden />
      Recorded by {name}
    </Badge>
  );
}
