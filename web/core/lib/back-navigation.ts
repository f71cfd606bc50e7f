import { useCallback } from "react";
import { useNavigate } from "react-router";

/**
 * A stable "back" action: one history entry back when an earlier entry of this
 * app exists, else the fallback path in place of the current entry (the first
 * page of a window has nothing of ours to go back to).
 */
export function useBackNavigation(fallback: string): () => void {
  const navigate = useNavigate();
  return useCallback(() => {
    const state: unknown = window.history.state;
    const index = state !== null && typeof state === "object" ? (state as { idx?: unknown }).idx : undefined;
    if (typeof index === "number" && index > 0) navigate(-1);
    else navigate(fallback, { replace: true });
  }, [navigate, fallback]);
}
