import { useEffect, useRef, useState } from "react";
import { Outlet, useLocation } from "react-router";
import { useAuthStore } from "../../core/auth/store";
import { Toaster } from "../../core/toast/Toaster";
import { isTourSeen, useTourStore } from "../../core/tour/store";
import { FeedbackWidget } from "../../core/feedback/FeedbackWidget";
import { UpdateBanner } from "../../core/update/UpdateBanner";
import { useWorkspaceStore } from "../../shared/workspaces/store";
import { useMeetingsStore } from "../../shared/meetings/meetings-store";
import { useAccountsStore } from "../../brain";
import { useDocumentsStore } from "../../documents";
import { AskDrawer, ComposeEmailHost } from "../../ask";
import { RecordLauncher, ReturnToRecordingButton } from "../../recording";
import { Sidebar } from "./Sidebar";
import { TopBar } from "./TopBar";
import { BetaWelcomeDialog } from "./BetaWelcomeDialog";
import { documentTitle, isBetaWelcomeSeen, markBetaWelcomeSeen, namesItsItem, pageTitle } from "./titles";
import { CONTENT_ID, SkipToContent, usePageArrival } from "./PageArrival";

export const TOUR_AUTOSTART_DELAY_MS = 600;
/** The bottom band for the Feedback pill (20 px from the edge, 38 tall), and for it above the return button while recording. */
const CORNER_BAND = "4rem";
const CORNER_BAND_RECORDING = "8rem";

export function AppShell() {
  const { pathname, search } = useLocation();
  // Makes room in the feedback corner for the return-to-recording button, which shows for a paused meeting too.
  const recording = useMeetingsStore((s) => s.meetings.some((m) => m.status === "recording" || m.status === "paused"));
  const onMeeting = pathname.startsWith("/meeting/");
  const userId = useAuthStore((s) => s.user?.id ?? null);
  const profile = useAuthStore((s) => s.profile);
  const activeTour = useTourStore((s) => s.activeTour);
  const activeWorkspaceId = useWorkspaceStore((s) => s.activeWorkspaceId);
  const onboardedAt = profile?.onboardingCompletedAt ?? null;
  const tier = profile?.subscriptionTier ?? null;

  // The lists bound to the active workspace reload on every switch after the first one seen.
  const firstWorkspace = useRef<string | null>(null);
  useEffect(() => {
    if (!activeWorkspaceId) return;
    if (firstWorkspace.current === null) {
      firstWorkspace.current = activeWorkspaceId;
      return;
    }
    if (firstWorkspace.current === activeWorkspaceId) return;
    firstWorkspace.current = activeWorkspaceId;
    void useMeetingsStore.getState().loadMeetings();
    void useAccountsStore.getState().load();
    void useDocumentsStore.getState().loadDocuments();
  }, [activeWorkspaceId]);

  const [welcomeOpen, setWelcomeOpen] = useState(false);
  const welcomeShown = useRef(false);
  useEffect(() => {
    if (welcomeShown.current || onMeeting || !onboardedAt || tier !== "beta" || isBetaWelcomeSeen(userId)) return;
    welcomeShown.current = true;
    setWelcomeOpen(true);
  }, [onMeeting, onboardedAt, tier, userId]);
  const dismissWelcome = () => {
    markBetaWelcomeSeen(userId);
    setWelcomeOpen(false);
  };

  const tourStarted = useRef(false);
  useEffect(() => {
    const blocked = () =>
      tourStarted.current ||
      onMeeting ||
      !onboardedAt ||
      welcomeOpen ||
      (tier === "beta" && !isBetaWelcomeSeen(userId)) ||
      isTourSeen("main", userId) ||
      useTourStore.getState().activeTour !== null;
    if (blocked()) return;
    const timer = setTimeout(() => {
      if (useTourStore.getState().activeTour !== null || isTourSeen("main", userId)) return;
      tourStarted.current = true;
      useTourStore.getState().start("main", userId);
    }, TOUR_AUTOSTART_DELAY_MS);
    return () => clearTimeout(timer);
  }, [onMeeting, onboardedAt, tier, userId, welcomeOpen, activeTour]);

  const heading = useRef<HTMLHeadingElement>(null);
  // A meeting's pages, an entity's and a document's title themselves by their item.
  usePageArrival(pathname, onMeeting || namesItsItem(pathname) ? null : documentTitle(pathname, profile?.fullName), heading);

  if (onMeeting)
    return (
      <>
        <Outlet />
        <RecordLauncher />
        <ReturnToRecordingButton />
        <Toaster />
      </>
    );

  const { title, subtitle } = pageTitle(pathname, profile?.fullName);
  const cornerBand = recording ? CORNER_BAND_RECORDING : CORNER_BAND;
  return (
    <div className="flex h-screen overflow-hidden">
      <SkipToContent />
      <Sidebar />
      <div className="flex min-w-0 flex-1 flex-col">
        <UpdateBanner />
        <TopBar title={title} headingRef={heading} {...(subtitle ? { subtitle } : {})} />
        {/* The scroll bar's place is kept so nothing slides when a page starts to scroll: WebKitGTK
            reserves no gutter for a styled bar, so the bar is always there (its track is clear). */}
        <main id={CONTENT_ID} tabIndex={-1} className="min-h-0 flex-1 overflow-y-scroll [scrollbar-gutter:stable] focus:outline-none">
          <Outlet />
        </main>
        {/* The corner's floating controls (Feedback, and the return-to-recording button above it)
            sit in this band below the scrolling area, so no content is ever under them. */}
        <div aria-hidden className="shrink-0" style={{ height: cornerBand }} data-testid="corner-band" />
      </div>
      <AskDrawer />
      <ComposeEmailHost />
      <RecordLauncher />
      <ReturnToRecordingButton />
      <FeedbackWidget pagePath={pathname + search} pageLabel={title} recording={recording} />
      <BetaWelcomeDialog open={welcomeOpen} onDismiss={dismissWelcome} />
      <Toaster clearance={cornerBand} />
    </div>
  );
}
