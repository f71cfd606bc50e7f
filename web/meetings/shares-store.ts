import { create } from "zustand";
import { supabase } from "../core/backend/client";
import { useAuthStore } from "../core/auth/store";
import { joinUserStores } from "../core/auth/user-stores";

export interface MeetingShare {
  id: string;
  meeting_id: string;
  owner_id: string;
  recipient_user_id: string | null;
  recipient_email: string | null;
  first_viewed_at: string | null;
  created_at: string;
}

interface SharesState {
  outgoing: MeetingShare[];
  incoming: MeetingShare[];
  isLoading: boolean;
  lastError: string | null;
  loadShares(): Promise<void>;
  clear(): void;
}

export const useSharesStore = create<SharesState>()((set) => ({
  outgoing: [],
  incoming: [],
  isLoading: false,
  lastError: null,
  async loadShares() {
    const user = useAuthStore.getState().user;
    if (!user) return;
    set({ isLoading: true });
    const { data, error } = await supabase.from("meeting_shares").select("*").order("created_at", { ascending: false });
    // A late answer for a user who has since left is dropped.
    if (useAuthStore.getState().user?.id !== user.id) return;
    if (error) {
      set({ isLoading: false, lastError: `Couldn't load shares: ${error.message}` });
      return;
    }
    const email = (user.email ?? "").trim().toLowerCase();
    const rows = (data ?? []) as MeetingShare[];
    set({
      isLoading: false,
      lastError: null,
      outgoing: rows.filter((r) => r.owner_id === user.id),
      incoming: rows.filter(
        (r) => r.owner_id !== user.id && (r.recipient_user_id === user.id || (email !== "" && (r.recipient_email ?? "").trim().toLowerCase() === email)),
      ),
    });
  },
  clear: () => set({ outgoing: [], incoming: [], lastError: null }),
}));

joinUserStores("shares", () => useSharesStore.getState().clear());
