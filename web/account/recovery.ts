// Which sign-in sessions came from a password-reset link. The client says so
// once, with its recovery event, when it turns the link's code into a
// session; the token's `amr` says so for as long as the session lasts.
import type { Session } from "@supabase/supabase-js";
import { create } from "zustand";
import { supabase } from "../core/backend/client";
import { accessTokenClaims } from "./mfa";

const useRecoveryStore = create<{ sessionIds: string[] }>()(() => ({ sessionIds: [] }));

function sessionIdOf(session: Session): string | null {
  const id = accessTokenClaims(session.access_token)?.session_id;
  return typeof id === "string" && id !== "" ? id : null;
}

// Subscribed when the module loads, before the client's start-up can announce a link's session.
supabase.auth.onAuthStateChange((event, session) => {
  const id = event === "PASSWORD_RECOVERY" && session ? sessionIdOf(session) : null;
  if (id) useRecoveryStore.setState((s) => ({ sessionIds: [...s.sessionIds, id] }));
});

function hasRecoveryMethod(session: Session): boolean {
  const amr = accessTokenClaims(session.access_token)?.amr;
  return Array.isArray(amr) && amr.some((entry) => typeof entry === "object" && entry !== null && (entry as { method?: unknown }).method === "recovery");
}

/** Whether the session came from a password-reset link; follows the client's recovery event. */
export function useCameFromResetLink(session: Session | null): boolean {
  const announced = useRecoveryStore((s) => s.sessionIds);
  if (!session) return false;
  const id = sessionIdOf(session);
  return hasRecoveryMethod(session) || (id !== null && announced.includes(id));
}
