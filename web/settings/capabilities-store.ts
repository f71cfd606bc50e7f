import { create } from "zustand";
import { joinUserStores } from "../core/auth/user-stores";

interface CapabilitiesState {
  integrations: string[];
  calendars: string[];
  loaded: boolean;
  load(force?: boolean): Promise<void>;
  clear(): void;
}

// Integrations are not built yet: nothing is connected.
export const useCapabilitiesStore = create<CapabilitiesState>()((set) => ({
  integrations: [],
  calendars: [],
  loaded: false,
  async load() {
    set({ integrations: [], calendars: [], loaded: true });
  },
  clear: () => set({ integrations: [], calendars: [], loaded: false }),
}));

joinUserStores("capabilities", () => useCapabilitiesStore.getState().clear());
