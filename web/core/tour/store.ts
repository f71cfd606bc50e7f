import { create } from "zustand";
import { hasSeenMark, setSeenMark } from "../lib/seen-marks";

export type TourId = "main" | "meeting";
export type TourPlacement = "right" | "left" | "bottom" | "top" | "auto";

export interface TourStep {
  id: string;
  /** The `data-tour` value of the element pointed at; none gives a centred card. */
  target?: string;
  placement?: TourPlacement;
  title: string;
  body: string;
}

export const TOUR_SPOTLIGHT_PADDING = 8;
export const TOUR_CARD_GAP = 14;
export const TOUR_VIEWPORT_MARGIN = 16;
export const TOUR_TARGET_POLL_MS = 50;
export const TOUR_TARGET_LOOKUPS = 32;
export const TOUR_REMEASURE_MS = 250;
export const TOUR_FOCUS_DELAY_MS = 60;
/** How many times the card takes the focus back, TOUR_FOCUS_DELAY_MS apart, before leaving it where it went. */
export const TOUR_FOCUS_TRIES = 16;

export function tourSeenKey(tour: TourId, userId: string | null | undefined): string {
  return `pendro.tour.${tour}.seen.${userId || "anon"}`;
}

/** Unreadable storage counts as unseen: the tour offering itself again is harmless. */
export function isTourSeen(tour: TourId, userId: string | null | undefined): boolean {
  return hasSeenMark(tourSeenKey(tour, userId), false);
}

export function markTourSeen(tour: TourId, userId: string | null | undefined): void {
  setSeenMark(tourSeenKey(tour, userId));
}

interface TourState {
  activeTour: TourId | null;
  stepIndex: number;
  userId: string | null;
  start(tour: TourId, userId: string | null): void;
  next(): void;
  back(): void;
  end(markSeen: boolean): void;
}

export const useTourStore = create<TourState>()((set, get) => ({
  activeTour: null,
  stepIndex: 0,
  userId: null,
  start(tour, userId) {
    set({ activeTour: tour, userId, stepIndex: 0 });
  },
  next() {
    set((s) => ({ stepIndex: s.stepIndex + 1 }));
  },
  back() {
    set((s) => ({ stepIndex: Math.max(0, s.stepIndex - 1) }));
  },
  end(markSeen) {
    const { activeTour, userId } = get();
    if (markSeen && activeTour) markTourSeen(activeTour, userId);
    set({ activeTour: null, stepIndex: 0 });
  },
}));
