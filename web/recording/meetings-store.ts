import { create } from "zustand";
import { supabase } from "../core/backend/client";
import { useAuthStore } from "../core/auth/store";
import { joinUserStores } from "../core/auth/user-stores";
import { currentSessionMeetingId } from "../core/native/desktop";
import { useWorkspaceStore } from "../workspaces/store";
import { errorMessage } from "../core/lib/errors";

export interface Meeting {
  id: string;
  title: string;
  status: string;
  created_at: string;
  workspace_id: string | null;
  [column: string]: unknown;
}

export const MEETINGS_LIMIT = 200;

interface MeetingsState {
  meetings: Meeting[];
  isLoading: boolean;
  lastError: string | null;
  loadMeetings(): Promise<void>;
  clear(): void;
}

/** The running session's meeting; none outside the shell or when the shell can't say. */
export async function getCurrentSessionMeetingId(): Promise<string | null> {
  return currentSessionMeetingId();
}

export const useMeetingsStore = create<MeetingsState>()((set) => ({
  meetings: [],
  isLoading: false,
  lastError: null,
  async loadMeetings() {
    const userId = useAuthStore.getState().user?.id ?? null;
    const workspace = useWorkspaceStore.getState().activeWorkspaceId;
    // An answer for a user who has left, or for a workspace no longer active, is dropped.
    const current = () => useAuthStore.getState().user?.id === userId && useWorkspaceStore.getState().activeWorkspaceId === workspace;
    set({ isLoading: true });
    try {
      const running = await getCurrentSessionMeetingId().catch(() => null);
      const reap = await supabase.rpc("reap_stale_recordings", running ? { p_exclude_meeting_id: running } : {});
      if (reap.error) console.warn("reap_stale_recordings failed", reap.error);
      let query = supabase.from("meetings").select("*");
      if (workspace) query = query.eq("workspace_id", workspace);
      const { data, error } = await query.order("created_at", { ascending: false }).limit(MEETINGS_LIMIT);
      if (!current()) return;
      if (error) set({ isLoading: false, lastError: error.message });
      else set({ isLoading: false, lastError: null, meetings: (data ?? []) as Meeting[] });
    } catch (error) {
      if (current()) set({ isLoading: false, lastError: errorMessage(error) });
    }
  },
  clear: () => set({ meetings: [], isLoading: false, lastError: null }),
}));

joinUserStores("meetings", () => useMeetingsStore.getState().clear());
