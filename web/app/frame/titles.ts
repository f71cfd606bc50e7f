import type { LucideIcon } from "lucide-react";
import { hasSeenMark, setSeenMark } from "../../core/lib/seen-marks";
import { BrainCircuit, CalendarDays, FileText, Inbox, LayoutDashboard, Lightbulb, ListChecks, Mic, Puzzle, Settings, Users } from "lucide-react";

export interface NavItem {
  to: string;
  label: string;
  icon: LucideIcon;
  end?: boolean;
  tour?: string;
}

export const NAV_ITEMS: NavItem[] = [
  { to: "/", label: "Dashboard", icon: LayoutDashboard, end: true, tour: "nav-dashboard" },
  { to: "/insights", label: "Insights", icon: Lightbulb, tour: "nav-insights" },
  { to: "/knowledge", label: "Knowledge", icon: BrainCircuit, tour: "nav-knowledge" },
  { to: "/tasks", label: "Tasks", icon: ListChecks, tour: "nav-tasks" },
  { to: "/meetings", label: "Meetings", icon: Mic, tour: "nav-meetings" },
  { to: "/relationships", label: "Relationships", icon: Users, tour: "nav-relationships" },
  { to: "/documents", label: "Documents", icon: FileText, tour: "nav-documents" },
  { to: "/calendar", label: "Calendar", icon: CalendarDays, tour: "nav-calendar" },
  { to: "/shared", label: "Shared with me", icon: Inbox, tour: "nav-shared" },
];

export const ADMIN_NAV_ITEMS: NavItem[] = [
  { to: "/settings", label: "Settings", icon: Settings, tour: "nav-settings" },
  { to: "/extend", label: "Apps & Skills", icon: Puzzle },
];

export const TEAM_NAV_ITEMS: NavItem[] = [
  { to: "/workspace", label: "Home", icon: LayoutDashboard, end: true },
  { to: "/meetings", label: "Meetings", icon: Mic },
  { to: "/knowledge", label: "Knowledge", icon: BrainCircuit },
  { to: "/workspace/people", label: "People", icon: Users },
  { to: "/workspace/settings", label: "Settings", icon: Settings },
];

export interface PageTitle {
  title: string;
  subtitle?: string;
}

/** The greeting for the local time of day: morning until noon, afternoon until six, then evening. */
export function greeting(now: Date = new Date()): string {
  const hour = now.getHours();
  return hour < 12 ? "Good morning" : hour < 18 ? "Good afternoon" : "Good evening";
}

export const PAGE_TITLES: Record<string, PageTitle> = {
  "/": { title: "Good afternoon", subtitle: "Here's what today looks like." },
  "/tasks": { title: "Tasks", subtitle: "Everything on your plate · add, filter, and check off" },
  "/meetings": { title: "Meetings", subtitle: "Every recording, summary, and upcoming call" },
  "/relationships": { title: "Relationships", subtitle: "People and accounts, auto-built from your meetings, documents, and email" },
  "/extend": { title: "Apps & Skills", subtitle: "AI skills, your own apps, and the services you connect" },
  "/documents": { title: "Documents", subtitle: "Fillable PDFs and .docx · data extracted and shared across Pendro" },
  "/profile-context": { title: "Your context", subtitle: "Your business profile + facts Pendro has confirmed about you" },
  "/profile-context/review": { title: "Your context", subtitle: "Review what Pendro picked up about you" },
  "/calendar": { title: "Calendar", subtitle: "Your meetings and recorded sessions" },
  "/notifications": { title: "Notifications", subtitle: "Everything Pendro wants to tell you" },
  "/workspace": { title: "Workspace", subtitle: "Your team's members, policies and audit trail" },
  "/workspace/people": { title: "People" },
  "/workspace/settings": { title: "Settings" },
  // Pages whose own heading says more: the top bar names them as the sidebar does.
  "/insights": { title: "Insights" },
  "/knowledge": { title: "Knowledge" },
  "/shared": { title: "Shared with me" },
  "/settings": { title: "Settings", subtitle: "Account, integrations, and privacy" },
};

/** A page of one entity or document, whose own heading names it: the top bar names its section. */
const DETAIL_TITLES: [path: RegExp, title: PageTitle][] = [
  [/^\/entity\/[^/]+$/, { title: "Relationships" }],
  [/^\/documents\/[^/]+$/, { title: "Documents" }],
];

/** The top bar's title for an exact path (or a page under a section); "/" greets the signed-in user for the time of day, by first name when the profile has one. */
export function pageTitle(pathname: string, fullName: string | null | undefined, now: Date = new Date()): PageTitle {
  const entry = PAGE_TITLES[pathname] ?? DETAIL_TITLES.find(([path]) => path.test(pathname))?.[1];
  if (!entry) return { title: "Pendro" };
  if (pathname !== "/") return entry;
  const firstName = (fullName ?? "").trim().split(/\s+/)[0] ?? "";
  const hello = greeting(now);
  return { ...entry, title: firstName ? `${hello}, ${firstName}` : hello };
}

const SUFFIX = "Pendro";

/** Window titles told apart where two navigation rows share a label (the team's Settings and one's own). */
const WINDOW_NAMES: Record<string, string> = { "/workspace/settings": "Team settings" };

/** A page that names its own item in the window's title (an entity's, a document's). */
export const namesItsItem = (pathname: string): boolean => DETAIL_TITLES.some(([path]) => path.test(pathname));

/**
 * The window's title: the top bar's title and the app's name ("Calendar — Pendro"). The greeting and the pages the
 * top bar only calls "Pendro" are named by their navigation row when they have one.
 */
export function documentTitle(pathname: string, fullName: string | null | undefined): string {
  const own = WINDOW_NAMES[pathname];
  if (own) return `${own} — ${SUFFIX}`;
  const { title } = pageTitle(pathname, fullName);
  const named = pathname !== "/" && title !== SUFFIX;
  const label = named ? title : [...NAV_ITEMS, ...ADMIN_NAV_ITEMS, ...TEAM_NAV_ITEMS].find((item) => item.to === pathname)?.label;
  return label ? `${label} — ${SUFFIX}` : SUFFIX;
}

export const betaWelcomeKey = (userId: string | null | undefined) => `pendro.beta_welcome.seen.${userId || "anon"}`;

/** Unreadable storage counts as seen: better no dialog than one that comes back every time. */
export function isBetaWelcomeSeen(userId: string | null | undefined): boolean {
  return hasSeenMark(betaWelcomeKey(userId), true);
}

export function markBetaWelcomeSeen(userId: string | null | undefined): void {
  setSeenMark(betaWelcomeKey(userId));
}
