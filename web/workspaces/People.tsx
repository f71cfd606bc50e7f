// The pieces of the workspace people page: the renamable title, the invite
// form, the open invitations and the members with their roles and seats.
// Every write is checked by the backend; these only offer what the viewer's
// role allows.
import { useCallback, useMemo, useRef, useState, type ClipboardEvent, type KeyboardEvent } from "react";
import { Crown, Loader2, Mail, Pencil, ShieldCheck, Trash2, Wallet, X } from "lucide-react";
import { Avatar, AvatarFallback, Badge, Button, Card, CardContent, CardDescription, CardHeader, CardTitle, Input } from "../core/ui";
import { cn } from "../core/lib/cn";
import { useListWindow, windowRowProps } from "../core/ui/virtual-rows";
import { errorMessage } from "../core/lib/errors";
import { capitalised, nameInitials } from "../core/lib/format";
import { toast } from "../core/toast/store";
import {
  createWorkspaceInvite,
  inviteLink,
  removeWorkspaceMember,
  renameWorkspace,
  revokeWorkspaceInvite,
  setMemberBilling,
  setMemberRole,
  type WorkspaceInvite,
  type WorkspaceSummary,
} from "../shared/workspaces/data";
import type { RosterMember } from "../shared/workspaces/roster";
import { useWorkspaceStore } from "../shared/workspaces/store";
import { addAddresses, addressesToSend, isAddressList, looksLikeEmail } from "./invite-addresses";

const SAMPLE_ADDRESS = "teammate@company.com";

const spinner = <Loader2 className="size-4 animate-spin" aria-hidden />;

/** Runs one change at a time: a press while it runs is ignored. */
export function useBusy(): [boolean, (run: () => Promise<void>) => Promise<void>] {
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const guard = async (run: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      await run();
    } finally {
      running.current = false;
      setBusy(false);
    }
  };
  return [busy, guard];
}

export function WorkspaceNameHeading({
  workspace,
  isOwner,
  onRenamed,
}: {
  workspace: WorkspaceSummary;
  isOwner: boolean;
  onRenamed: (workspace: WorkspaceSummary) => void;
}) {
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(workspace.name);
  const [saving, setSaving] = useState(false);

  const close = () => {
    setDraft(workspace.name);
    setEditing(false);
  };
  const save = async () => {
    // Enter saves and the field then loses focus: the second call finds nothing to do.
    if (!editing || saving) return;
    const name = draft.trim();
    if (!name || name === workspace.name) return close();
    setSaving(true);
    try {
      await renameWorkspace(workspace.id, name);
      onRenamed({ ...workspace, name });
      void useWorkspaceStore.getState().load(true);
      toast.success("Workspace renamed", `Now "${name}".`);
      setEditing(false);
    } catch (error) {
      toast.error("Couldn't rename", errorMessage(error));
      setDraft(workspace.name);
    } finally {
      setSaving(false);
    }
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") void save();
    else if (event.key === "Escape") close();
  };

  if (editing)
    return (
      <div className="flex items-center gap-2">
        <Input
          autoFocus
          aria-label="Workspace name"
          value={draft}
          disabled={saving}
          onChange={(e) => setDraft(e.target.value)}
          onKeyDown={onKeyDown}
          onBlur={() => void save()}
          className="h-10 max-w-md text-xl font-semibold"
        />
        {saving && spinner}
      </div>
    );
  return (
    <div className="group flex items-center gap-2">
      <h1 className="text-2xl font-semibold">{workspace.name}</h1>
      {isOwner && (
        <Button
          variant="ghost"
          size="iconSm"
          title="Rename workspace"
          aria-label="Rename workspace"
          className="opacity-0 focus-visible:opacity-100 group-hover:opacity-100"
          onClick={() => {
            setDraft(workspace.name);
            setEditing(true);
          }}
        >
          <Pencil className="size-4" aria-hidden />
        </Button>
      )}
    </div>
  );
}

function SharingWarning() {
  return (
    <div className="rounded-lg border border-amber-500/30 bg-amber-500/5 p-3 text-xs text-muted-foreground">
      <div className="font-medium text-amber-300">Inviting people shares this workspace with them.</div>
      {/* One run of text with the badges inline, so a line never starts with the full stop after the last one. */}
      <p className="mt-1 leading-6">
        Everyone you add can see this workspace's <Badge variant="outline">shared meetings</Badge> <Badge variant="outline">accounts</Badge>{" "}
        <Badge variant="outline">brain</Badge> and{" "}
        <span className="whitespace-nowrap">
          <Badge variant="outline">documents</Badge>.
        </span>{" "}
        Use a <em>team workspace</em> for collaboration and keep solo work in your personal workspace.
      </p>
    </div>
  );
}

