import { useEffect, useState } from "react";
import { Navigate, Outlet, useLocation } from "react-router";
import { Loader2 } from "lucide-react";
import { LogoMark } from "../../core/ui";
import { supabase } from "../../core/backend/client";
import { useAuthStore } from "../../core/auth/store";
import { getMfaStatus } from "../../account";
import { useLegalGateStore, useMfaGateStore } from "../../account";
import { LEGAL_DOCUMENTS } from "../../account";

export const ONBOARDING_EXEMPT_PATHS = ["/onboarding"];

export function FullScreenLoader() {
  return (
    <div className="flex min-h-screen flex-col items-center justify-center gap-4 bg-background" role="status" aria-label="Loading">
      <LogoMark size={48} />
      <Loader2 className="size-5 animate-spin text-muted-foreground" aria-hidden />
    </div>
  );
}

export function PublicOnly() {
  const isInitialized = useAuthStore((s) => s.isInitialized);
  const user = useAuthStore((s) => s.user);
  if (!isInitialized) return <FullScreenLoader />;
  if (user) return <Navigate to="/" replace />;
  return <Outlet />;
}

export function RequireAuth() {
  const isInitialized = useAuthStore((s) => s.isInitialized);
  const user = useAuthStore((s) => s.user);
  const profile = useAuthStore((s) => s.profile);
  const { pathname } = useLocation();
  if (!isInitialized) return <FullScreenLoader />;
  if (!user) return <Navigate to="/sign-in" replace />;
  // A profile not loaded (still loading, or unreadable) counts as onboarded.
  if (profile && !profile.onboardingCompletedAt && !ONBOARDING_EXEMPT_PATHS.some((p) => pathname.startsWith(p))) return <Navigate to="/onboarding" replace />;
  return <Outlet />;
}

/**
 * A checking guard's decision for the signed-in user, taken again whenever the
 * user or the gate's counter changes. Once passed, the same user keeps the page
 * below while the guard decides again, so a page that bumps the gate keeps its
 * state; a first decision, or one for another user, starts from "loading".
 */
export function useGateDecision<D extends string>(userId: string | null, trigger: number, decide: (userId: string) => Promise<D>): D | "loading" {
  const [state, setState] = useState<{ userId: string | null; decision: D | "loading" }>({ userId: null, decision: "loading" });

  useEffect(() => {
    setState((s) => (userId !== null && s.userId === userId && s.decision === "passed" ? s : { userId, decision: "loading" }));
    if (!userId) return;
    let current = true;
    void decide(userId).then((decision) => {
      if (current) setState({ userId, decision });
    });
    return () => {
      current = false;
    };
  }, [userId, trigger, decide]);

  return state.userId === userId ? state.decision : "loading";
}

export type MfaDecision = "setup" | "challenge" | "passed";

export async function decideMfa(): Promise<MfaDecision> {
  try {
    const status = await getMfaStatus();
    if (status.nativeVerified || status.smsVerified) return "passed";
    return status.nativeHasFactor || status.hasPhoneFactor ? "challenge" : "setup";
  } catch {
    // Never let a user through on a failed check.
    return "challenge";
  }
}

export function RequireMfa() {
  const userId = useAuthStore((s) => s.user?.id ?? null);
  const trigger = useMfaGateStore((s) => s.trigger);
  const decision = useGateDecision(userId, trigger, decideMfa);
  const { pathname, search } = useLocation();
  // The factor pages go on to where the user was going (in the history state, not the address, which reaches logs).
  const state = { next: pathname + search };

  if (decision === "setup") return <Navigate to="/mfa/setup" replace state={state} />;
  if (decision === "challenge") return <Navigate to="/mfa/challenge" replace state={state} />;
  if (decision === "passed") return <Outlet />;
  return <FullScreenLoader />;
}

type LegalDecision = "missing" | "passed";

/** Passed when the newest acceptance of every required document is of its current version. */
export function legalPassed(rows: { document_type: string; document_version: string }[]): boolean {
  const newest = new Map<string, string>();
  for (const row of rows) if (!newest.has(row.document_type)) newest.set(row.document_type, row.document_version);
  return LEGAL_DOCUMENTS.every((doc) => newest.get(doc.type) === doc.version);
}

async function decideLegal(userId: string): Promise<LegalDecision> {
  try {
    const { data, error } = await supabase
      .from("legal_acceptances")
      .select("document_type, document_version, accepted_at")
      .eq("user_id", userId)
      .order("accepted_at", { ascending: false });
    if (!error && data) return legalPassed(data) ? "passed" : "missing";
  } catch {
    // Unreadable: sent to the acceptance page, never let through.
  }
  return "missing";
}

export function RequireLegal() {
  const userId = useAuthStore((s) => s.user?.id ?? null);
  const trigger = useLegalGateStore((s) => s.trigger);
  const decision = useGateDecision(userId, trigger, decideLegal);

  if (decision === "missing") return <Navigate to="/legal-acceptance" replace />;
  if (decision === "passed") return <Outlet />;
  return <FullScreenLoader />;
}
