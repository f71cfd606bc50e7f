import { createClient } from "@supabase/supabase-js";
import { BACKEND_PUBLIC_KEY, BACKEND_URL } from "./config";

/** The one backend client of the front end; every module uses this object. */
export const supabase = createClient(BACKEND_URL, BACKEND_PUBLIC_KEY, {
  auth: {
    // Kept in local storage under the library's default key, which every window shares.
    persistSession: true,
    autoRefreshToken: true,
    flowType: "pkce",
    detectSessionInUrl: true,
  },
  global: { headers: { "x-pendro-client": "desktop" } },
});

interface SessionRemoval {
  _removeSession?: () => Promise<void>;
}

/**
 * Forgets this device's session without asking the backend. The client's
 * signOut keeps its stored session when the logout call fails (offline, a
 * 5xx), and its "local" scope makes the same call first. Its own removal is
 * the one path that also announces SIGNED_OUT to the other windows and stops
 * a refresh in flight from saving the session back.
 */
export async function discardStoredSession(): Promise<void> {
  const auth = supabase.auth as unknown as SessionRemoval;
  if (typeof auth._removeSession !== "function") throw new Error("the backend client can't discard its session");
  await auth._removeSession.call(supabase.auth);
}
