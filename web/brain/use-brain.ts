import { useEffect, useState } from "react";
import { useLatestLoad } from "../core/lib/latest-load";
import { toast } from "../core/toast/store";
import { loadBrain, loadSuppressions } from "./data";
import type { BrainSnapshot } from "./records";
import { useBrainVersionStore } from "./version-store";

interface BrainView {
  snapshot: BrainSnapshot | null;
  /** Pair keys the user declared not duplicates; empty unless asked for. */
  suppressed: ReadonlySet<string>;
  loading: boolean;
}

const NONE: ReadonlySet<string> = new Set();

/**
 * The whole brain, loaded when the screen opens and again on every version
 * change; a superseded load, or one ending after the screen closed, is dropped.
 * A failed load keeps what was shown.
 */
export function useBrainSnapshot({ withSuppressions }: { withSuppressions: boolean }): BrainView {
  const version = useBrainVersionStore((s) => s.version);
  const loads = useLatestLoad();
  const [loaded, setLoaded] = useState<{ snapshot: BrainSnapshot | null; suppressed: ReadonlySet<string> }>({ snapshot: null, suppressed: NONE });
  const [loading, setLoading] = useState(true);

  useEffect(() => {
    const current = loads.start();
    setLoading(true);
    Promise.all([loadBrain(), withSuppressions ? loadSuppressions() : NONE]).then(
      ([snapshot, suppressed]) => {
        if (!current()) return;
        setLoaded({ snapshot, suppressed });
        setLoading(false);
      },
      (error: unknown) => {
        if (!current()) return;
        // A program fault says what it is; a refusal of the backend gets the plain title.
        toast.error(error instanceof Error && error.message ? error.message : "Couldn't load the brain");
        setLoading(false);
      },
    );
  }, [version, withSuppressions, loads]);

  return { ...loaded, loading };
}
