// The pieces of the workspace settings page: the owner's policies and the
// digest policy of each member of role "member". The backend lets only the
// owner set policies and only owners and admins write digest policies.
import { useCallback, useEffect, useState } from "react";
import { Bell, Loader2, MailX, Shield } from "lucide-react";
import { Avatar, AvatarFallback, Badge, Button, Card, CardContent, CardDescription, CardHeader, CardTitle, Switch } from "../core/ui";
import { cn } from "../core/lib/cn";
import { errorMessage } from "../core/lib/errors";
import { capitalised, nameInitials } from "../core/lib/format";
import { useLatestLoad } from "../core/lib/latest-load";
import { toast } from "../core/toast/store";
import { updateWorkspacePolicy, type MeetingVisibilitySetting, type WorkspaceSummary } from "../shared/workspaces/data";
import {
  DIGEST_CATEGORIES,
  deleteDigestPolicy,
  digestCategoryLabel,
  loadDigestPolicies,
  saveDigestPolicy,
  type DigestPolicy,
} from "../shared/workspaces/digest";
import type { RosterMember } from "../shared/workspaces/roster";
import { useWorkspaceStore } from "../shared/workspaces/store";
import { useBusy } from "./People";

const spinner = <Loader2 className="size-4 animate-spin text-muted-foreground" aria-hidden />;

interface PolicyProps {
  workspace: WorkspaceSummary;
  onChanged: () => void;
}

export function DefaultVisibilityControl({ workspace, onChanged }: PolicyProps) {
  const [saving, run] = useBusy();
  const stored = workspace.default_meeting_visibility ?? "private";
  const choose = (value: MeetingVisibilitySetting) =>
    run(async () => {
      if (value === stored) return;
      try {
        await updateWorkspacePolicy(workspace.id, { default_meeting_visibility: value });
        toast.success(
          "Default visibility updated",
          value === "workspace" ? "New meetings will be shared with the workspace." : "New meetings will start private to the recorder.",
        );
        onChanged();
        // New meetings read the default from the store.
        void useWorkspaceStore.getState().load(true);
      } catch (error) {
        toast.error("Couldn't update", errorMessage(error));
      }
    });
  return (
    <span className="flex items-center gap-2">
      {saving && spinner}
      <select
        aria-label="Default visibility for new meetings"
        title="Default visibility for meetings recorded in this workspace"
        value={stored}
        disabled={saving}
        onChange={(e) => void choose(e.target.value as MeetingVisibilitySetting)}
        className="rounded-md border border-input bg-transparent py-1 pr-8 pl-2 text-sm"
      >
        <option value="private">Private</option>
        <option value="workspace">Workspace</option>
      </select>
    </span>
  );
}

export function MemberInvitesControl({ workspace, onChanged }: PolicyProps) {
  const [saving, run] = useBusy();
  const toggle = (on: boolean) =>
    run(async () => {
      try {
        await updateWorkspacePolicy(workspace.id, { allow_member_invites: on });
        if (on) toast.success("Members can invite", "Any member can now invite teammates.");
        else toast.success("Members can't invite", "Only owners and admins can invite teammates.");
        onChanged();
      } catch (error) {
        toast.error("Couldn't update", errorMessage(error));
      }
    });
  return (
    <span className="flex items-center gap-2">
      {saving && spinner}
      <Switch
        aria-label="Let members invite teammates"
        checked={workspace.allow_member_invites === true}
        disabled={saving}
        onCheckedChange={(on) => void toggle(on)}
      />
    </span>
  );
}

function PolicyRow({ title, help, children }: { title: string; help: string; children: React.ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-4">
      <div>
        <div className="text-sm font-medium">{title}</div>
        <div className="text-xs text-muted-foreground">{help}</div>
      </div>
      {children}
    </div>
  );
}

export function WorkspacePolicyCard({ workspace, onChanged }: PolicyProps) {
  return (
    <Card>
      <CardHeader>
        <CardTitle className="flex items-center gap-2">
          <Shield className="size-4" aria-hidden />
          Workspace policy
        </CardTitle>
        <CardDescription>Set the defaults for everyone in {workspace.name}.</CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-4">
        <PolicyRow
          title="Default visibility for new meetings"
          help="Whether meetings recorded here start private to the person who recorded them, or shared with the whole workspace."
        >
          <DefaultVisibilityControl workspace={workspace} onChanged={onChanged} />
        </PolicyRow>
        <PolicyRow title="Let members invite teammates" help="When off, only owners and admins can add people to this workspace.">
          <MemberInvitesControl workspace={workspace} onChanged={onChanged} />
        </PolicyRow>
      </CardContent>
    </Card>
  );
}

