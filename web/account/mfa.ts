import { supabase } from "../core/backend/client";

export interface MfaStatus {
  nativeVerified: boolean;
  nativeHasFactor: boolean;
  smsVerified: boolean;
  hasPhoneFactor: boolean;
}

/** The `session_id` claim of an access token, or null when it can't be read. */
function sessionIdOf(accessToken: string): string | null {
  try {
    const payload = accessToken.split(".")[1] ?? "";
    const claims = JSON.parse(atob(payload.replace(/-/g, "+").replace(/_/g, "/"))) as { session_id?: unknown };
    return typeof claims.session_id === "string" ? claims.session_id : null;
  } catch {
    return null;
  }
}

/** Where the signed-in session stands with its second factor. Reading the SMS records may fail quietly; the rest rejects. */
export async function getMfaStatus(): Promise<MfaStatus> {
  const { data: level, error } = await supabase.auth.mfa.getAuthenticatorAssuranceLevel();
  if (error) throw error;
  const { data } = await supabase.auth.getSession();
  const session = data.session;
  if (!session) throw new Error("Not signed in");
  const userId = session.user.id;
  const sessionId = sessionIdOf(session.access_token);

  const [verified, phone] = await Promise.all([
    sessionId === null
      ? Promise.resolve({ data: [] as unknown[], error: null })
      : supabase.from("mfa_verified_sessions").select("session_id").eq("user_id", userId).eq("session_id", sessionId).limit(1),
    supabase.from("mfa_phone_factors").select("phone").eq("user_id", userId).maybeSingle<{ phone: string | null }>(),
  ]);
  return {
    nativeVerified: level?.currentLevel === "aal2",
    nativeHasFactor: level?.nextLevel === "aal2",
    smsVerified: !verified.error && (verified.data?.length ?? 0) > 0,
    hasPhoneFactor: !phone.error && typeof phone.data?.phone === "string" && phone.data.phone !== "",
  };
}
