// The workspace the people and settings pages are about, with its roster and
// (for those who manage it) its open invitations; and the states both pages
// show before there is one.
import { useCallback, useEffect, useState } from "react";
import { Building2, Loader2 } from "lucide-react";
import { Button, EmptyState } from "../core/ui";
import { useLatestLoad } from "../core/lib/latest-load";
import { listMyWorkspaces, listOpenInvites, type WorkspaceInvite, type WorkspaceSummary } from "../shared/workspaces/data";
import { loadWorkspaceRoster, type RosterMember } from "../shared/workspaces/roster";
import { useWorkspaceStore } from "../shared/workspaces/store";

export interface WorkspaceAdmin {
  workspace: WorkspaceSummary | null;
  setWorkspace(workspace: WorkspaceSummary): void;
  members: RosterMember[];
  invites: WorkspaceInvite[];
  loading: boolean;
  loadError: string | null;
  load(): Promise<void>;
  canManage: boolean;
  isOwner: boolean;
}

/** The active workspace; else the first owned, the first administered, the first listed. */
function pickWorkspace(list: WorkspaceSummary[], activeId: string | null): WorkspaceSummary | null {
  return list.find((w) => w.id === activeId) ?? list.find((w) => w.my_role === "owner") ?? list.find((w) => w.my_role === "admin") ?? list[0] ?? null;
}

export function useWorkspaceAdmin(): WorkspaceAdmin {
  const activeWorkspaceId = useWorkspaceStore((s) => s.activeWorkspaceId);
  const [workspace, setWorkspace] = useState<WorkspaceSummary | null>(null);
  const [members, setMembers] = useState<RosterMember[]>([]);
  const [invites, setInvites] = useState<WorkspaceInvite[]>([]);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  // Loads overlap (a switch of workspace during a reload): only the newest may
  // land, else one workspace's roster shows under another's name.
  const loads = useLatestLoad();

  const load = useCallback(async () => {
    const current = loads.start();
    setLoading(true);
    setLoadError(null);
    try {
      const chosen = pickWorkspace(await listMyWorkspaces(), useWorkspaceStore.getState().activeWorkspaceId);
      if (!current()) return;
      setWorkspace(chosen);
      const [roster, open] = chosen
        ? await Promise.all([loadWorkspaceRoster(chosen.id), chosen.my_role === "member" ? [] : listOpenInvites(chosen.id)])
        : [[], []];
      if (!current()) return;
      setMembers(roster);
      setInvites(open);
    } catch (error) {
      if (current()) setLoadError(error instanceof Error ? error.message : "Couldn't load your workspace.");
    }
    if (current()) setLoading(false);
  }, [loads]);

  useEffect(() => {
    void load();
  }, [load, activeWorkspaceId]);

  const role = workspace?.my_role;
  return { workspace, setWorkspace, members, invites, loading, loadError, load, canManage: role === "owner" || role === "admin", isOwner: role === "owner" };
}

export function PageSpinner() {
  return (
    <div className="flex justify-center py-16" role="status" aria-label="Loading">
      <Loader2 className="size-6 animate-spin text-muted-foreground" aria-hidden />
    </div>
  );
}

/** What both pages show while loading, after a failed load and without a workspace; null once there is one to show. */
export function WorkspaceLoadState({ admin }: { admin: WorkspaceAdmin }) {
  if (admin.loading) return <PageSpinner />;
  if (!admin.loadError && admin.workspace) return null;
  return (
    <div className="mx-auto max-w-3xl p-6">
      <EmptyState
        icon={<Building2 className="size-5" aria-hidden />}
        title={admin.loadError ? "Couldn't load this workspace" : "No workspace yet"}
        description={admin.loadError ?? "Your workspace is being set up. Refresh in a moment."}
        action={
          <Button variant="secondary" onClick={() => void admin.load()}>
            Retry
          </Button>
        }
      />
    </div>
  );
}
