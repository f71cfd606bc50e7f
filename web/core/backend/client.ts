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