/**
 * Invitations by e-mail, one after another. `full` offers the role and the
 * seat cover (owners and admins); without it invitees join as members and
 * pay their own way (a member inviting where the workspace allows it).
 */
export function InviteForm({ workspace, full, onSent }: { workspace: WorkspaceSummary; full: boolean; onSent: () => void }) {
  const [chips, setChips] = useState<string[]>([]);
  const [typed, setTyped] = useState("");
  const [role, setRole] = useState<"member" | "admin">("member");
  const [cover, setCover] = useState(true);
  const [sending, setSending] = useState(false);

  const valid = chips.filter(looksLikeEmail).length;
  const invalid = chips.length - valid;

  const commit = () => {
    if (!typed.trim()) return;
    setChips((list) => addAddresses(list, typed));
    setTyped("");
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter" || event.key === "," || event.key === ";") {
      event.preventDefault();
      commit();
    } else if (event.key === "Backspace" && typed === "" && chips.length) setChips((list) => list.slice(0, -1));
  };
  const onPaste = (event: ClipboardEvent<HTMLInputElement>) => {
    const text = event.clipboardData.getData("text");
    if (!isAddressList(text)) return;
    event.preventDefault();
    setChips((list) => addAddresses(list, text));
  };

  const send = async () => {
    if (sending) return;
    const addresses = addressesToSend(chips, typed);
    if (!addresses.length) {
      toast.error("Add an email", "Enter at least one valid email address.");
      return;
    }
    setSending(true);
    let created = 0;
    let notMailed = 0;
    const failures: string[] = [];
    for (const email of addresses) {
      try {
        const answer = await createWorkspaceInvite({ email, role: full ? role : "member", workspaceId: workspace.id, inviterCoversSeat: full && cover });
        created++;
        if (answer.email_sent === false) notMailed++;
      } catch (error) {
        failures.push(`${email}: ${errorMessage(error)}`);
      }
    }
    setSending(false);
    const noun = created === 1 ? "invite" : "invites";
    if (created > 0) {
      if (notMailed > 0) toast.warning(`${created} ${noun} created`, `Couldn't email ${notMailed} of them — copy their link from Pending invites below.`);
      else toast.success(`${created} ${noun} sent`, "They'll get an email to join.");
    }
    if (failures.length) toast.error(`Couldn't invite ${failures.length}`, failures.slice(0, 3).join(" · "));
    if (created > 0) {
      setChips([]);
      setTyped("");
      onSent();
    }
  };

  return (
    <Card>
      <CardHeader>
        <CardTitle>Invite people</CardTitle>
        <CardDescription>Add one or more emails — each person gets a link to join. Paste a list and we'll split it up.</CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-3">
        <SharingWarning />
        <div className="flex flex-wrap items-center gap-1.5 rounded-lg border border-input px-2 py-1.5" aria-label="Addresses to invite">
          {chips.map((address) => {
            const ok = looksLikeEmail(address);
            return (
              <span
                key={address}
                title={ok ? address : "Doesn't look like an email"}
                data-invalid={ok ? undefined : true}
                className={cn("inline-flex items-center gap-1 rounded-full px-2 py-0.5 text-xs", ok ? "bg-pendro-surface-2" : "bg-red-500/15 text-red-300")}
              >
                {address}
                <button type="button" aria-label={`Remove ${address}`} onClick={() => setChips((list) => list.filter((a) => a !== address))}>
                  <X className="size-3" aria-hidden />
                </button>
              </span>
            );
          })}
          <input
            type="email"
            aria-label="Email addresses"
            value={typed}
            placeholder={chips.length ? "Add another…" : SAMPLE_ADDRESS}
            onChange={(e) => setTyped(e.target.value)}
            onKeyDown={onKeyDown}
            onPaste={onPaste}
            onBlur={commit}
            className="min-w-40 flex-1 bg-transparent px-1 py-1 text-sm outline-none placeholder:text-muted-foreground"
          />
        </div>
        {invalid > 0 && (
          <p className="text-xs text-red-300">
            {invalid} {invalid === 1 ? "address doesn't" : "addresses don't"} look valid — they'll be skipped.
          </p>
        )}
        <div className="flex flex-wrap items-center gap-3">
          {full && (
            <>
              <label className="flex items-center gap-2 text-sm">
                Role
                <select
                  value={role}
                  onChange={(e) => setRole(e.target.value as "member" | "admin")}
                  className="rounded-md border border-input bg-transparent py-1 pr-8 pl-2 text-sm"
                >
                  <option value="member">Member</option>
                  <option value="admin">Admin</option>
                </select>
              </label>
              <label
                className="flex items-center gap-2 text-sm"
                title="Cover their AI usage in this workspace so they can use Pendro right after accepting. Change it per person later."
              >
                <input type="checkbox" checked={cover} onChange={(e) => setCover(e.target.checked)} />
                Cover their usage
              </label>
            </>
          )}
          <Button className="ml-auto" onClick={() => void send()} disabled={sending || (valid === 0 && !looksLikeEmail(typed.trim()))}>
            {sending && spinner}
            {valid > 1 ? `Send ${valid} invites` : "Send invite"}
          </Button>
        </div>
      </CardContent>
    </Card>
  );
}

