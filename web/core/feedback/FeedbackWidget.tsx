import { create } from "zustand";

interface FeedbackPanelState {
  open: boolean;
  setOpen(open: boolean): void;
}

export const useFeedbackPanelStore = create<FeedbackPanelState>()((set) => ({ open: false, setOpen: (open) => set({ open }) }));

// The feedback widget is not built yet.
export function FeedbackWidget(_props: { pagePath: string; pageLabel: string }) {
  return null;
}
