import { useCallback, useEffect, useState } from "react";
import { useNavigate } from "react-router";
import "./wiring";
import { AppRoutes } from "./routes/AppRoutes";
import { useAuthStore } from "../core/auth/store";
import { allowUserLoads, clearUserStores } from "../core/auth/user-stores";
import { useMfaGateStore } from "../account";
import { decideMfa, useGateDecision } from "./routes/Guards";
import { installCrashReporting } from "../core/crash/reporting";
import { followNative } from "../core/native/use-native-event";
import { isDesktopRuntime } from "../core/native/ipc";
import { loadBinding } from "../core/native/bridge";
import { isMainWindow } from "../core/native/window-role";
import { useDeepLinks } from "../core/deep-links/deep-links";
import { CommandPalette } from "./palette/CommandPalette";
import { TourOverlay } from "../core/tour/TourOverlay";
import { UpdateProgressToast } from "../core/update/UpdateProgressToast";
import { startUpdateChecks } from "../core/update/updates";
import { useSharesStore } from "../meetings";
import { startCalendarSync, useCalendarStore, useNotificationsStore, useTasksStore } from "../tasks";
import { openMeetingLink, safeMeetingUrl } from "../shared/meetings/meeting-link";
import { toast } from "../core/toast/store";
import { getCurrentSessionMeetingId, setMeetingOpener, useMeetingsStore } from "../shared/meetings/meetings-store";
import { attachRunningRecording, listenForQuit } from "../recording";
import { useRecordLauncherStore } from "../shared/meetings/launcher-store";
import {
  backfillMeetingEmbeddings,
  ensureHardwareProbe,
  listenForMicOn,
  resurfaceMicPrompt,
  startPreMeetingNotifier,
  takePendingMeetingNav,
  warmControlServerInfo,
} from "../recording";
import { runBrainCatchUp } from "../brain";

export const TRAY_NOTICE_KEY = "pendro.first-hide-to-tray.shown";

interface MeetingAction {
  action?: string;
  title?: string;
  meetingUrl?: string;
}

async function showTrayNotice(): Promise<void> {
  try {
    if (window.localStorage.getItem(TRAY_NOTICE_KEY) !== null) return;
    const notification = await loadBinding("notification");
    const granted = (await notification.isPermissionGranted()) || (await notification.requestPermission()) === "granted";
    if (!granted) return;
    await notification.sendNotification({ title: "Pendro is still running", body: "Find it in the system tray. Use the tray menu to quit fully." });
    window.localStorage.setItem(TRAY_NOTICE_KEY, "1");
  } catch {
    // A notice, nothing more.
  }
}

export function App() {
  const navigate = useNavigate();
  const userId = useAuthStore((s) => s.user?.id ?? null);
  // The backend refuses a user's data until their second factor is passed:
  // nothing loads before (a user without one has nothing to pass).
  const factor = useGateDecision(
    userId,
    useMfaGateStore((s) => s.trigger),
    decideMfa,
  );
  const dataUser = factor === "passed" || factor === "setup" ? userId : null;
  const [paletteOpen, setPaletteOpen] = useState(false);
  // The window's role never changes during its life.
  const [main] = useState(isMainWindow);

  useEffect(() => {
    void useAuthStore.getState().init();
  }, []);

  useEffect(() => allowUserLoads(dataUser), [dataUser]);

  useEffect(() => {
    if (!userId) clearUserStores();
  }, [userId]);

  useEffect(() => {
    if (!dataUser) return;
    void useSharesStore.getState().loadShares();
    const closers = [useTasksStore, useCalendarStore, useNotificationsStore].map((store) => {
      void store.getState().load();
      return store.getState().subscribe();
    });
    // Work with side effects on the backend happens once, in the main window.
    if (main) {
      // A window reloaded while recording: the running session's lines are stored again from here.
      void attachRunningRecording(getCurrentSessionMeetingId);
      void useMeetingsStore.getState().loadMeetings();
      void ensureHardwareProbe(dataUser);
      void runBrainCatchUp();
      void backfillMeetingEmbeddings();
    }
    return () => closers.forEach((close) => close());
  }, [dataUser, main]);

  useEffect(() => setMeetingOpener((id) => navigate(`/meeting/${id}`)), [navigate]);
  useEffect(() => installCrashReporting(), []);
  useEffect(() => warmControlServerInfo(), []);
  useEffect(() => startPreMeetingNotifier(), []);
  useEffect(() => listenForMicOn(), []);
  useEffect(() => listenForQuit(), []);

  useEffect(() => (dataUser && main ? startCalendarSync() : undefined), [dataUser, main]);

  // The banner's way in can name the meeting twice (the pending navigation on focus and
  // `open_meeting`): it is one visit, one entry in the history.
  const openMeetingPage = useCallback(
    (id: string) => {
      if (window.location.pathname !== `/meeting/${id}`) navigate(`/meeting/${id}`);
    },
    [navigate],
  );

  useEffect(() => {
    const onFocus = () => {
      if (main) {
        const id = takePendingMeetingNav();
        if (id) openMeetingPage(id);
      }
      resurfaceMicPrompt();
    };
    onFocus();
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [openMeetingPage, main]);

  useEffect(() => startUpdateChecks(), []);

  useDeepLinks(main);

  useEffect(() => {
    if (!main || !isDesktopRuntime()) return;
    return followNative<string>("open_meeting", ({ payload: id }) => {
      if (typeof id === "string" && id !== "") openMeetingPage(id);
    });
  }, [openMeetingPage, main]);

  useEffect(() => {
    if (!main || !isDesktopRuntime()) return;
    return followNative<MeetingAction | null>("meeting_action", ({ payload }) => {
      const { action, title, meetingUrl } = payload ?? {};
      if ((action === "join" || action === "join_record") && meetingUrl) {
        // The link comes from another window unchecked: only a safe meeting link is opened.
        const safe = safeMeetingUrl({ meeting_url: meetingUrl });
        if (safe) void openMeetingLink(safe);
        else toast.error("Couldn't open meeting link", "The link was refused.");
      }
      if (action === "record" || action === "join_record") useRecordLauncherStore.getState().quickStart(title ? title : null);
      // "Open Pendro & record": the meeting opens (`open_meeting`) with the launcher over it, one click from recording.
      if (action === "open_record") useRecordLauncherStore.getState().offer(title ? title : null);
    });
  }, [main]);

  useEffect(() => {
    if (!main || !isDesktopRuntime()) return;
    return followNative<unknown>("first_hide_to_tray", () => void showTrayNotice());
  }, [main]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.metaKey || event.ctrlKey) && event.key === "k") {
        event.preventDefault();
        setPaletteOpen((open) => !open);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  return (
    <>
      <AppRoutes />
      <CommandPalette open={paletteOpen} onOpenChange={setPaletteOpen} />
      <TourOverlay />
      <UpdateProgressToast />
    </>
  );
}
