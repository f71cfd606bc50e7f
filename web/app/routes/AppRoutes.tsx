import { Navigate, Route, Routes } from "react-router";
import { PublicOnly, RequireAuth, RequireLegal, RequireMfa } from "./Guards";
import { AppShell } from "../frame/AppShell";
import * as account from "../../account";
import { CopilotPopoutPage, FloatingPillPage, MeetingBannerPage, RecordLauncher } from "../../recording";
import { MeetingRoute } from "./MeetingRoute";
import { MeetingsPage, SharedInboxPage, SharedMeetingPage, TranscriptPage } from "../../meetings";
import { ContextReviewPage, EntityRoute, InsightsPage, KnowledgePage, RelationshipsPage, YourContextPage } from "../../brain";
import { DocumentDetailPage, DocumentsPage } from "../../documents";
import { CalendarPage, DashboardPage, NotificationsPage, PollPage, TasksPage } from "../../tasks";
import { AppsSkillsPage, SettingsPage } from "../../settings";
import { TeamDashboardPage, WorkspacePeoplePage, WorkspaceSettingsPage } from "../../workspaces";

/** Every address of the front end. No catch-all: an unknown address renders no page. */
export function AppRoutes() {
  return (
    <Routes>
      {/* The companion windows: no guard, no frame. */}
      <Route path="floating-pill" element={<FloatingPillPage />} />
      <Route path="meeting-banner" element={<MeetingBannerPage />} />
      <Route path="copilot-popout" element={<CopilotPopoutPage />} />

      <Route element={<PublicOnly />}>
        <Route path="sign-in" element={<account.SignInPage />} />
        <Route path="sign-up" element={<account.SignUpPage />} />
        <Route path="forgot-password" element={<account.ForgotPasswordPage />} />
        <Route path="sso" element={<account.SsoPage />} />
      </Route>
      <Route path="verify-email" element={<account.VerifyEmailPage />} />
      <Route path="reset-password" element={<account.ResetPasswordPage />} />
      <Route path="invite/:token" element={<account.InvitePage />} />
      <Route path="invite" element={<account.InvitePage />} />

      <Route element={<RequireAuth />}>
        <Route path="onboarding" element={<account.OnboardingPage />} />
        <Route path="legal-acceptance" element={<account.LegalAcceptancePage />} />
        <Route path="mfa/setup" element={<account.MfaSetupPage />} />
        <Route path="mfa/challenge" element={<account.MfaChallengePage />} />
        <Route element={<RequireMfa />}>
          <Route element={<RequireLegal />}>
            <Route
              path="meeting/:id/transcript"
              element={
                <>
                  <TranscriptPage />
                  <RecordLauncher />
                </>
              }
            />
            <Route element={<AppShell />}>
              <Route index element={<DashboardPage />} />
              <Route path="tasks" element={<TasksPage />} />
              <Route path="meetings" element={<MeetingsPage />} />
              <Route path="relationships" element={<RelationshipsPage />} />
              <Route path="brain" element={<Navigate to="/insights" replace />} />
              <Route path="extend" element={<AppsSkillsPage />} />
              <Route path="entity/:id" element={<EntityRoute />} />
              <Route path="documents" element={<DocumentsPage />} />
              <Route path="documents/:id" element={<DocumentDetailPage />} />
              <Route path="people" element={<Navigate to="/relationships" replace />} />
              <Route path="accounts" element={<Navigate to="/relationships?tab=accounts" replace />} />
              <Route path="insights" element={<InsightsPage />} />
              <Route path="knowledge" element={<KnowledgePage />} />
              <Route path="profile-context" element={<YourContextPage />} />
              <Route path="profile-context/review" element={<ContextReviewPage />} />
              <Route path="calendar" element={<CalendarPage />} />
              <Route path="notifications" element={<NotificationsPage />} />
              <Route path="polls/:id" element={<PollPage />} />
              <Route path="workspace" element={<TeamDashboardPage />} />
              <Route path="workspace/people" element={<WorkspacePeoplePage />} />
              <Route path="workspace/settings" element={<WorkspaceSettingsPage />} />
              <Route path="settings" element={<SettingsPage />} />
              <Route path="shared" element={<SharedInboxPage />} />
              <Route path="shared/:id" element={<SharedMeetingPage />} />
              <Route path="meeting/:id" element={<MeetingRoute />} />
            </Route>
          </Route>
        </Route>
      </Route>
    </Routes>
  );
}