/** Where workspace automations will go; there are none yet. */
export function WorkspaceAutomationsSlot(_props: { workspaceId: string; canManage: boolean }) {
  return null;
}

export function DigestPolicySummary({ policy, rosterSize }: { policy: DigestPolicy | null; rosterSize: number }) {
  if (!policy)
    return (
      <span className="flex items-center gap-1 text-xs text-muted-foreground">
        <MailX className="size-3.5" aria-hidden />
        Private — receives nothing
      </span>
    );
  return (
    <span className="flex items-center gap-1 text-xs text-muted-foreground">
      <Bell className="size-3.5" aria-hidden />
      {policy.allowed_categories.length}/{DIGEST_CATEGORIES.length} categories · {policy.allowed_source_user_ids.length}/{Math.max(0, rosterSize - 1)} sources
    </span>
  );
}

function Chip({ on, onClick, children }: { on: boolean; onClick: () => void; children: React.ReactNode }) {
  return (
    <button
      type="button"
      aria-pressed={on}
      onClick={onClick}
      className={cn(
        "inline-flex items-center gap-1.5 rounded-full border px-2.5 py-1 text-xs",
        on ? "border-primary bg-primary/15" : "border-border text-muted-foreground",
      )}
    >
      {children}
    </button>
  );
}

/** The set with the value added when absent, removed when present; added ones go last, so the order is the order chosen. */
const toggled = (list: string[], value: string) => (list.includes(value) ? list.filter((v) => v !== value) : [...list, value]);

function ChoiceHeading({ title, onAll, allLabel, onNone }: { title: string; onAll: () => void; allLabel: string; onNone: () => void }) {
  return (
    <div className="flex items-center gap-2 text-xs font-medium">
      {title}
      <button type="button" className="text-pendro-spring underline-offset-2 hover:underline" onClick={onAll}>
        {allLabel}
      </button>
      <button type="button" className="text-muted-foreground underline-offset-2 hover:underline" onClick={onNone}>
        none
      </button>
    </div>
  );
}

export function DigestPolicyEditor({
  workspaceId,
  member,
  roster,
  policy,
  onSaved,
  onCleared,
}: {
  workspaceId: string;
  member: RosterMember;
  roster: RosterMember[];
  policy: DigestPolicy | null;
  onSaved: () => void;
  onCleared: () => void;
}) {
  const [categories, setCategories] = useState<string[]>(policy?.allowed_categories ?? []);
  const [sources, setSources] = useState<string[]>(policy?.allowed_source_user_ids ?? []);
  const [saving, setSaving] = useState(false);
  const [clearing, setClearing] = useState(false);
  const others = roster.filter((m) => m.user_id !== member.user_id);

  const save = async () => {
    setSaving(true);
    try {
      await saveDigestPolicy({ workspaceId, memberUserId: member.user_id, allowedCategories: categories, allowedSourceUserIds: sources });
      toast.success("Saved", `Updated ${member.name}'s digest policy.`);
      onSaved();
    } catch (error) {
      toast.error("Couldn't save", errorMessage(error));
    } finally {
      setSaving(false);
    }
  };
  const clear = async () => {
    setClearing(true);
    try {
      await deleteDigestPolicy(workspaceId, member.user_id);
      toast.success("Now private", `${member.name} won't receive digests.`);
      onCleared();
    } catch (error) {
      toast.error("Couldn't update", errorMessage(error));
    } finally {
      setClearing(false);
    }
  };

  return (
    <div className="flex flex-col gap-3 rounded-lg border border-border p-3" aria-label={`Digest policy of ${member.name}`}>
      <ChoiceHeading title="Categories" allLabel="all" onAll={() => setCategories([...DIGEST_CATEGORIES])} onNone={() => setCategories([])} />
      <div className="flex flex-wrap gap-1.5">
        {DIGEST_CATEGORIES.map((category) => (
          <Chip key={category} on={categories.includes(category)} onClick={() => setCategories((list) => toggled(list, category))}>
            {digestCategoryLabel(category)}
          </Chip>
        ))}
      </div>
      <ChoiceHeading
        title="Sources (whose activity)"
        allLabel="everyone"
        onAll={() => setSources(others.map((m) => m.user_id))}
        onNone={() => setSources([])}
      />
      {others.length === 0 ? (
        <p className="text-xs text-muted-foreground">No other members in this workspace yet.</p>
      ) : (
        <div className="flex flex-wrap gap-1.5">
          {others.map((other) => (
            <Chip key={other.user_id} on={sources.includes(other.user_id)} onClick={() => setSources((list) => toggled(list, other.user_id))}>
              <Avatar className="size-4">
                <AvatarFallback className="text-[8px]">{nameInitials(other.name)}</AvatarFallback>
              </Avatar>
              {other.name}
              {other.role !== "member" && <Badge variant="outline">{capitalised(other.role)}</Badge>}
            </Chip>
          ))}
        </div>
      )}
      <div className="flex gap-2">
        <Button size="sm" disabled={saving} onClick={() => void save()}>
          {saving && spinner}
          Save
        </Button>
        <Button size="sm" variant="ghost" disabled={clearing || saving || !policy} onClick={() => void clear()}>
          {clearing && spinner}
          Make private
        </Button>
      </div>
    </div>
  );
}

