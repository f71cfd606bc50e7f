// Browser-test builds only: the front end's own functions, reachable from the
// test driver, so a test calls exactly what a feature would.
import * as desktop from "../../core/native/desktop";
import * as crash from "../../core/crash/reporting";
import { toast, useToastStore } from "../../core/toast/store";
import { supabase } from "../../core/backend/client";
import { useAuthStore } from "../../core/auth/store";
import { useSharesStore } from "../../meetings";
import { useCalendarStore, useNotificationsStore, useTasksStore } from "../../tasks";
import { useMeetingsStore } from "../../shared/meetings/meetings-store";
import { useRecordLauncherStore } from "../../shared/meetings/launcher-store";
import { checkForUpdates, installUpdate } from "../../core/update/updates";
import { useUpdateProgressStore, useUpdateStore } from "../../core/update/store";
import { useAskStore } from "../../ask";
import { useComposeStore } from "../../ask";
import { useDocumentsStore } from "../../documents";
import { useTourStore } from "../../core/tour/store";
import { useWorkspaceStore } from "../../shared/workspaces/store";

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
    workspaces: useWorkspaceStore,
  },
  update: { checkForUpdates, installUpdate, store: useUpdateStore, progress: useUpdateProgressStore },
};

export function install(): void {
  window.__PENDRO_TEST__ = api;
  window.dispatchEvent(new Event("pendro-test-ready"));
}
