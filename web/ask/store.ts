import { create } from "zustand";

interface AskState {
  isOpen: boolean;
  openDrawer(): void;
  closeDrawer(): void;
  /** Asking is not built yet: this only opens the drawer, which says so. */
  sendAndOpen(text: string): void;
}

export const useAskStore = create<AskState>()((set) => ({
  isOpen: false,
  openDrawer: () => set({ isOpen: true }),
  closeDrawer: () => set({ isOpen: false }),
  sendAndOpen: () => set({ isOpen: true }),
}));
