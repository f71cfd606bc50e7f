import type { TourId, TourStep } from "./store";

const WELCOME = "Pendro records your meetings and turns them into a picture of your business — the people, the decisions, and the next steps.";
const FINISH_START = "Record your first meeting, and invite teammates into your workspace when you’re ready.";
const ORGANIZATION =
  "A team workspace gathers your business in one place. People you invite share its accounts, brain, and documents, while meetings stay private by default.";

export interface TourStepOptions {
  isBeta: boolean;
  /** The platform the shell reports ("macos", "linux", "windows"); null when it hasn't said. */
  platform?: string | null;
}

/** The palette's shortcut as the user's keyboard labels it. */
export function paletteShortcut(platform: string | null | undefined): string {
  return platform === "macos" ? "⌘K" : "Ctrl+K";
}

export function mainTourSteps({ isBeta, platform }: TourStepOptions): TourStep[] {
  return [
    {
      id: "welcome",
      title: "Welcome to Pendro",
      body: isBeta
        ? `${WELCOME} A team workspace shares that picture with your team — and as a beta user you have the whole app open, team workspaces included. This one-minute tour can be skipped any time.`
        : `${WELCOME} A team workspace shares that picture with your team. This one-minute tour can be skipped any time.`,
    },
    {
      id: "record",
      target: "topbar-record",
      placement: "bottom",
      title: "Record any meeting",
      body: "Record captures any meeting with live transcription. Attach PDFs first and mark each one “to fill”, so Pendro takes its form data from the conversation, or “context”.",
    },
    {
      id: "dashboard",
      target: "nav-dashboard",
      placement: "right",
      title: "Your home base",
      body: "This week’s upcoming calls, your open action items, and recent recordings, all on one screen and each ready to record.",
    },
    {
      id: "insights",
      target: "nav-insights",
      placement: "right",
      title: "See what Pendro noticed",
      body: "A read across your recent meetings: open commitments, dropped follow-ups, and the risks and opportunities across your accounts.",
    },
    {
      id: "knowledge",
      target: "nav-knowledge",
      placement: "right",
      title: "Everything Pendro knows",
      body: "Your own context and the facts you’ve confirmed, plus every person, company, and deal Pendro picked up from your meetings, each with a confidence score.",
    },
    {
      id: "tasks",
      target: "nav-tasks",
      placement: "right",
      title: "Action items, tracked",
      body: "Every next step Pendro pulls from your transcripts lands here. Accept the ones you’ll do, set due dates, and check them off.",
    },
    {
      id: "meetings",
      target: "nav-meetings",
      placement: "right",
      title: "Your recordings",
      body: "Browse every recording by date. Open any one for its summary, transcript, action items, and the documents it generated.",
    },
    {
      id: "relationships",
      target: "nav-relationships",
      placement: "right",
      title: "People & accounts in one place",
      body: "Two tabs: People, a contact roster built from your meetings, and Accounts, per-customer context built from your meetings and documents.",
    },
    {
      id: "documents",
      target: "nav-documents",
      placement: "right",
      title: "Documents that fill themselves",
      body: "Upload contracts, forms, and templates. Pendro finds their fillable fields and fills them from your meeting transcripts.",
    },
    {
      id: "calendar",
      target: "nav-calendar",
      placement: "right",
      title: "Browse by date",
      body: "Your meetings and recorded sessions laid out by month. Pick a day to jump into a transcript, summary, or action items.",
    },
    {
      id: "shared",
      target: "nav-shared",
      placement: "right",
      title: "Shared with you",
      body: "Meetings teammates share with you show up here — summary, transcript, and AI Q&A, depending on what they granted.",
    },
    {
      id: "ask",
      target: "topbar-ask",
      placement: "bottom",
      title: "Ask across everything",
      body: "Ask anything about your meeting history and get answers from your recordings. In Do mode Pendro creates tasks or schedules meetings once you’ve reviewed them.",
    },
    {
      id: "search",
      target: "topbar-search",
      placement: "bottom",
      title: "Search & jump",
      body: `Find any meeting, task, or person fast. Press ${paletteShortcut(platform)} anywhere to open the command palette.`,
    },
    {
      id: "notifications",
      target: "topbar-notifications",
      placement: "bottom",
      title: "Stay in the loop",
      body: "Updates worth your attention — finished summaries, shares, and announcements — collect here.",
    },
    {
      id: "organization",
      target: "lens-toggle",
      placement: "right",
      title: "Bring your business together",
      body: isBeta
        ? `${ORGANIZATION} Team workspaces are open to you as a beta user.`
        : `${ORGANIZATION} Team workspaces come with the Business plan and above, priced per seat.`,
    },
    {
      id: "settings",
      target: "nav-settings",
      placement: "right",
      title: "Connect your tools",
      body: "Connect Google, Outlook, HubSpot, and more, and manage your plan, privacy, and account.",
    },
    {
      id: "finish",
      title: "You’re all set",
      body: isBeta
        ? `${FINISH_START} As a beta tester you have the whole app, and the feedback button on every screen reaches us directly. Replay this tour any time from the “?” in the sidebar.`
        : `${FINISH_START} Replay this tour any time from the “?” in the sidebar, or from Settings → Profile.`,
    },
  ];
}

export const meetingTourSteps: TourStep[] = [
  {
    id: "mc-welcome",
    title: "You’re in a meeting",
    body: "This is the live room. Here’s what you’ve got while Pendro records — it’s quick.",
  },
  {
    id: "capture-status",
    target: "meeting-capture-status",
    placement: "bottom",
    title: "Pendro is listening",
    body: "This shows the recording status and a live audio meter, so you can confirm your mic and the call audio are coming through.",
  },
  {
    id: "notes",
    target: "meeting-notes",
    placement: "right",
    title: "Jot as you go",
    body: "Type anything you want to remember. Notes auto-save and get woven into the final summary alongside what was actually said.",
  },
  {
    id: "assistant",
    target: "meeting-assistant",
    placement: "left",
    title: "Your live co-pilot",
    body: "Grounded in the live transcript, your co-pilot shows what to ask next, the decisions made, and the action items as the conversation goes.",
  },
  {
    id: "ask-live",
    target: "meeting-ask",
    placement: "left",
    title: "Ask during the call",
    body: "Type a question here to get an answer based on everything said so far — without breaking your flow.",
  },
  {
    id: "docs",
    target: "meeting-docs",
    placement: "right",
    title: "Fields fill in real time",
    body: "An attached document’s fields show here as a checklist. Pick one and Pendro extracts its value from the conversation.",
  },
  {
    id: "end",
    target: "meeting-end",
    placement: "top",
    title: "End & summarize",
    body: "When you’re done, this stops the recording and Pendro writes the summary, action items, and fills any attached documents.",
  },
  {
    id: "mc-finish",
    title: "That’s the live room",
    body: "Everything after the call — summary, tasks, documents — is waiting for you on the review screen.",
  },
];

export function tourSteps(tour: TourId | string, options: TourStepOptions): TourStep[] {
  return tour === "meeting" ? meetingTourSteps : mainTourSteps(options);
}
