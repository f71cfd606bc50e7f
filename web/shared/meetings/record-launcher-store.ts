import { create } from "zustand";

interface RecordLauncherState {
  isOpen: boolean;
  defaultTitle: string | null;
  quickStartNonce: number;
  /** The request number the launcher last acted on; kept here because the launcher is absent on meeting pages. */
  quickStartHandled: number;
  open(title?: string | null): void;
  close(): void;
  quickStart(title?: string | null): void;
  /** Takes the newest request when it hasn't been acted on yet, so each starts at most one recording. */
  takeQuickStart(): boolean;
}

export const useRecordLauncherStore = create<RecordLauncherState>()((set, get) => ({
  isOpen: false,
  defaultTitle: null,
  quickStartNonce: 0,
  quickStartHandled: 0,
  open: (title) => set({ isOpen: true, defaultTitle: title ?? null }),
  close: () => set({ isOpen: false, defaultTitle: null }),
  quickStart: (title) => set((s) => ({ defaultTitle: title ?? null, quickStartNonce: s.quickStartNonce + 1 })),
  takeQuickStart() {
    const { quickStartNonce, quickStartHandled } = get();
    if (quickStartNonce === 0 || quickStartNonce === quickStartHandled) return false;
    set({ quickStartHandled: quickStartNonce });
    return true;
  },
}));
