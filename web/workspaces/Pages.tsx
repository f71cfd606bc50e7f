// The team dashboard: the workspace overview, or starting a workspace.
import { useCallback, useEffect, useState } from "react";
import { Link } from "react-router";
import { AlertTriangle, Building2, CalendarDays, CheckSquare, Eye, Loader2, Lock, RefreshCw, Share2, Sparkles, Users } from "lucide-react";
import { Avatar, AvatarFallback, Badge, Button, Card, CardContent, CardDescription, CardHeader, CardTitle } from "../core/ui";
import { cn } from "../core/lib/cn";
import { capitalised, nameInitials, timeAgo } from "../core/lib/format";
import { useLatestLoad } from "../core/lib/latest-load";
import { toast } from "../core/toast/store";
import { loadWorkspaceOverview, type WorkspaceOverview } from "../shared/workspaces/data";
import { useWorkspaceStore } from "../shared/workspaces/store";

function StartWorkspaceScreen({ creating, onCreate }: { creating: boolean; onCreate: () => void }) {
  return (
    <div className="mx-auto flex max-w-md flex-col items-center gap-4 py-16 text-center">
      <Building2 className="size-10 text-pendro-spring" aria-hidden />
      <h1 className="text-2xl font-semibold">Start a workspace</h1>
      <p className="text-sm text-muted-foreground">
        Bring your team into Pendro. A workspace gives everyone a shared view of meetings, accounts, and commitments — the whole business in one place.
      </p>
      <Button onClick={onCreate} disabled={creating}>
        {creating && <Loader2 className="size-4 animate-spin" aria-hidden />}
        Create a workspace
      </Button>
    </div>
  );
}

function TeamDashboardHeader({ name, busy, refreshing, onRefresh }: { name: string; busy: boolean; refreshing: boolean; onRefresh: () => void }) {
  return (
    <header className="flex flex-wrap items-end justify-between gap-3">
      <div>
        <div className="text-[11px] uppercase tracking-widest text-muted-foreground">Team dashboard</div>
        <h1 className="text-2xl font-semibold">{name}</h1>
      </div>
      <div className="flex gap-2">
        <Button variant="secondary" title="Refresh" onClick={onRefresh} disabled={busy}>
          <RefreshCw className={cn("size-4", refreshing && "animate-spin")} aria-hidden />
          Refresh
        </Button>
        <Button asChild>
          <Link to="/workspace/people">Invite people</Link>
        </Button>
      </div>
    </header>
  );
}

function WorkspaceAskPlaceholder() {
  return (
    <div className="flex items-center gap-2 rounded-xl border border-border px-4 py-3" title="Coming soon — ask questions across your whole workspace.">
      <Sparkles className="size-4 text-muted-foreground" aria-hidden />
      <input
        disabled
        readOnly
        aria-label="Ask about the business"
        placeholder="Ask anything about the business…"
        className="min-w-0 flex-1 bg-transparent text-sm outline-none"
      />
      <Badge variant="secondary">Coming soon</Badge>
    </div>
  );
}

function OverviewStatTile({
  icon: Icon,
  label,
  value,
  hint,
  warning = false,
}: {
  icon: typeof Users;
  label: string;
  value: number;
  hint: string;
  warning?: boolean;
}) {
  return (
    <Card className={cn("min-w-[180px] flex-1", warning && "border-amber-500/40")} data-warning={warning || undefined}>
      <CardContent className="flex flex-col gap-1 p-4">
        <Icon className={cn("size-4", warning ? "text-amber-400" : "text-muted-foreground")} aria-hidden />
        <div className={cn("text-2xl font-semibold", warning && "text-amber-400")}>{value}</div>
        <div className="text-sm">{label}</div>
        <div className={cn("text-xs", warning ? "text-amber-400" : "text-muted-foreground")}>{hint}</div>
      </CardContent>
    </Card>
  );
}

function BiggestUpdatesCard() {
  return (
    <Card className="flex-1">
      <CardHeader>
        <CardTitle>Biggest updates</CardTitle>
        <CardDescription>The most important things happening across the business.</CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-2">
        {["Deals and risks surfaced across your team's meetings", "Shifts in what customers are asking for", "Where commitments are slipping"].map((text) => (
          <div key={text} className="rounded-lg border border-dashed border-border px-3 py-2 text-sm text-muted-foreground">
            {text}
          </div>
        ))}
        <p className="text-xs text-muted-foreground">Coming soon — automatically curated from your team's meetings.</p>
      </CardContent>
    </Card>
  );
}

