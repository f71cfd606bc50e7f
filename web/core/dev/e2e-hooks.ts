// Browser-test builds only: the front end's own functions, reachable from the
// test driver, so a test calls exactly what a feature would.
import * as desktop from "../native/desktop";
import * as crash from "../crash/reporting";
import { toast, useToastStore } from "../toast/store";
import { supabase } from "../backend/client";
import { useAuthStore } from "../auth/store";
import { useSharesStore } from "../../meetings/shares-store";
import { useCalendarStore, useNotificationsStore, useTasksStore } from "../../tasks/stores";
import { useMeetingsStore } from "../../recording/meetings-store";
import { useRecordLauncherStore } from "../../recording/launcher-store";
import { checkForUpdates, installUpdate } from "../update/updates";
import { useUpdateProgressStore, useUpdateStore } from "../update/store";
import { useAskStore } from "../../ask/store";
import { useComposeStore } from "../../ask/compose-store";
import { useDocumentsStore } from "../../documents/store";
import { useTourStore } from "../tour/store";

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
  stores: {
    shares: useSharesStore,
    tasks: useTasksStore,
    calendar: useCalendarStore,
    notifications: useNotificationsStore,
    meetings: useMeetingsStore,
    recordLauncher: useRecordLauncherStore,
    ask: useAskStore,
    compose: useComposeStore,
    documents: useDocumentsStore,
    tour: useTourStore,
  },
  update: { checkForUpdates, installUpdate, store: useUpdateStore, progress: useUpdateProgressStore },
};

export function install(): void {
  window.__PENDRO_TEST__ = api;
  window.dispatchEvent(new Event("pendro-test-ready"));
}
