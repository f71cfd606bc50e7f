import { create } from "zustand";
import { supabase } from "../../core/backend/client";
import { followUserChange, joinUserStores } from "../../core/auth/user-stores";
import { errorMessage } from "../../core/lib/errors";
import { createLatestLoad } from "../../core/lib/latest-load";
import { createWorkspace, listMyWorkspaces, mergeBrainIntoWorkspace, type WorkspaceSummary } from "./data";

export type { WorkspaceSummary } from "./data";
export type Lens = "me" | "team";

/** The bare key of older builds; only removed now. Each user's choice sits under this plus "." and the user id. */
export const ACTIVE_WORKSPACE_KEY = "pendro.activeWorkspaceId";
export const activeWorkspaceKey = (userId: string) => `${ACTIVE_WORKSPACE_KEY}.${userId}`;

export function readStoredWorkspaceId(userId: string): string | null {
  try {
    return localStorage.getItem(activeWorkspaceKey(userId));
  } catch {
    return null;
  }
}

export function storeActiveWorkspaceId(userId: string, workspaceId: string): void {
  try {
    localStorage.setItem(activeWorkspaceKey(userId), workspaceId);
  } catch {
    // A choice that can't be kept only costs the next start its memory.
  }
}

interface WorkspaceState {
  workspaces: WorkspaceSummary[];
  activeWorkspaceId: string | null;
  loaded: boolean;
  currentUserId: string | null;
  /** Why the last load of the workspaces failed; cleared by a load that succeeds. */
  loadError: string | null;
  reset(): void;
  load(force?: boolean): Promise<void>;
  setActive(workspaceId: string): void;
  setLens(lens: Lens): void;
  createTeam(name: string): Promise<WorkspaceSummary>;
  /** The active workspace, or null when its id is not among the loaded ones. */
  active(): WorkspaceSummary | null;
  personalWorkspaceId(): string | null;
  teams(): WorkspaceSummary[];
  lens(): Lens;
}

/**
 * The user's personal workspace: the earliest-created one they own (ISO
 * timestamps compared as text; one without a time loses; ties keep list
 * order), else the first one.
 */
export function pickPersonalWorkspace(workspaces: WorkspaceSummary[]): string | null {
  let candidate: WorkspaceSummary | null = null;
  for (const w of workspaces) {
    if (w.my_role !== "owner") continue;
    if (!candidate) candidate = w;
    else if (w.created_at !== undefined && (candidate.created_at === undefined || w.created_at < candidate.created_at)) candidate = w;
  }
  return candidate?.id ?? workspaces[0]?.id ?? null;
}

async function sessionUserId(): Promise<string | null> {
  try {
    const { data, error } = await supabase.auth.getSession();
    return error ? null : (data.session?.user.id ?? null);
  } catch {
    return null;
  }
}

const EMPTY = { workspaces: [], activeWorkspaceId: null, loaded: false, currentUserId: null, loadError: null };

// Loads overlap (the sidebar's and a change of user's); only the newest
// applies, and a reset drops what is in flight, so one user's workspaces
// never land in another's window.
const loads = createLatestLoad();

export const useWorkspaceStore = create<WorkspaceState>()((set, get) => ({
  ...EMPTY,
  reset() {
    loads.reset();
    set(EMPTY);
  },
  async load(force = false) {
    const userId = await sessionUserId();
    const { loaded, currentUserId, loadError } = get();
    if (loaded && !force && userId === currentUserId && !loadError) return;
    // Started only now, so a load that asks nothing can't drop one that does.
    const current = loads.start();
    if (userId === null) {
      set({ workspaces: [], activeWorkspaceId: null, loaded: true, currentUserId: null, loadError: null });
      return;
    }
    let list: WorkspaceSummary[];
    try {
      list = await listMyWorkspaces();
    } catch (error) {
      if (current() && (await sessionUserId()) === userId) set({ loaded: true, currentUserId: userId, loadError: errorMessage(error) });
      return;
    }
    if ((await sessionUserId()) !== userId || !current()) return;
    try {
      localStorage.removeItem(ACTIVE_WORKSPACE_KEY);
    } catch {
      // Nothing to tidy then.
    }
    const stored = readStoredWorkspaceId(userId);
    const chosen = stored && list.some((w) => w.id === stored) ? stored : pickPersonalWorkspace(list);
    if (chosen) storeActiveWorkspaceId(userId, chosen);
    set({ workspaces: list, activeWorkspaceId: chosen, loaded: true, currentUserId: userId, loadError: null });
  },
  setActive(workspaceId) {
    const { currentUserId } = get();
    set({ activeWorkspaceId: workspaceId });
    if (currentUserId) storeActiveWorkspaceId(currentUserId, workspaceId);
  },
  setLens(lens) {
    const target = lens === "me" ? get().personalWorkspaceId() : (get().teams()[0]?.id ?? null);
    if (target) get().setActive(target);
  },
  async createTeam(name) {
    const created = await createWorkspace(name);
    await get().load(true);
    get().setActive(created.id);
    void mergeBrainIntoWorkspace(created.id);
    return created;
  },
  active() {
    const { activeWorkspaceId, workspaces } = get();
    return workspaces.find((w) => w.id === activeWorkspaceId) ?? null;
  },
  personalWorkspaceId() {
    return pickPersonalWorkspace(get().workspaces);
  },
  teams() {
    const personal = get().personalWorkspaceId();
    return get().workspaces.filter((w) => w.id !== personal);
  },
  lens() {
    const { activeWorkspaceId } = get();
    return activeWorkspaceId !== null && activeWorkspaceId !== get().personalWorkspaceId() ? "team" : "me";
  },
}));

joinUserStores("workspaces", () => useWorkspaceStore.getState().reset());
followUserChange("workspaces", { reset: () => useWorkspaceStore.getState().reset(), load: () => void useWorkspaceStore.getState().load(true) });
