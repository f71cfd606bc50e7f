import { create } from "zustand";
import { supabase } from "../core/backend/client";
import { joinUserStores } from "../core/auth/user-stores";
import { errorMessage } from "../core/lib/errors";

export interface AccountBalance {
  user_id: string;
  balance_cents: number;
  lifetime_charges_cents: number;
  lifetime_topups_cents: number;
}

export interface LedgerEntry {
  id: string;
  user_id: string;
  created_at: string;
  amount_cents: number;
  kind: "charge" | "topup" | "grant" | "refund" | "adjust";
  feature: string | null;
}

export const LEDGER_PAGE_SIZE = 50;

interface CreditsState {
  balance: AccountBalance | null;
  recent: LedgerEntry[];
  isLoading: boolean;
  lastError: string | null;
  /** Re-reads the balance and the newest ledger entries; never rejects. */
  load(): Promise<void>;
  clear(): void;
}

export const useCreditsStore = create<CreditsState>()((set) => ({
  balance: null,
  recent: [],
  isLoading: false,
  lastError: null,
  async load() {
    try {
      // Asks the auth server, not the locally kept session.
      const { data } = await supabase.auth.getUser();
      const user = data.user;
      if (!user) {
        set({ balance: null, recent: [], isLoading: false });
        return;
      }
      set({ isLoading: true, lastError: null });
      const [balance, ledger] = await Promise.all([
        supabase.from("account_balances").select("*").eq("user_id", user.id).maybeSingle<AccountBalance>(),
        supabase
          .from("ledger_entries")
          .select("*")
          .eq("user_id", user.id)
          .order("created_at", { ascending: false })
          .limit(LEDGER_PAGE_SIZE)
          .returns<LedgerEntry[]>(),
      ]);
      if (balance.error) {
        set({ isLoading: false, lastError: balance.error.message });
        return;
      }
      set({ balance: balance.data, recent: ledger.error ? [] : (ledger.data ?? []), isLoading: false });
    } catch (error) {
      set({ isLoading: false, lastError: errorMessage(error) });
    }
  },
  clear() {
    set({ balance: null, recent: [], isLoading: false, lastError: null });
  },
}));

joinUserStores("credits", () => useCreditsStore.getState().clear());
