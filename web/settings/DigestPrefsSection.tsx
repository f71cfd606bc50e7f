// The user's own digest preferences in one workspace: the switch, and the
// categories and sources they mute within what they may receive.
import { useEffect, useState } from "react";
import { Loader2, ShieldOff, Sparkles } from "lucide-react";
import { Avatar, AvatarFallback, Badge, Card, CardContent, CardDescription, CardHeader, CardTitle, Switch } from "../core/ui";
import { useAuthStore } from "../core/auth/store";
import { cn } from "../core/lib/cn";
import { errorMessage } from "../core/lib/errors";
import { nameInitials } from "../core/lib/format";
import { useLatestLoad } from "../core/lib/latest-load";
import { toast } from "../core/toast/store";
import { listMyWorkspaces, type WorkspaceSummary } from "../shared/workspaces/data";
import {
  DigestPrefsNotDeployedError,
  digestCategoryLabel,
  loadDigestPolicies,
  loadDigestPrefs,
  saveDigestPrefs,
  type DigestPolicy,
} from "../shared/workspaces/digest";
import { loadWorkspaceRoster, type RosterMember } from "../shared/workspaces/roster";
import { useWorkspaceStore } from "../shared/workspaces/store";
import { digestLists } from "./digest-lists";

interface Choices {
  enabled: boolean;
  mutedCategories: ReadonlySet<string>;
  mutedSources: ReadonlySet<string>;
}

const DEFAULT_CHOICES: Choices = { enabled: true, mutedCategories: new Set(), mutedSources: new Set() };

const toggled = (set: ReadonlySet<string>, value: string) => {
  const next = new Set(set);
  if (!next.delete(value)) next.add(value);
  return next;
};

function MuteChip({ muted, disabled, onClick, children }: { muted: boolean; disabled: boolean; onClick: () => void; children: React.ReactNode }) {
  return (
    <button
      type="button"
      aria-pressed={!muted}
      disabled={disabled}
      title={muted ? "Muted — click to unmute" : "Click to mute"}
      onClick={onClick}
      className={cn(
        "inline-flex items-center gap-1.5 rounded-full border px-2.5 py-1 text-xs disabled:opacity-50",
        muted ? "border-border text-muted-foreground line-through" : "border-primary bg-primary/15",
      )}
    >
      {children}
    </button>
  );
}

