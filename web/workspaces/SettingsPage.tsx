// The workspace's settings: its policy, automations and digest rules.
import { Settings } from "lucide-react";
import { useWorkspaceAdmin, WorkspaceLoadState } from "./Admin";
import { DigestPolicySection, WorkspaceAutomationsSlot, WorkspacePolicyCard } from "./WorkspaceSettings";

export function WorkspaceSettingsPage() {
  const admin = useWorkspaceAdmin();
  const { workspace, members, canManage, isOwner, load } = admin;
  if (admin.loading || admin.loadError || !workspace) return <WorkspaceLoadState admin={admin} />;
  const reload = () => void load();
  return (
    <div className="mx-auto flex max-w-3xl flex-col gap-4 p-6">
      <header>
        <h1 className="text-2xl font-semibold">Workspace settings</h1>
        <p className="text-sm text-muted-foreground">Defaults, automations, and digest rules for {workspace.name}.</p>
      </header>
      {!canManage && (
        <div className="flex items-start gap-2 rounded-lg border border-border p-3 text-sm text-muted-foreground" role="note">
          <Settings className="mt-0.5 size-4 shrink-0" aria-hidden />
          Workspace settings are managed by the owner and admins. Ask one of them to change visibility defaults, automations, or digest rules.
        </div>
      )}
      {isOwner && <WorkspacePolicyCard workspace={workspace} onChanged={reload} />}
      <WorkspaceAutomationsSlot workspaceId={workspace.id} canManage={canManage} />
      {canManage && <DigestPolicySection workspaceId={workspace.id} roster={members} canManage={canManage} />}
    </div>
  );
}
