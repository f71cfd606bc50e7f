import { create } from "zustand";
import { toast } from "../../core/toast/store";

interface RecordLauncherState {
  isOpen: boolean;
  defaultTitle: string | null;
  quickStartNonce: number;
  /** The request number the launcher last acted on. */
  quickStartHandled: number;
  /** How many launchers are mounted to act on a quick start. */
  launchers: number;
  open(title?: string | null): void;
  close(): void;
  /** Opens the launcher's dialog with a title, when a launcher is mounted to show it; else it is dropped with a toast. */
  offer(title: string | null): boolean;
  /** Asks a mounted launcher to start at once; with none there (a page without one) the request is dropped with a toast. */
  quickStart(title?: string | null): boolean;
  /** Takes the newest request when it hasn't been acted on yet, so each starts at most one recording. */
  takeQuickStart(): boolean;
  /** A launcher's mount; the returned function is its unmount. */
  attachLauncher(): () => void;
}

/** A request no launcher is there to act on: said, and forgotten. */
function dropped(): false {
  toast.error("Couldn't start recording", "Finish signing in to Pendro, then start the recording again.");
  return false;
}

export const useRecordLauncherStore = create<RecordLauncherState>()((set, get) => ({
  isOpen: false,
  defaultTitle: null,
  quickStartNonce: 0,
  quickStartHandled: 0,
  launchers: 0,
  open: (title) => set({ isOpen: true, defaultTitle: title ?? null }),
  close: () => set({ isOpen: false, defaultTitle: null }),
  offer(title) {
    if (get().launchers === 0) return dropped();
    get().open(title);
    return true;
  },
  quickStart(title) {
    if (get().launchers === 0) return dropped();
    set((s) => ({ defaultTitle: title ?? null, quickStartNonce: s.quickStartNonce + 1 }));
    return true;
  },
  takeQuickStart() {
    const { quickStartNonce, quickStartHandled } = get();
    if (quickStartNonce === 0 || quickStartNonce === quickStartHandled) return false;
    set({ quickStartHandled: quickStartNonce });
    return true;
  },
  attachLauncher() {
    set((s) => ({ launchers: s.launchers + 1 }));
    return () => {
      set((s) => ({ launchers: s.launchers - 1 }));
      // A launcher swapped for another (a move between the frame and a meeting page) hands its
      // request on; with none left, a request not yet acted on is dropped, never kept for later.
      setTimeout(() => {
        if (get().launchers === 0) set((s) => ({ quickStartHandled: s.quickStartNonce }));
      });
    };
  },
}));