/** Puts the invitation's join link on the clipboard; without a clipboard nothing happens. */
export async function copyLink(token: string): Promise<void> {
  if (!navigator.clipboard) return;
  try {
    await navigator.clipboard.writeText(inviteLink(token));
    toast.success("Invite link copied", "Paste it wherever you like.");
  } catch {
    toast.error("Couldn't copy", "Copy it manually instead.");
  }
}

function PendingInviteRow({ invite, workspaceId, onChanged }: { invite: WorkspaceInvite; workspaceId: string; onChanged: () => void }) {
  const [resending, resend] = useBusy();
  const [revoking, revoke] = useBusy();
  const onResend = () =>
    resend(async () => {
      try {
        const answer = await createWorkspaceInvite({
          email: invite.email,
          role: invite.role,
          workspaceId,
          inviterCoversSeat: invite.billed_by_user_id !== null,
        });
        if (answer.email_sent === false) toast.warning("Invite refreshed", `Still couldn't email ${invite.email} — use Copy link instead.`);
        else toast.success("Invite resent", `${invite.email} will get a fresh email.`);
        onChanged();
      } catch (error) {
        toast.error("Couldn't resend", errorMessage(error));
      }
    });
  const onRevoke = () =>
    revoke(async () => {
      try {
        await revokeWorkspaceInvite(invite.id);
        toast.success("Invite revoked");
        onChanged();
      } catch (error) {
        toast.error("Couldn't revoke", errorMessage(error));
      }
    });
  return (
    <li className="flex flex-wrap items-center gap-3" aria-label={invite.email}>
      <Mail className="size-4 text-muted-foreground" aria-hidden />
      <div className="min-w-0 flex-1">
        <div className="truncate text-sm">{invite.email}</div>
        <div className="text-xs text-muted-foreground">
          {invite.role} · expires {new Date(invite.expires_at).toLocaleDateString()}
        </div>
      </div>
      <Button size="sm" variant="secondary" title="Copy a shareable join link" onClick={() => void copyLink(invite.token)}>
        Copy link
      </Button>
      <Button size="sm" variant="secondary" disabled={resending} onClick={() => void onResend()}>
        {resending && spinner}
        Resend
      </Button>
      <Button size="sm" variant="ghost" title="Cancel this invite" disabled={revoking} onClick={() => void onRevoke()}>
        {revoking && spinner}
        Revoke
      </Button>
    </li>
  );
}

export function PendingInvitesCard({ invites, workspaceId, onChanged }: { invites: WorkspaceInvite[]; workspaceId: string; onChanged: () => void }) {
  return (
    <Card>
      <CardHeader>
        <CardTitle>Pending invites</CardTitle>
        <CardDescription>Invited but not yet accepted. Copy a link to share it directly, or resend the email.</CardDescription>
      </CardHeader>
      <CardContent>
        <ul className="flex flex-col gap-3" aria-label="Pending invites">
          {invites.map((invite) => (
            <PendingInviteRow key={invite.id} invite={invite} workspaceId={workspaceId} onChanged={onChanged} />
          ))}
        </ul>
      </CardContent>
    </Card>
  );
}

export function roleMark(role: string) {
  if (role === "owner") return <Crown className="size-3.5 text-amber-300" aria-label="Owner" />;
  if (role === "admin") return <ShieldCheck className="size-3.5 text-pendro-spring" aria-label="Admin" />;
  return null;
}

interface MemberRowProps {
  workspaceId: string;
  member: RosterMember;
  onChanged: () => void;
}

function MemberRoleSelect({ workspaceId, member, onChanged }: MemberRowProps) {
  const [busy, run] = useBusy();
  const choose = (role: "member" | "admin") =>
    run(async () => {
      if (role === member.role) return;
      try {
        await setMemberRole(workspaceId, member.user_id, role);
        toast.success("Role updated", `${member.name} is now ${role === "admin" ? "an admin" : "a member"}.`);
        onChanged();
      } catch (error) {
        toast.error("Couldn't change role", errorMessage(error));
      }
    });
  return (
    <span className="flex items-center gap-1">
      {busy && spinner}
      <select
        aria-label={`Role of ${member.name}`}
        title="Change this member's role"
        value={member.role}
        disabled={busy}
        onChange={(e) => void choose(e.target.value as "member" | "admin")}
        className="rounded-md border border-input bg-transparent py-1 pr-8 pl-2 text-xs"
      >
        <option value="member">Member</option>
        <option value="admin">Admin</option>
      </select>
    </span>
  );
}

