import { create } from "zustand";
import { joinUserStores } from "../core/auth/user-stores";

/** A row of `accounts`; the fields other screens read. */
export interface Account {
  id: string;
  name: string;
}

interface AccountsState {
  /** Most recently updated first. */
  accounts: Account[];
  lastError: string | null;
  load(): Promise<void>;
  clear(): void;
}

// Accounts are not built yet: the list stays empty.
export const useAccountsStore = create<AccountsState>()((set) => ({
  accounts: [],
  lastError: null,
  async load() {
    set({ accounts: [], lastError: null });
  },
  clear: () => set({ accounts: [], lastError: null }),
}));

joinUserStores("accounts", () => useAccountsStore.getState().clear());
