import { useEffect, useState } from "react";
import { Users } from "lucide-react";
import { Badge } from "../core/ui";
import { loadWorkspaceRoster } from "../shared/workspaces/roster";

export function MeetingOwnerBadge({ ownerId, workspaceId }: { ownerId: string; workspaceId: string | null }) {
  const [name, setName] = useState<string | null>(null);
  useEffect(() => {
    setName(null);
    if (!workspaceId) return;
    let current = true;
    loadWorkspaceRoster(workspaceId).then(
      (members) => current && setName(members.find((m) => m.user_id === ownerId)?.name ?? null),
      () => current && setName(null),
    );
    return () => {
      current = false;
    };
  }, [ownerId, workspaceId]);
  if (!workspaceId || !name) return null;
  return (
    <Badge variant="outline" className="gap-1">
      <Users className="size-3" aria-hidden /> Recorded by {name}
    </Badge>
  );
}
