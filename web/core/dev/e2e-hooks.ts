// Browser-test builds only: the front end's own functions, reachable from the
// test driver, so a test calls exactly what a feature would.
import * as desktop from "../native/desktop";
import * as crash from "../crash/reporting";
import { toast, useToastStore } from "../toast/store";
import { supabase } from "../backend/client";
import { useAuthStore } from "../auth/store";

declare global {
  interface Window {
    __PENDRO_TEST__?: typeof api;
  }
}

const api = {
  desktop,
  crash,
  toast,
  toasts: () => useToastStore.getState().toasts,
  supabase,
  auth: useAuthStore,
};

export function install(): void {
  window.__PENDRO_TEST__ = api;
  window.dispatchEvent(new Event("pendro-test-ready"));
}
