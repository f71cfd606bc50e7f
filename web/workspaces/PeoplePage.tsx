// The workspace's people: the invite form, pending invites and the members.
import { useAuthStore } from "../core/auth/store";
import { useWorkspaceAdmin, WorkspaceLoadState } from "./Admin";
import { InviteForm, MembersList, PendingInvitesCard, WorkspaceNameHeading } from "./People";

const MEMBERSHIP_NOTE =
  "Members of this workspace share its accounts, brain, and documents, plus any meetings marked shared. Each meeting stays private to its recorder until they set it to Workspace — admins can always see the meetings in their workspace. Tasks and calendar stay personal to each member.";

export function WorkspacePeoplePage() {
  const admin = useWorkspaceAdmin();
  const viewerId = useAuthStore((s) => s.user?.id ?? null);
  const { workspace, members, invites, canManage, isOwner, load } = admin;
  if (admin.loading || admin.loadError || !workspace) return <WorkspaceLoadState admin={admin} />;
  const reload = () => void load();
  // A workspace that lets members invite gives them the form too, without the role or the seat cover.
  const mayInvite = canManage || workspace.allow_member_invites === true;
  return (
    <div className="mx-auto flex max-w-3xl flex-col gap-4 p-6">
      <header>
        <WorkspaceNameHeading workspace={workspace} isOwner={isOwner} onRenamed={admin.setWorkspace} />
        <p className="text-sm text-muted-foreground">
          {members.length} {members.length === 1 ? "person" : "people"}
          {canManage ? " · invite teammates and manage who's in." : "."}
        </p>
      </header>
      {mayInvite && <InviteForm workspace={workspace} full={canManage} onSent={reload} />}
      {canManage && invites.length > 0 && <PendingInvitesCard invites={invites} workspaceId={workspace.id} onChanged={reload} />}
      <MembersList workspace={workspace} members={members} canManage={canManage} isOwner={isOwner} viewerId={viewerId} onChanged={reload} />
      <p className="text-xs text-muted-foreground">{MEMBERSHIP_NOTE}</p>
    </div>
  );
}
