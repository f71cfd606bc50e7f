import { create } from "zustand";

interface BrainVersionState {
  /** Raised after every change to brain entities; the entity lists, the entity page and the review's people panel reload on it. */
  version: number;
  bump(): void;
}

export const useBrainVersionStore = create<BrainVersionState>()((set) => ({
  version: 0,
  bump: () => set((s) => ({ version: s.version + 1 })),
}));
