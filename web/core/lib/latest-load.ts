import { useEffect, useState } from "react";

// Loads whose answers may arrive out of order (a dialog reopened for another
// meeting, a refresh after a connect, a newer query) apply only the newest one.

export interface LatestLoad {
  /** Starts a load; the check answers true while no later load was started and no reset came. */
  start(): () => boolean;
  /** Drops every load in flight. */
  reset(): void;
}

export function createLatestLoad(): LatestLoad {
  let generation = 0;
  return {
    start() {
      const mine = ++generation;
      return () => mine === generation;
    },
    reset() {
      generation++;
    },
  };
}

/** One guard for the component's life; what is still in flight when it unmounts never lands. */
export function useLatestLoad(): LatestLoad {
  const [loads] = useState(createLatestLoad);
  useEffect(() => () => loads.reset(), [loads]);
  return loads;
}
