// The palette's entries and their filtering, apart from React so the list can be
// tested as plain data.
import {
  Bell,
  Briefcase,
  Building2,
  CalendarDays,
  FileText,
  LayoutDashboard,
  ListChecks,
  Mic,
  Puzzle,
  Settings,
  Sparkles,
  Users,
  type LucideIcon,
} from "lucide-react";
import { tasksPageLink } from "../../shared/tasks/link";

export interface PaletteItem {
  id: string;
  icon: LucideIcon;
  category: string;
  title: string;
  subtitle?: string;
  href?: string;
  onRun?: () => void;
}

export interface PaletteSources {
  meetings: readonly { id: string; title: string | null }[];
  documents: readonly { id: string; name: string; summary_text: string | null; state: string }[];
  tasks: readonly { id: string; title: string; sourceLabel: string | null; sourceActionItemId?: string }[];
}

export interface PaletteActions {
  openRecordLauncher(): void;
  sendAndOpen(question: string): void;
}

export const PALETTE_LIMIT = 40;
export const DEFAULT_QUESTION = "What should I work on today?";

const NAVIGATION: readonly PaletteItem[] = [
  { id: "nav-dash", category: "Navigate", title: "Dashboard", icon: LayoutDashboard, href: "/" },
  { id: "nav-tasks", category: "Navigate", title: "Tasks", icon: ListChecks, href: "/tasks" },
  { id: "nav-meetings", category: "Navigate", title: "Meetings", icon: Mic, href: "/meetings" },
  { id: "nav-relationships", category: "Navigate", title: "Relationships", subtitle: "People & accounts", icon: Users, href: "/relationships" },
  { id: "nav-accounts", category: "Navigate", title: "Accounts", icon: Building2, href: "/relationships?tab=accounts" },
  { id: "nav-docs", category: "Navigate", title: "Documents", icon: FileText, href: "/documents" },
  { id: "nav-cal", category: "Navigate", title: "Calendar", icon: CalendarDays, href: "/calendar" },
  { id: "nav-notif", category: "Navigate", title: "Notifications", icon: Bell, href: "/notifications" },
  { id: "nav-ws", category: "Admin", title: "Workspace", icon: Briefcase, href: "/workspace" },
  { id: "nav-settings", category: "Admin", title: "Settings", icon: Settings, href: "/settings" },
  { id: "nav-extend", category: "Admin", title: "Apps & Skills", icon: Puzzle, href: "/extend" },
];

/** The query as matched and as asked: trimmed and lower-cased. */
export function normalizeQuery(query: string): string {
  return query.trim().toLowerCase();
}

/** A summary when there is one, else the state as words ("needs_review" → "needs review"). */
export function documentSubtitle(doc: { summary_text: string | null; state: string }): string {
  return doc.summary_text || doc.state.replace("_", " ");
}

function actionItems(q: string, actions: PaletteActions): PaletteItem[] {
  return [
    { id: "action-record", category: "Actions", title: "Start a new recording", icon: Mic, onRun: () => actions.openRecordLauncher() },
    {
      id: "action-ask",
      category: "Actions",
      title: q ? `Ask Pendro: "${q}"` : "Ask Pendro",
      icon: Sparkles,
      onRun: () => actions.sendAndOpen(q || DEFAULT_QUESTION),
    },
  ];
}

function dataItems(sources: PaletteSources): PaletteItem[] {
  const items: PaletteItem[] = [];
  for (const m of sources.meetings)
    items.push({ id: `m-${m.id}`, category: "Meetings", title: m.title || "Untitled meeting", icon: Mic, href: `/meeting/${m.id}` });
  for (const d of sources.documents)
    items.push({ id: `doc-${d.id}`, category: "Documents", title: d.name, subtitle: documentSubtitle(d), icon: FileText, href: `/documents/${d.id}` });
  for (const t of sources.tasks)
    items.push({ id: `tsk-${t.id}`, category: "Tasks", title: t.title, subtitle: t.sourceLabel ?? undefined, icon: ListChecks, href: tasksPageLink(t) });
  return items;
}

function matches(item: PaletteItem, q: string): boolean {
  return `${item.title} ${item.subtitle ?? ""} ${item.category}`.toLowerCase().includes(q);
}

/** The entries shown for a query: the fixed ones when it is empty, else the first matches. */
export function buildPaletteItems(query: string, sources: PaletteSources, actions: PaletteActions): PaletteItem[] {
  const q = normalizeQuery(query);
  const fixed = [...actionItems(q, actions), ...NAVIGATION];
  if (!q) return fixed;
  const found: PaletteItem[] = [];
  for (const item of [...fixed, ...dataItems(sources)]) {
    if (!matches(item, q)) continue;
    found.push(item);
    if (found.length === PALETTE_LIMIT) break;
  }
  return found;
}

export interface PaletteGroup {
  category: string;
  entries: { item: PaletteItem; index: number }[];
}

/** Groups in the order their first entry appears; each entry keeps its index in the flat list. */
export function groupByCategory(items: readonly PaletteItem[]): PaletteGroup[] {
  const groups = new Map<string, PaletteGroup>();
  items.forEach((item, index) => {
    let group = groups.get(item.category);
    if (!group) groups.set(item.category, (group = { category: item.category, entries: [] }));
    group.entries.push({ item, index });
  });
  return [...groups.values()];
}
