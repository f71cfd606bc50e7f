import { create } from "zustand";

export type TourId = "main" | "meeting";

interface TourState {
  activeTour: TourId | null;
  start(tour: TourId, userId: string | null): void;
}

// Guided tours are not built yet: starting one shows nothing.
export const useTourStore = create<TourState>()(() => ({
  activeTour: null,
  start() {},
}));

/** No tour exists yet, so none has been seen. */
export function isTourSeen(_tour: TourId, _userId: string | null): boolean {
  return false;
}
