import { create } from "zustand";

interface RecordLauncherState {
  isOpen: boolean;
  defaultTitle: string | null;
  quickStartNonce: number;
  open(title?: string | null): void;
  close(): void;
  quickStart(title: string | null): void;
}

export const useRecordLauncherStore = create<RecordLauncherState>()((set) => ({
  isOpen: false,
  defaultTitle: null,
  quickStartNonce: 0,
  open: (title) => set({ isOpen: true, defaultTitle: title ?? null }),
  close: () => set({ isOpen: false }),
  quickStart: (title) => set((s) => ({ defaultTitle: title, quickStartNonce: s.quickStartNonce + 1 })),
}));