export function DigestPrefsSection() {
  const userId = useAuthStore((s) => s.user?.id ?? null);
  const [workspace, setWorkspace] = useState<WorkspaceSummary | null>(null);
  const [roster, setRoster] = useState<RosterMember[]>([]);
  const [policy, setPolicy] = useState<DigestPolicy | null>(null);
  const [choices, setChoices] = useState<Choices>(DEFAULT_CHOICES);
  // What the backend holds: a failed save goes back to it.
  const [saved, setSaved] = useState<Choices>(DEFAULT_CHOICES);
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [missingTables, setMissingTables] = useState(false);
  const loads = useLatestLoad();

  useEffect(() => {
    const current = loads.start();
    void (async () => {
      try {
        const list = await listMyWorkspaces();
        const activeId = useWorkspaceStore.getState().activeWorkspaceId;
        const chosen = list.find((w) => w.id === activeId) ?? list[0] ?? null;
        if (!current() || !chosen) return;
        setWorkspace(chosen);
        const members = await loadWorkspaceRoster(chosen.id);
        if (!current()) return;
        setRoster(members);
        const policies = await loadDigestPolicies(chosen.id);
        if (!current()) return;
        setPolicy(policies.find((p) => p.member_user_id === userId) ?? null);
        const row = await loadDigestPrefs(chosen.id);
        if (!current()) return;
        const stored: Choices = {
          enabled: row?.digest_enabled !== false,
          mutedCategories: new Set(row?.muted_categories ?? []),
          mutedSources: new Set(row?.muted_source_user_ids ?? []),
        };
        setChoices(stored);
        setSaved(stored);
      } catch (error) {
        if (current()) toast.error("Couldn't load digest prefs", errorMessage(error));
      } finally {
        if (current()) setLoading(false);
      }
    })();
  }, [loads, userId]);

  if (loading)
    return (
      <Card>
        <CardContent className="flex justify-center p-6" role="status" aria-label="Loading digest preferences">
          <Loader2 className="size-5 animate-spin text-muted-foreground" aria-hidden />
        </CardContent>
      </Card>
    );
  if (!workspace) return null;

  const lists = digestLists({ role: workspace.my_role, policy, roster, userId, mutedCategories: choices.mutedCategories, mutedSources: choices.mutedSources });
  const locked = !lists.privileged && !policy;
  const showBlocks = choices.enabled && !missingTables;

  const change = async (next: Choices) => {
    if (saving) return;
    setChoices(next);
    setSaving(true);
    try {
      // The whole row every time, mutes of entries not listed now included.
      await saveDigestPrefs({
        workspaceId: workspace.id,
        digestEnabled: next.enabled,
        mutedCategories: [...next.mutedCategories],
        mutedSourceUserIds: [...next.mutedSources],
      });
      setSaved(next);
    } catch (error) {
      setChoices(saved);
      if (error instanceof DigestPrefsNotDeployedError) setMissingTables(true);
      else toast.error("Couldn't save", errorMessage(error));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Card>
      <CardHeader>
        <CardTitle className="flex items-center gap-2">
          Workspace digest
          {lists.privileged && (
            <Badge variant="accent">
              <Sparkles className="size-3" aria-hidden />
              You see everything
            </Badge>
          )}
        </CardTitle>
        <CardDescription>
          {lists.privileged
            ? "As an owner/admin you receive every category from every member by default. Mute anything you don't want."
            : policy
              ? "What your workspace owner has allowed you to receive. Mute anything you'd rather not see."
              : "You're private by default — your workspace owner hasn't enabled digest updates for you yet."}
        </CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-4">
        {missingTables && (
          <p className="rounded-lg border border-amber-500/30 bg-amber-500/5 p-3 text-xs text-amber-200" role="note">
            The digest preference tables aren't deployed yet (ADR 0005 D-P1 migration pending). Your selections will save once the migration is applied.
          </p>
        )}
        <div className="flex items-center justify-between gap-4">
          <div>
            <div className="text-sm font-medium">In-app digest</div>
            <div className="text-xs text-muted-foreground">Daily summary delivered to your Notifications feed.</div>
          </div>
          <Switch
            aria-label="In-app digest"
            checked={choices.enabled}
            disabled={saving || missingTables || locked}
            onCheckedChange={(enabled) => void change({ ...choices, enabled })}
          />
        </div>
        {locked && !missingTables && (
          <p className="flex items-center gap-2 text-xs text-muted-foreground">
            <ShieldOff className="size-4" aria-hidden />
            Ask your workspace owner to give you access to digest categories.
          </p>
        )}
        {showBlocks && lists.categories.length > 0 && (
          <div className="flex flex-col gap-2" aria-label="Categories">
            <div className="text-xs font-medium">Categories you receive ({lists.categoriesOn} on)</div>
            <div className="flex flex-wrap gap-1.5">
              {lists.categories.map((category) => (
                <MuteChip
                  key={category}
                  muted={choices.mutedCategories.has(category)}
                  disabled={saving}
                  onClick={() => void change({ ...choices, mutedCategories: toggled(choices.mutedCategories, category) })}
                >
                  {digestCategoryLabel(category) ?? category}
                </MuteChip>
              ))}
            </div>
          </div>
        )}
        {showBlocks && lists.sources.length > 0 && (
          <div className="flex flex-col gap-2" aria-label="Sources">
            <div className="text-xs font-medium">Sources you hear about ({lists.sourcesOn} on)</div>
            <div className="flex flex-wrap gap-1.5">
              {lists.sources.map((source) => (
                <MuteChip
                  key={source.user_id}
                  muted={choices.mutedSources.has(source.user_id)}
                  disabled={saving}
                  onClick={() => void change({ ...choices, mutedSources: toggled(choices.mutedSources, source.user_id) })}
                >
                  <Avatar className="size-4">
                    <AvatarFallback className="text-[8px]">{nameInitials(source.name)}</AvatarFallback>
                  </Avatar>
                  {source.name}
                </MuteChip>
              ))}
            </div>
          </div>
        )}
      </CardContent>
    </Card>
  );
}