function TeamMembersCard({ overview }: { overview: WorkspaceOverview }) {
  return (
    <Card className="flex-1">
      <CardHeader>
        <CardTitle>Your team</CardTitle>
        <CardDescription>
          {overview.members} {overview.members === 1 ? "person" : "people"} in this workspace.
        </CardDescription>
      </CardHeader>
      <CardContent>
        {overview.by_member.length === 0 ? (
          <p className="text-sm text-muted-foreground">No members yet.</p>
        ) : (
          <ul className="flex flex-col gap-3" aria-label="Members">
            {overview.by_member.map((member) => (
              <li key={member.user_id} className="flex items-center gap-3">
                <Avatar className="size-8">
                  <AvatarFallback>{nameInitials(member.name)}</AvatarFallback>
                </Avatar>
                <div className="min-w-0 flex-1">
                  <div className="flex items-center gap-2">
                    <span className="truncate text-sm font-medium">{member.name}</span>
                    {member.role !== "member" && <Badge variant="secondary">{capitalised(member.role)}</Badge>}
                  </div>
                  <div className="text-xs text-muted-foreground">{member.last_active ? `Last active ${timeAgo(member.last_active)}` : "No recordings yet"}</div>
                </div>
                <div className="text-right">
                  <div className="text-sm font-semibold">{member.meetings}</div>
                  <div className="text-[11px] text-muted-foreground">{member.meetings === 1 ? "meeting" : "meetings"}</div>
                </div>
              </li>
            ))}
          </ul>
        )}
      </CardContent>
    </Card>
  );
}

function TeamActivityCard({ overview }: { overview: WorkspaceOverview }) {
  return (
    <Card>
      <CardHeader>
        <CardTitle>Team activity</CardTitle>
        <CardDescription>The latest meetings recorded across the workspace.</CardDescription>
      </CardHeader>
      <CardContent>
        {overview.recent.length === 0 ? (
          <p className="text-sm text-muted-foreground">No meetings recorded in this workspace yet.</p>
        ) : (
          <ul className="flex flex-col gap-3" aria-label="Recent meetings">
            {overview.recent.map((meeting) => (
              <li key={meeting.id} className="flex items-center gap-3">
                <div className="min-w-0 flex-1">
                  <div className="truncate text-sm font-medium">{meeting.title?.trim() || "Untitled meeting"}</div>
                  <div className="text-xs text-muted-foreground">Recorded by {meeting.owner_name}</div>
                </div>
                {meeting.visibility === "workspace" ? (
                  <Badge variant="success">
                    <Eye className="size-3" aria-hidden />
                    Shared
                  </Badge>
                ) : (
                  <Badge variant="secondary">
                    <Lock className="size-3" aria-hidden />
                    Private
                  </Badge>
                )}
                <span className="text-xs text-muted-foreground">{timeAgo(meeting.created_at)}</span>
              </li>
            ))}
          </ul>
        )}
      </CardContent>
    </Card>
  );
}

function TeamOverview({ overview }: { overview: WorkspaceOverview }) {
  const overdue = overview.action_items_overdue;
  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap gap-3">
        <OverviewStatTile icon={CalendarDays} label="Meetings this week" value={overview.meetings_this_week} hint={`${overview.meetings_total} all-time`} />
        <OverviewStatTile
          icon={Users}
          label="Active members"
          value={overview.members}
          hint={`${overview.meetings_shared} shared ${overview.meetings_shared === 1 ? "meeting" : "meetings"}`}
        />
        <OverviewStatTile
          icon={overdue > 0 ? AlertTriangle : CheckSquare}
          label="Open commitments"
          value={overview.action_items_open}
          hint={overdue > 0 ? `${overdue} overdue` : "none overdue"}
          warning={overdue > 0}
        />
        <OverviewStatTile icon={Share2} label="Shared / private" value={overview.meetings_shared} hint={`${overview.meetings_private} private`} />
      </div>
      {overview.members <= 1 && (
        <div className="flex flex-wrap items-center justify-between gap-3 rounded-xl border border-pendro-spring/30 px-4 py-3">
          <div>
            <div className="text-sm font-medium">Invite your team to see the whole business here</div>
            <div className="text-xs text-muted-foreground">Once teammates join, their meetings and commitments roll up into this dashboard.</div>
          </div>
          <Button asChild variant="secondary">
            <Link to="/workspace/people">Invite people</Link>
          </Button>
        </div>
      )}
      <div className="flex flex-col gap-4 lg:flex-row">
        <BiggestUpdatesCard />
        <TeamMembersCard overview={overview} />
      </div>
      <TeamActivityCard overview={overview} />
    </div>
  );
}

