import { create } from "zustand";

interface GateState {
  /** Bumped after the gate's requirement was met; the guard decides again on each change. */
  trigger: number;
  bump(): void;
}

const gate = () => create<GateState>()((set) => ({ trigger: 0, bump: () => set((s) => ({ trigger: s.trigger + 1 })) }));

export const useMfaGateStore = gate();
export const useLegalGateStore = gate();

// The sign-in's "Welcome back", held while a second factor is still to pass:
// the challenge page shows it once the code is verified.
let welcomeHeld = false;

export function holdWelcome(held: boolean): void {
  welcomeHeld = held;
}

/** Whether a welcome was held for this challenge; taking it lets it go. */
export function takeHeldWelcome(): boolean {
  const held = welcomeHeld;
  welcomeHeld = false;
  return held;
}
