import { create } from "zustand";

interface GateState {
  /** Bumped after the gate's requirement was met; the guard decides again on each change. */
  trigger: number;
  bump(): void;
}

const gate = () => create<GateState>()((set) => ({ trigger: 0, bump: () => set((s) => ({ trigger: s.trigger + 1 })) }));

export const useMfaGateStore = gate();
export const useLegalGateStore = gate();