function ErrorCard({ message, onRetry }: { message: string; onRetry: () => void }) {
  return (
    <Card role="alert">
      <CardContent className="flex items-center gap-3 p-4">
        <AlertTriangle className="size-5 text-amber-400" aria-hidden />
        <span className="flex-1 text-sm">{message}</span>
        <Button variant="secondary" onClick={onRetry}>
          Retry
        </Button>
      </CardContent>
    </Card>
  );
}

export function TeamDashboardPage() {
  const activeWorkspaceId = useWorkspaceStore((s) => s.activeWorkspaceId);
  const active = useWorkspaceStore((s) => s.active());
  const loaded = useWorkspaceStore((s) => s.loaded);
  const storeError = useWorkspaceStore((s) => s.loadError);
  const [overview, setOverview] = useState<WorkspaceOverview | null>(null);
  const [loading, setLoading] = useState(true);
  const [refreshing, setRefreshing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const loads = useLatestLoad();

  const loadOverview = useCallback(
    async (refresh: boolean) => {
      // Only the answer for the workspace active now may land.
      const current = loads.start();
      if (!activeWorkspaceId) {
        setOverview(null);
        setLoading(false);
        return;
      }
      if (refresh) setRefreshing(true);
      else setLoading(true);
      setError(null);
      try {
        const answer = await loadWorkspaceOverview(activeWorkspaceId);
        if (current()) setOverview(answer);
      } catch (failure) {
        if (current()) setError(failure instanceof Error ? failure.message : "Couldn't load your team dashboard.");
      }
      if (current()) {
        setLoading(false);
        setRefreshing(false);
      }
    },
    [activeWorkspaceId, loads],
  );

  useEffect(() => {
    void loadOverview(false);
  }, [loadOverview]);

  const startWorkspace = async () => {
    const answer = window.prompt("Name your workspace (your company or team name):");
    const name = answer?.trim();
    if (!name) return;
    setCreating(true);
    try {
      await useWorkspaceStore.getState().createTeam(name);
      toast.success("Workspace created", `"${name}" is ready.`);
    } catch (failure) {
      toast.error("Couldn't create workspace", failure instanceof Error ? failure.message : String(failure));
    } finally {
      setCreating(false);
    }
  };

  if (loaded && !activeWorkspaceId && storeError) {
    return (
      <div className="mx-auto flex max-w-5xl flex-col gap-4 p-6">
        <ErrorCard message="Couldn't load your workspaces" onRetry={() => void useWorkspaceStore.getState().load()} />
      </div>
    );
  }
  if (loaded && !activeWorkspaceId) return <StartWorkspaceScreen creating={creating} onCreate={() => void startWorkspace()} />;

  return (
    <div className="mx-auto flex max-w-5xl flex-col gap-4 p-6">
      <TeamDashboardHeader name={active?.name ?? "Your team"} busy={loading || refreshing} refreshing={refreshing} onRefresh={() => void loadOverview(true)} />
      <WorkspaceAskPlaceholder />
      {activeWorkspaceId &&
        (loading ? (
          <div className="flex justify-center py-10" role="status" aria-label="Loading">
            <Loader2 className="size-6 animate-spin text-muted-foreground" aria-hidden />
          </div>
        ) : error ? (
          <ErrorCard message={error} onRetry={() => void loadOverview(true)} />
        ) : overview ? (
          <TeamOverview overview={overview} />
        ) : null)}
    </div>
  );
}