export function DigestPolicySection({ workspaceId, roster, canManage }: { workspaceId: string; roster: RosterMember[]; canManage: boolean }) {
  const [policies, setPolicies] = useState<DigestPolicy[]>([]);
  const [loading, setLoading] = useState(true);
  const [openId, setOpenId] = useState<string | null>(null);
  const loads = useLatestLoad();

  const load = useCallback(async () => {
    const current = loads.start();
    setLoading(true);
    try {
      const list = await loadDigestPolicies(workspaceId);
      if (current()) setPolicies(list);
    } catch (error) {
      if (current()) toast.error("Couldn't load digest policies", errorMessage(error));
    }
    if (current()) setLoading(false);
  }, [workspaceId, loads]);
  useEffect(() => {
    void load();
  }, [load]);

  const done = () => {
    setOpenId(null);
    void load();
  };
  const tier = roster.filter((m) => m.role === "member");

  return (
    <Card>
      <CardHeader>
        <CardTitle>Digest policy</CardTitle>
        <CardDescription>
          Choose what each member can hear about. Owners and admins see everything. Anyone without a policy below gets nothing (private by default).
        </CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-2">
        {loading ? (
          <div className="flex justify-center py-4" role="status" aria-label="Loading digest policies">
            {spinner}
          </div>
        ) : tier.length === 0 ? (
          <p className="text-sm text-muted-foreground">
            No member-tier teammates yet. Invite teammates and assign them the <code className="rounded bg-pendro-surface-2 px-1">member</code> role to curate
            what they receive.
          </p>
        ) : (
          <ul className="flex flex-col gap-2" aria-label="Member digest policies">
            {tier.map((member) => {
              const policy = policies.find((p) => p.member_user_id === member.user_id) ?? null;
              const open = openId === member.user_id;
              return (
                <li key={member.user_id} aria-label={member.name} className={cn("flex flex-col gap-2 rounded-lg p-2", open && "bg-pendro-surface-2")}>
                  <div className="flex items-center gap-3">
                    <Avatar className="size-8">
                      <AvatarFallback>{nameInitials(member.name)}</AvatarFallback>
                    </Avatar>
                    <div className="min-w-0 flex-1">
                      <div className="truncate text-sm font-medium">{member.name}</div>
                      <DigestPolicySummary policy={policy} rosterSize={roster.length} />
                    </div>
                    {canManage && (
                      <Button size="sm" variant="secondary" onClick={() => setOpenId(open ? null : member.user_id)}>
                        {open ? "Close" : policy ? "Edit" : "Set up"}
                      </Button>
                    )}
                  </div>
                  {open && <DigestPolicyEditor workspaceId={workspaceId} member={member} roster={roster} policy={policy} onSaved={done} onCleared={done} />}
                </li>
              );
            })}
          </ul>
        )}
      </CardContent>
    </Card>
  );
}
