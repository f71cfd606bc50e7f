import type { Workspace } from "../shared/workspaces/store";

export function TeamSwitcher({ activeTeam, teams }: { activeTeam: Workspace | null; teams: Workspace[] }) {
  return (
    <div className="rounded-lg border border-border px-3 py-2 text-xs text-muted-foreground" data-not-built="Teams">
      {activeTeam ? activeTeam.name : teams.length ? `${teams.length} teams` : "No team yet"}
      <p>Creating and joining teams is not built yet.</p>
    </div>
  );
}
