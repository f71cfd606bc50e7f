import { create } from "zustand";
import { followUserChange, joinUserStores } from "../../core/auth/user-stores";

export interface Workspace {
  id: string;
  name: string;
  my_role: string;
  created_at: string;
  /** What a new meeting in this workspace is visible to; absent when the workspace sets none. */
  default_meeting_visibility?: "private" | "workspace";
}

export type Lens = "me" | "team";

interface WorkspaceState {
  workspaces: Workspace[];
  activeWorkspaceId: string | null;
  loaded: boolean;
  currentUserId: string | null;
  reset(): void;
  load(force?: boolean): Promise<void>;
  /** The active workspace, or null when its id is not among the loaded ones. */
  active(): Workspace | null;
  lens(): Lens;
  setLens(lens: Lens): void;
}

/** The earliest-created workspace the user owns, else the first one. */
export function pickPersonalWorkspace(workspaces: Workspace[]): string | null {
  const owned = workspaces.filter((w) => w.my_role === "owner").sort((a, b) => a.created_at.localeCompare(b.created_at));
  return owned[0]?.id ?? workspaces[0]?.id ?? null;
}

// Team workspaces are not built yet: loading gives no workspaces, so every
// list stays personal and the lens stays "me".
export const useWorkspaceStore = create<WorkspaceState>()((set, get) => ({
  workspaces: [],
  activeWorkspaceId: null,
  loaded: false,
  currentUserId: null,
  reset() {
    set({ workspaces: [], activeWorkspaceId: null, loaded: false, currentUserId: null });
  },
  async load() {
    set({ workspaces: [], activeWorkspaceId: null, loaded: true });
  },
  active() {
    const { activeWorkspaceId, workspaces } = get();
    return workspaces.find((w) => w.id === activeWorkspaceId) ?? null;
  },
  lens() {
    const { activeWorkspaceId, workspaces } = get();
    return activeWorkspaceId !== null && activeWorkspaceId !== pickPersonalWorkspace(workspaces) ? "team" : "me";
  },
  setLens(lens) {
    const { workspaces } = get();
    const personal = pickPersonalWorkspace(workspaces);
    if (lens === "me") set({ activeWorkspaceId: personal });
    else {
      const team = workspaces.find((w) => w.id !== personal);
      if (team) set({ activeWorkspaceId: team.id });
    }
  },
}));

joinUserStores("workspaces", () => useWorkspaceStore.getState().reset());
followUserChange("workspaces", { reset: () => useWorkspaceStore.getState().reset(), load: () => void useWorkspaceStore.getState().load(true) });
