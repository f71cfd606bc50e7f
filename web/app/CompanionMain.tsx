// The companion windows' own entry (pill, meeting banner, co-pilot pop-out):
// their pages and what every window starts, without the frame, the router and
// the areas, so each small window doesn't hold a copy of the whole front end.
// The pages read their address themselves; the shell serves this entry at
// their routes.
import { StrictMode, useEffect, type ComponentType } from "react";
import { createRoot } from "react-dom/client";
import "../core/fonts";
import "../core/styles.css";
import { AppErrorBoundary } from "./root/AppErrorBoundary";
import { useAuthStore } from "../core/auth/store";
import { installCrashReporting, reportToast } from "../core/crash/reporting";
import { onToastShown } from "../core/toast/store";
import { CopilotPopoutPage, FloatingPillPage, MeetingBannerPage, listenForMicOn, startPreMeetingNotifier, warmControlServerInfo } from "../recording";

onToastShown(reportToast);

const COMPANION_PAGES: Record<string, ComponentType> = {
  "floating-pill": FloatingPillPage,
  "meeting-banner": MeetingBannerPage,
  "copilot-popout": CopilotPopoutPage,
};

/** The page of a companion address ("/floating-pill", "/meeting-banner/"), none for any other. */
function companionPageOf(pathname: string): ComponentType | null {
  return COMPANION_PAGES[pathname.replace(/^\/+|\/+$/g, "")] ?? null;
}

export function CompanionApp({ pathname }: { pathname: string }) {
  useEffect(() => {
    void useAuthStore.getState().init();
  }, []);
  useEffect(() => installCrashReporting(), []);
  useEffect(() => warmControlServerInfo(), []);
  useEffect(() => startPreMeetingNotifier(), []);
  useEffect(() => listenForMicOn(), []);
  const Page = companionPageOf(pathname);
  return Page ? <Page /> : null;
}

const root = document.getElementById("root");
if (!root) throw new Error("missing #root");
createRoot(root).render(
  <StrictMode>
    <AppErrorBoundary>
      <CompanionApp pathname={window.location.pathname} />
    </AppErrorBoundary>
  </StrictMode>,
);