function SeatBillingControl({
  workspaceId,
  member,
  names,
  onChanged,
  canManage,
  viewerId,
}: MemberRowProps & { names: ReadonlyMap<string, string>; canManage: boolean; viewerId: string | null }) {
  const [busy, run] = useBusy();
  const payer = member.billed_by_user_id;
  const payerName = payer === null ? null : (names.get(payer) ?? "an admin");
  const wallet = <Wallet className="size-3.5" aria-hidden />;
  if (!canManage)
    return (
      <span className="flex items-center gap-1 text-xs text-muted-foreground" title={payerName ? `Covered by ${payerName}` : "Self-pay"}>
        {wallet}
        {payerName ? "Covered" : "Self-pay"}
      </span>
    );
  const toggle = () =>
    run(async () => {
      if (!viewerId) return;
      // A cover, anybody's, is released; only self-pay is taken over.
      const next = payer === null ? viewerId : null;
      try {
        await setMemberBilling(workspaceId, member.user_id, next);
        if (next) toast.success("Now covering", `You'll cover ${member.name}'s usage.`);
        else toast.success("Released", `${member.name} pays their own way again.`);
        onChanged();
      } catch (error) {
        toast.error("Couldn't update", errorMessage(error));
      }
    });
  return (
    <Button
      size="sm"
      variant={payerName ? "secondary" : "outline"}
      disabled={busy}
      title={payerName ? `Covered by ${payerName} — tap to release back to self-pay` : `${member.name} pays their own way — tap to cover their usage`}
      onClick={() => void toggle()}
    >
      {busy ? spinner : wallet}
      {payerName ? "Covered" : "Cover"}
    </Button>
  );
}

function RemoveMemberButton({ workspaceId, member, onChanged }: MemberRowProps) {
  const [busy, run] = useBusy();
  const remove = () =>
    run(async () => {
      try {
        await removeWorkspaceMember(workspaceId, member.user_id);
        toast.success("Removed", `${member.name} is no longer a member.`);
        onChanged();
      } catch (error) {
        toast.error("Couldn't remove", errorMessage(error));
      }
    });
  return (
    <Button size="iconSm" variant="ghost" title="Remove from workspace" aria-label={`Remove ${member.name}`} disabled={busy} onClick={() => void remove()}>
      {busy ? spinner : <Trash2 className="size-4" aria-hidden />}
    </Button>
  );
}

/** A member row's height before it is measured: the avatar and two lines (or the controls), and the gap under it, as drawn. */
const MEMBER_ROW_PX = 48;
const memberEstimate = () => MEMBER_ROW_PX;

export function MembersList({
  workspace,
  members,
  canManage,
  isOwner,
  viewerId,
  onChanged,
}: {
  workspace: WorkspaceSummary;
  members: RosterMember[];
  canManage: boolean;
  isOwner: boolean;
  viewerId: string | null;
  onChanged: () => void;
}) {
  const names = useMemo(() => new Map(members.map((m) => [m.user_id, m.name])), [members]);
  // Only the rows in view are drawn, with their controls: a team of thousands stays one frame.
  const memberKey = useCallback((index: number) => members[index]!.user_id, [members]);
  const view = useListWindow<HTMLUListElement>(members.length, { estimateSize: memberEstimate, getItemKey: memberKey });
  return (
    <Card>
      <CardHeader>
        <CardTitle>Members</CardTitle>
        <CardDescription>Everyone currently in {workspace.name}.</CardDescription>
      </CardHeader>
      <CardContent>
        <ul ref={view.listRef} style={view.listStyle} className="flex flex-col" aria-label="Members">
          {view.rows.map((at) => {
            const member = members[at.index]!;
            const row = { workspaceId: workspace.id, member, onChanged };
            const owner = member.role === "owner";
            return (
              <li key={at.key} {...windowRowProps(at)} className="flex flex-wrap items-center gap-3 pb-3" aria-label={member.name}>
                <Avatar className="size-8">
                  <AvatarFallback>{nameInitials(member.name)}</AvatarFallback>
                </Avatar>
                <div className="min-w-0 flex-1">
                  <div className="flex items-center gap-1.5 text-sm font-medium">
                    <span className="truncate">{member.name}</span>
                    {roleMark(member.role)}
                  </div>
                  <div className="truncate text-xs text-muted-foreground">{member.email}</div>
                </div>
                {isOwner && !owner ? <MemberRoleSelect {...row} /> : <Badge variant="secondary">{capitalised(member.role)}</Badge>}
                {!owner && <SeatBillingControl {...row} names={names} canManage={canManage} viewerId={viewerId} />}
                {canManage && !owner && <RemoveMemberButton {...row} />}
              </li>
            );
          })}
        </ul>
      </CardContent>
    </Card>
  );
}
