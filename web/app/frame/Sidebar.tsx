import { useEffect, useState } from "react";
import { NavLink, useNavigate } from "react-router";
import { Building2, CircleHelp, LogOut, ShieldCheck, User, type LucideIcon } from "lucide-react";
import { Avatar, AvatarFallback, LogoWordmark } from "../../core/ui";
import { cn } from "../../core/lib/cn";
import { useAuthStore } from "../../core/auth/store";
import { toast } from "../../core/toast/store";
import { useTourStore } from "../../core/tour/store";
import { useSharesStore } from "../../meetings";
import { useCapabilitiesStore } from "../../shared/integrations/capabilities";
import { pickPersonalWorkspace, useWorkspaceStore, type WorkspaceSummary } from "../../shared/workspaces/store";
import { TeamSwitcher } from "../../workspaces";
import { ADMIN_NAV_ITEMS, NAV_ITEMS, TEAM_NAV_ITEMS, type NavItem } from "./titles";
import { avatarInitials } from "../../core/lib/format";

function NavRow({ item, badge }: { item: NavItem; badge?: number }) {
  const Icon = item.icon;
  return (
    <NavLink
      to={item.to}
      end={item.end ?? false}
      data-tour={item.tour}
      className={({ isActive }) =>
        cn(
          "relative flex items-center gap-3 rounded-lg px-3 py-2 text-sm text-muted-foreground transition-colors hover:bg-secondary hover:text-foreground",
          isActive && "bg-pendro-surface-3 text-foreground before:absolute before:inset-y-2 before:left-0 before:w-0.5 before:rounded-full before:bg-primary",
        )
      }
    >
      <Icon className="size-4 shrink-0" aria-hidden />
      <span className="truncate">{item.label}</span>
      {badge !== undefined && badge > 0 && (
        <span className="ml-auto rounded-full bg-primary px-1.5 text-[11px] font-semibold leading-5 text-primary-foreground" data-testid="shared-badge">
          {badge}
        </span>
      )}
    </NavLink>
  );
}

export function PersonalNav({ items, unread }: { items: NavItem[]; unread: number }) {
  return (
    <nav className="flex flex-col gap-0.5" aria-label="Main">
      {items.map((item) => (
        <NavRow key={item.to} item={item} {...(item.to === "/shared" ? { badge: unread } : {})} />
      ))}
      <p className="mt-4 px-3 pb-1 text-[11px] font-semibold uppercase tracking-wider text-muted-foreground">Admin</p>
      {ADMIN_NAV_ITEMS.map((item) => (
        <NavRow key={item.to} item={item} />
      ))}
    </nav>
  );
}

export function TeamNav({ activeTeam, teams }: { activeTeam: WorkspaceSummary | null; teams: WorkspaceSummary[]; unread: number }) {
  return (
    <nav className="flex flex-col gap-0.5" aria-label="Team">
      <div className="mb-2">
        <TeamSwitcher activeTeam={activeTeam} teams={teams} />
      </div>
      {TEAM_NAV_ITEMS.map((item) => (
        <NavRow key={item.to} item={item} />
      ))}
    </nav>
  );
}

export function LensButton({ label, icon: Icon, active, onClick }: { label: string; icon: LucideIcon; active: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      aria-pressed={active}
      onClick={onClick}
      className={cn(
        "flex flex-1 items-center justify-center gap-1.5 rounded-md px-2 py-1.5 text-xs font-medium text-muted-foreground transition-colors",
        active && "bg-pendro-surface-3 text-foreground shadow-sm",
      )}
    >
      <Icon className="size-3.5" aria-hidden />
      {label}
    </button>
  );
}

export function Sidebar() {
  const navigate = useNavigate();
  const user = useAuthStore((s) => s.user);
  const profile = useAuthStore((s) => s.profile);
  const workspaces = useWorkspaceStore((s) => s.workspaces);
  const activeWorkspaceId = useWorkspaceStore((s) => s.activeWorkspaceId);
  const storeLens = useWorkspaceStore((s) => s.lens());
  const incoming = useSharesStore((s) => s.incoming);
  const [pickedTeam, setPickedTeam] = useState(false);

  useEffect(() => {
    void useCapabilitiesStore.getState().load();
    void useWorkspaceStore.getState().load();
  }, []);

  const mode = storeLens === "team" || pickedTeam ? "team" : "me";
  const personal = pickPersonalWorkspace(workspaces);
  const teams = workspaces.filter((w) => w.id !== personal);
  const activeTeam = teams.find((w) => w.id === activeWorkspaceId) ?? null;
  const unread = incoming.filter((s) => !s.first_viewed_at).length;

  const signOut = async () => {
    await useAuthStore.getState().signOut();
    toast.info("Signed out");
    navigate("/sign-in", { replace: true });
  };

  return (
    <aside className="flex h-full w-[248px] shrink-0 flex-col gap-4 border-r border-border bg-pendro-surface px-3 py-4">
      <div className="px-2">
        <LogoWordmark />
      </div>
      <div data-tour="lens-toggle" className="flex gap-1 rounded-lg bg-secondary p-1">
        <LensButton
          label="Me"
          icon={User}
          active={mode === "me"}
          onClick={() => {
            setPickedTeam(false);
            useWorkspaceStore.getState().setLens("me");
            navigate("/");
          }}
        />
        <LensButton
          label="Team"
          icon={Building2}
          active={mode === "team"}
          onClick={() => {
            setPickedTeam(true);
            useWorkspaceStore.getState().setLens("team");
            navigate("/workspace");
          }}
        />
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto">
        {mode === "me" ? <PersonalNav items={NAV_ITEMS} unread={unread} /> : <TeamNav activeTeam={activeTeam} teams={teams} unread={unread} />}
      </div>
      <div className="flex flex-col gap-3 border-t border-border pt-3">
        <div className="flex items-center gap-2 px-2 text-xs text-muted-foreground">
          <ShieldCheck className="size-4 text-primary" aria-hidden />
          <div className="leading-tight">
            <p>Encrypted at rest</p>
            <p>Encrypted in transit</p>
          </div>
        </div>
        <div className="flex items-center gap-2 px-1">
          <Avatar className="size-8">
            <AvatarFallback>{avatarInitials(profile?.fullName, profile?.email ?? user?.email)}</AvatarFallback>
          </Avatar>
          <div className="min-w-0 flex-1 leading-tight">
            <p className="truncate text-sm font-medium" data-testid="sidebar-name">
              {profile?.fullName || user?.email || "Signed in"}
            </p>
            <p className="truncate text-xs text-muted-foreground">{profile?.email || user?.email || ""}</p>
          </div>
          <button
            type="button"
            title="Take the tour"
            aria-label="Take the tour"
            onClick={() => useTourStore.getState().start("main", user?.id ?? null)}
            className="inline-flex size-8 items-center justify-center rounded-lg text-muted-foreground hover:bg-secondary hover:text-foreground"
          >
            <CircleHelp className="size-4" aria-hidden />
          </button>
          <button
            type="button"
            title="Sign out"
            aria-label="Sign out"
            onClick={() => void signOut()}
            className="inline-flex size-8 items-center justify-center rounded-lg text-muted-foreground hover:bg-secondary hover:text-foreground"
          >
            <LogOut className="size-4" aria-hidden />
          </button>
        </div>
      </div>
    </aside>
  );
}
