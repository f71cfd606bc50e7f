import { useState, type FormEvent } from "react";
import { Check, ChevronsUpDown, Loader2, Plus, Users } from "lucide-react";
import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogHeader,
  DialogTitle,
  Input,
  Popover,
  PopoverContent,
  PopoverTrigger,
  Separator,
} from "../core/ui";
import { capitalised } from "../core/lib/format";
import { toast } from "../core/toast/store";
import { useWorkspaceStore, type WorkspaceSummary } from "../shared/workspaces/store";

const NAME_LIMIT = 80;

export function TeamSwitcher({ activeTeam, teams }: { activeTeam: WorkspaceSummary | null; teams: WorkspaceSummary[] }) {
  const [dialogOpen, setDialogOpen] = useState(false);
  const [popoverOpen, setPopoverOpen] = useState(false);
  const [name, setName] = useState("");
  const [creating, setCreating] = useState(false);
  const label = (activeTeam ?? teams[0])?.name || "Your team";

  const openDialog = () => {
    setPopoverOpen(false);
    setDialogOpen(true);
  };

  // Escape, a click outside and the close button drop the typed name; nothing closes it while creating.
  const onOpenChange = (open: boolean) => {
    if (creating) return;
    setDialogOpen(open);
    if (!open) setName("");
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const trimmed = name.trim();
    if (!trimmed || creating) return;
    setCreating(true);
    try {
      const created = await useWorkspaceStore.getState().createTeam(trimmed);
      toast.success("Team created", `“${created.name}” is now your active workspace.`);
      setDialogOpen(false);
      setName("");
    } catch (error) {
      toast.error("Couldn't create team", error instanceof Error ? error.message : "Unknown error");
    } finally {
      setCreating(false);
    }
  };

  let box;
  if (teams.length === 0) {
    box = (
      <button
        type="button"
        onClick={openDialog}
        className="flex w-full items-center justify-center gap-1.5 rounded-lg border border-dashed border-border px-3 py-2 text-xs text-muted-foreground hover:text-foreground"
      >
        <Plus className="size-3.5" aria-hidden />
        Create / join team
      </button>
    );
  } else if (teams.length === 1) {
    box = (
      <div className="flex items-center gap-2 rounded-lg border border-border px-3 py-2 text-sm">
        <Users className="size-4 shrink-0 text-muted-foreground" aria-hidden />
        <span className="min-w-0 flex-1 truncate font-medium">{label}</span>
        <button
          type="button"
          title="Create another team"
          aria-label="Create another team"
          onClick={openDialog}
          className="rounded p-0.5 text-muted-foreground hover:text-foreground"
        >
          <Plus className="size-3.5" aria-hidden />
        </button>
      </div>
    );
  } else {
    box = (
      <Popover open={popoverOpen} onOpenChange={setPopoverOpen}>
        <PopoverTrigger asChild>
          <button type="button" title="Switch team" className="flex w-full items-center gap-2 rounded-lg border border-border px-3 py-2 text-left text-sm">
            <Users className="size-4 shrink-0 text-muted-foreground" aria-hidden />
            <span className="min-w-0 flex-1 truncate font-medium">{label}</span>
            <ChevronsUpDown className="size-3.5 text-muted-foreground" aria-hidden />
          </button>
        </PopoverTrigger>
        <PopoverContent align="start" className="w-60 p-1">
          <div className="px-2 py-1.5 text-[11px] uppercase tracking-widest text-muted-foreground">Your teams</div>
          <ul aria-label="Your teams">
            {teams.map((team) => (
              <li key={team.id}>
                <button
                  type="button"
                  aria-current={team.id === activeTeam?.id ? "true" : undefined}
                  onClick={() => {
                    useWorkspaceStore.getState().setActive(team.id);
                    setPopoverOpen(false);
                  }}
                  className="flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm hover:bg-pendro-surface-2"
                >
                  <span className="min-w-0 flex-1">
                    <span className="block truncate">{team.name}</span>
                    <span className="block text-[11px] text-muted-foreground">{capitalised(team.my_role)}</span>
                  </span>
                  {team.id === activeTeam?.id && <Check className="size-4 text-pendro-spring" aria-label="Active" />}
                </button>
              </li>
            ))}
          </ul>
          <Separator className="my-1" />
          <button type="button" onClick={openDialog} className="flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-sm hover:bg-pendro-surface-2">
            <Plus className="size-3.5" aria-hidden />
            Create / join team
          </button>
        </PopoverContent>
      </Popover>
    );
  }

  return (
    <>
      {box}
      <Dialog open={dialogOpen} onOpenChange={onOpenChange}>
        <DialogContent>
          <form onSubmit={submit} className="grid gap-4">
            <DialogHeader>
              <DialogTitle>Create a team workspace</DialogTitle>
              <DialogDescription>Everyone you invite shares its accounts, brain, and documents. Your personal meetings stay private to you.</DialogDescription>
            </DialogHeader>
            <Input
              autoFocus
              aria-label="Team name"
              placeholder="e.g. Acme Sales"
              maxLength={NAME_LIMIT}
              value={name}
              disabled={creating}
              onChange={(e) => setName(e.target.value.slice(0, NAME_LIMIT))}
            />
            <div className="flex justify-end gap-2">
              <Button type="button" variant="ghost" disabled={creating} onClick={() => setDialogOpen(false)}>
                Cancel
              </Button>
              <Button type="submit" disabled={!name.trim() || creating}>
                {creating ? (
                  <>
                    <Loader2 className="size-4 animate-spin" aria-hidden />
                    Creating…
                  </>
                ) : (
                  "Create team"
                )}
              </Button>
            </div>
          </form>
        </DialogContent>
      </Dialog>
    </>
  );
}
