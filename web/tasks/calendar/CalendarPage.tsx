// The calendar page: its state and actions, header, sidebar, keys and empty state.
import { memo, useCallback, useDeferredValue, useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { useNavigate } from "react-router";
import { CalendarDays, CalendarRange, ChevronLeft, ChevronRight, Mic, Plus, Settings2 } from "lucide-react";
import { Button, Dialog, DialogContent, DialogHeader, DialogTitle, Tabs, TabsContent, TabsList, TabsTrigger } from "../../core/ui";
import { afterNextPaint } from "../../core/lib/after-paint";
import { cn } from "../../core/lib/cn";
import { isSameDay, WEEKDAY_INITIALS } from "../../core/lib/format";
import { CALENDAR_SOURCES_KEY, CALENDAR_VIEW_KEY } from "../../core/auth/store";
import { useMeetingsStore } from "../../shared/meetings/meetings-store";
import { useRecordLauncherStore } from "../../shared/meetings/launcher-store";
import { MonthGrid, TimeGrid } from "./Grids";
import { EventEditorDialog } from "./ItemUi";
import {
  addDays,
  CALENDAR_SOURCES,
  dayKey,
  daysWithItems,
  isCalendarSource,
  monthGridDays,
  SOURCE_LABELS,
  startOfDay,
  startOfMonth,
  startOfWeek,
  visibleDays,
  type CalendarItem,
  type CalendarSourceKey,
  type CalendarView,
  type SourceCounts,
} from "./model";
import { useCalendarItems } from "./use-calendar-items";

const VIEWS: CalendarView[] = ["day", "week", "month"];
const CLOCK_MS = 60_000;

export function readStoredView(): CalendarView {
  try {
    const value = localStorage.getItem(CALENDAR_VIEW_KEY);
    return VIEWS.includes(value as CalendarView) ? (value as CalendarView) : "week";
  } catch {
    return "week";
  }
}

export function readStoredSources(): Set<CalendarSourceKey> {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(CALENDAR_SOURCES_KEY) ?? "null");
    if (Array.isArray(parsed)) {
      const keys = parsed.filter((k): k is CalendarSourceKey => typeof k === "string" && isCalendarSource(k));
      if (keys.length > 0) return new Set(keys);
    }
  } catch {
    // unreadable: every source
  }
  return new Set(CALENDAR_SOURCES);
}

function store(key: string, value: string) {
  try {
    localStorage.setItem(key, value);
  } catch {
    // storage full or off: the choice lasts for this visit
  }
}

export function formatRangeLabel(view: CalendarView, cursor: Date): string {
  if (view === "month") return cursor.toLocaleDateString(undefined, { month: "long", year: "numeric" });
  if (view === "day") return cursor.toLocaleDateString(undefined, { weekday: "long", month: "long", day: "numeric" });
  const s = startOfWeek(cursor);
  const e = addDays(s, 6);
  const short = (d: Date) => d.toLocaleDateString(undefined, { month: "short", day: "numeric" });
  if (s.getFullYear() !== e.getFullYear()) return `${short(s)}, ${s.getFullYear()} – ${short(e)}, ${e.getFullYear()}`;
  if (s.getMonth() === e.getMonth()) return `${short(s)} – ${e.getDate()}, ${e.getFullYear()}`;
  return `${short(s)} – ${short(e)}, ${e.getFullYear()}`;
}

function isTextTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target.isContentEditable;
}

export function CalendarPage() {
  const [view, setView] = useState<CalendarView>(readStoredView);
  const [cursor, setCursor] = useState(() => new Date());
  const [selected, setSelected] = useState(() => new Date());
  const [shown, setShown] = useState<Set<CalendarSourceKey>>(readStoredSources);
  const [now, setNow] = useState(() => new Date());
  const [reaim, setReaim] = useState(0);
  const [sheetOpen, setSheetOpen] = useState(false);
  const [editor, setEditor] = useState<{ open: boolean; initial: { start: Date; end: Date } | null; editing: CalendarItem | null }>({
    open: false,
    initial: null,
    editing: null,
  });
  // A source switched paints the switch first; the grid drawn again for it follows, in a render React may interrupt.
  const drawnSources = useDeferredValue(shown);
  const { all, visible, counts } = useCalendarItems(drawnSources);
  // A burst of pushed events is drawn into the time grid in a render React may interrupt, so frames go on meanwhile.
  const drawnItems = useDeferredValue(visible);
  const days = useMemo(() => visibleDays(view, cursor), [view, cursor]);

  useEffect(() => {
    void useMeetingsStore.getState().loadMeetings();
  }, []);
  useEffect(() => store(CALENDAR_VIEW_KEY, view), [view]);
  useEffect(() => store(CALENDAR_SOURCES_KEY, JSON.stringify([...shown])), [shown]);
  useEffect(() => {
    const tick = () => setNow(new Date());
    const timer = window.setInterval(tick, CLOCK_MS);
    window.addEventListener("focus", tick);
    return () => {
      window.clearInterval(timer);
      window.removeEventListener("focus", tick);
    };
  }, []);

  const bump = () => setReaim((n) => n + 1);
  const changeView = useCallback((v: CalendarView) => {
    setView(v);
    bump();
  }, []);
  const step = useCallback(
    (dir: 1 | -1) =>
      setCursor((c) => (view === "day" ? addDays(c, dir) : view === "week" ? addDays(c, 7 * dir) : new Date(c.getFullYear(), c.getMonth() + dir, 1))),
    [view],
  );
  const today = useCallback(() => {
    const at = new Date();
    setCursor(at);
    setSelected(at);
    bump();
  }, []);
  const pickDay = useCallback((d: Date) => {
    setCursor(d);
    setSelected(d);
    setSheetOpen(false);
    bump();
  }, []);
  const openDay = useCallback((d: Date) => {
    setCursor(d);
    setSelected(d);
    setView("day");
    bump();
  }, []);
  const newEventAt = useCallback((start: Date) => {
    setEditor({ open: true, initial: { start, end: new Date(start.getTime() + 30 * 60_000) }, editing: null });
  }, []);
  const newEvent = useCallback(() => {
    const at = startOfDay(selected);
    at.setHours(9);
    newEventAt(at);
  }, [selected, newEventAt]);
  const edit = useCallback((item: CalendarItem) => setEditor({ open: true, initial: null, editing: item }), []);
  const toggleSource = useCallback(
    (s: CalendarSourceKey) =>
      setShown((prev) => {
        const next = new Set(prev);
        if (!next.delete(s)) next.add(s);
        return next;
      }),
    [],
  );
  // Stable, so the memoised header, sidebar and editor skip a render that changes nothing of theirs (a source switched).
  const previous = useCallback(() => step(-1), [step]);
  const next = useCallback(() => step(1), [step]);
  const openSheet = useCallback(() => setSheetOpen(true), []);
  const chooseView = useCallback((v: string) => changeView(v as CalendarView), [changeView]);
  const editorOpenChange = useCallback((open: boolean) => setEditor((s) => ({ ...s, open })), []);

  useEffect(() => {
    if (editor.open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.ctrlKey || e.metaKey || e.altKey || isTextTarget(e.target)) return;
      const actions: Record<string, () => void> = {
        d: () => changeView("day"),
        w: () => changeView("week"),
        m: () => changeView("month"),
        t: today,
        ArrowLeft: () => step(-1),
        k: () => step(-1),
        ArrowRight: () => step(1),
        j: () => step(1),
        n: newEvent,
      };
      const action = actions[e.key];
      if (!action) return;
      // Handled here: the key must not also type into the field the editor focuses ("n").
      e.preventDefault();
      action();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [editor.open, changeView, today, step, newEvent]);

  const sidebar = (
    <CalendarSidebar
      cursor={cursor}
      selected={selected}
      view={view}
      now={now}
      onPick={pickDay}
      shown={shown}
      onToggle={toggleSource}
      counts={counts}
      items={visible}
    />
  );

  // The header comes first in the Tab order, the sidebar after the grid: it still shows at the left.
  return (
    <div className="flex h-full min-h-0" data-fill-height>
      <Tabs value={view} onValueChange={chooseView} className="relative flex min-w-0 flex-1 flex-col">
        <CalendarHeader view={view} cursor={cursor} onPrevious={previous} onNext={next} onToday={today} onNewEvent={newEvent} onSidebar={openSheet} />
        <TabsContent value={view} className="mt-0 flex min-h-0 flex-1 flex-col">
          {view === "month" ? (
            <MonthGrid
              cursor={cursor}
              items={visible}
              selected={selected}
              now={now}
              onSelectDay={setSelected}
              onOpenDay={openDay}
              onQuickAdd={newEventAt}
              onEdit={edit}
            />
          ) : (
            <TimeGrid days={days} items={drawnItems} now={now} reaim={reaim} onSlot={newEventAt} onDayHeading={openDay} onOverflow={openDay} onEdit={edit} />
          )}
        </TabsContent>
        {visible.length === 0 && <EmptyCard anyItems={all.length > 0} noneShown={drawnSources.size === 0} />}
      </Tabs>
      <aside aria-label="Calendars" className="order-first hidden w-60 shrink-0 overflow-y-auto border-r border-border p-4 xl:block">
        {sidebar}
      </aside>
      <Dialog open={sheetOpen} onOpenChange={setSheetOpen}>
        <DialogContent side="right" aria-describedby={undefined} className="max-w-xs">
          <DialogHeader>
            <DialogTitle>Calendars</DialogTitle>
          </DialogHeader>
          {sidebar}
        </DialogContent>
      </Dialog>
      <EventEditorDialog open={editor.open} onOpenChange={editorOpenChange} initial={editor.initial} editing={editor.editing} />
    </div>
  );
}

function EmptyCard({ anyItems, noneShown }: { anyItems: boolean; noneShown: boolean }) {
  // Items only in hidden sources while some are shown: no card; the filter's counts say where they are.
  if (anyItems && !noneShown) return null;
  return (
    <div className="pointer-events-none absolute inset-x-0 top-1/3 flex justify-center">
      <div className="pointer-events-auto max-w-sm rounded-xl border border-border bg-card p-6 text-center shadow-xl">
        {anyItems ? (
          <>
            <p className="font-medium">No calendars shown</p>
            <p className="mt-1 text-sm text-muted-foreground">Every source is hidden. Turn one back on under “My calendars” in the sidebar.</p>
          </>
        ) : (
          <>
            <CalendarDays className="mx-auto size-8 text-muted-foreground" />
            <p className="mt-2 font-medium">Nothing scheduled</p>
            <p className="mt-1 text-sm text-muted-foreground">
              Recordings and events show up here. Connect Google or Outlook in Settings to see your external calendar.
            </p>
            <Button className="mt-4" onClick={() => useRecordLauncherStore.getState().open()}>
              <Mic /> Record now
            </Button>
          </>
        )}
      </div>
    </div>
  );
}

interface HeaderProps {
  view: CalendarView;
  cursor: Date;
  onPrevious(): void;
  onNext(): void;
  onToday(): void;
  onNewEvent(): void;
  onSidebar(): void;
}

const VIEW_TABS: [CalendarView, string, string][] = [
  ["day", "Day", "d"],
  ["week", "Week", "w"],
  ["month", "Month", "m"],
];

/** The page's header; it sits inside the page's Tabs, whose panel holds the grid of the view. */
export const CalendarHeader = memo(function CalendarHeader({ view, cursor, onPrevious, onNext, onToday, onNewEvent, onSidebar }: HeaderProps) {
  return (
    // The range is never cut: "New event" gives up its words first when the column is narrow.
    <div className="@container flex items-center gap-2 border-b border-border px-4 py-2">
      <Button variant="ghost" size="icon" aria-label="Calendars" className="xl:hidden" onClick={onSidebar}>
        <CalendarRange />
      </Button>
      <Button variant="outline" size="sm" onClick={onToday}>
        Today
      </Button>
      <Button variant="ghost" size="iconSm" aria-label="Previous" onClick={onPrevious}>
        <ChevronLeft />
      </Button>
      <Button variant="ghost" size="iconSm" aria-label="Next" onClick={onNext}>
        <ChevronRight />
      </Button>
      <h2 className="hidden shrink-0 whitespace-nowrap text-lg font-semibold sm:block" data-testid="calendar-range">
        {formatRangeLabel(view, cursor)}
      </h2>
      <div className="ml-auto" />
      <TabsList>
        {VIEW_TABS.map(([value, label, key]) => (
          <TabsTrigger key={value} value={value} title={`${label} (${key.toUpperCase()})`} aria-keyshortcuts={key}>
            {label}
          </TabsTrigger>
        ))}
      </TabsList>
      <Button size="sm" onClick={onNewEvent} aria-label="New event" title="New event (N)" aria-keyshortcuts="n">
        <Plus />
        <span className="hidden @3xl:inline">New event</span>
      </Button>
    </div>
  );
});

interface SidebarProps {
  cursor: Date;
  selected: Date;
  view: CalendarView;
  now: Date;
  onPick(day: Date): void;
  shown: ReadonlySet<string>;
  onToggle(s: CalendarSourceKey): void;
  counts: SourceCounts;
  /** The items shown, whose days the mini-month marks. */
  items: readonly CalendarItem[];
}

export function CalendarSidebar(props: SidebarProps) {
  return (
    <div className="flex flex-col gap-6">
      <MiniMonth {...props} />
      <SourceFilter shown={props.shown} onToggle={props.onToggle} counts={props.counts} />
    </div>
  );
}

const NO_MARKS: ReadonlySet<string> = new Set();
const sameKeys = (was: ReadonlySet<string>, now: ReadonlySet<string>) => (was.size === now.size && [...now].every((k) => was.has(k)) ? was : now);

/** A mini-month day as a reader hears it: the day with its month and year, not the bare number. */
const DAY_LABEL = new Intl.DateTimeFormat(undefined, { day: "numeric", month: "long", year: "numeric" });

export const MiniMonth = memo(function MiniMonth({
  cursor,
  selected,
  view,
  now,
  onPick,
  items,
}: Pick<SidebarProps, "cursor" | "selected" | "view" | "now" | "onPick" | "items">) {
  // The dots follow the grid once its frame is painted: a pass over every item that needn't hold that frame.
  const [marked, setMarked] = useState<ReadonlySet<string>>(NO_MARKS);
  // Marks as they were are kept, so a pushed event on a marked day draws nothing here.
  useEffect(() => afterNextPaint(() => setMarked((was) => sameKeys(was, daysWithItems(items)))), [items]);
  const [month, setMonth] = useState(() => startOfMonth(cursor));
  useEffect(() => setMonth(startOfMonth(cursor)), [cursor]);
  const days = useMemo(() => monthGridDays(month), [month]);
  // A formatter is built for every call: once a month, not at every render.
  const monthName = useMemo(() => month.toLocaleDateString(undefined, { month: "long", year: "numeric" }), [month]);

  // One Tab stop for the whole month: the selected day (else the 1st), and the arrow keys move between days.
  const [active, setActive] = useState(() => startOfDay(selected));
  useEffect(() => setActive(startOfDay(selected)), [selected]);
  const stop = days.some((d) => isSameDay(d, active)) ? active : month;
  const grid = useRef<HTMLDivElement>(null);
  const follow = useRef(false);
  useEffect(() => {
    if (!follow.current) return;
    follow.current = false;
    grid.current?.querySelector<HTMLElement>('button[tabindex="0"]')?.focus();
  }, [active, month]);
  const onKeyDown = (e: ReactKeyboardEvent) => {
    const to = miniMonthKeyTarget(e.key, stop);
    if (!to) return;
    // The page's own arrow keys step the calendar; here they stay in the month.
    e.preventDefault();
    e.stopPropagation();
    follow.current = true;
    setActive(to);
    if (to.getMonth() !== month.getMonth() || to.getFullYear() !== month.getFullYear()) setMonth(startOfMonth(to));
  };

  // The days drawn again only when what they show changes, not at every item pushed.
  const cells = useMemo(() => {
    const weekStart = startOfWeek(cursor);
    const weekEnd = addDays(weekStart, 7);
    return days.map((day) => {
      const isSelected = isSameDay(day, selected);
      const inWeek = view === "week" && day >= weekStart && day < weekEnd;
      return (
        <button
          key={dayKey(day)}
          type="button"
          tabIndex={isSameDay(day, stop) ? 0 : -1}
          aria-pressed={isSelected}
          aria-label={DAY_LABEL.format(day)}
          onClick={() => onPick(day)}
          className={cn(
            "relative m-0.5 flex aspect-square items-center justify-center rounded-md",
            day.getMonth() !== month.getMonth() && "text-muted-foreground",
            !isSelected && inWeek && "bg-secondary",
            !isSelected && isSameDay(day, now) && "ring-1 ring-primary",
            isSelected && "bg-primary text-primary-foreground",
          )}
        >
          {day.getDate()}
          {!isSelected && marked.has(dayKey(day)) && <span className="absolute bottom-0.5 size-1 rounded-full bg-primary" />}
        </button>
      );
    });
  }, [days, cursor, selected, view, now, month, stop, marked, onPick]);

  return (
    <div>
      <div className="mb-2 flex items-center justify-between">
        <span className="text-sm font-medium">{monthName}</span>
        <div className="flex">
          <Button variant="ghost" size="iconSm" aria-label="Previous month" onClick={() => setMonth((m) => new Date(m.getFullYear(), m.getMonth() - 1, 1))}>
            <ChevronLeft />
          </Button>
          <Button variant="ghost" size="iconSm" aria-label="Next month" onClick={() => setMonth((m) => new Date(m.getFullYear(), m.getMonth() + 1, 1))}>
            <ChevronRight />
          </Button>
        </div>
      </div>
      <div className="grid grid-cols-7 text-center text-[10px] text-muted-foreground">
        {WEEKDAY_INITIALS.map((initial, i) => (
          <span key={i}>{initial}</span>
        ))}
      </div>
      <div ref={grid} role="group" aria-label={monthName} className="grid grid-cols-7 text-center text-xs" onKeyDown={onKeyDown}>
        {cells}
      </div>
    </div>
  );
});

const MINI_MONTH_STEPS: Record<string, number> = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -7, ArrowDown: 7 };

/** The day a key moves to from `from` in the mini-month, or null for a key it doesn't use. */
export function miniMonthKeyTarget(key: string, from: Date): Date | null {
  const step = MINI_MONTH_STEPS[key];
  if (step !== undefined) return addDays(from, step);
  if (key === "Home") return startOfWeek(from);
  if (key === "End") return addDays(startOfWeek(from), 6);
  if (key === "PageUp" || key === "PageDown") {
    const dir = key === "PageUp" ? -1 : 1;
    const last = new Date(from.getFullYear(), from.getMonth() + dir + 1, 0).getDate();
    return new Date(from.getFullYear(), from.getMonth() + dir, Math.min(from.getDate(), last));
  }
  return null;
}

const SOURCE_DOTS: Record<CalendarSourceKey, string> = {
  recording: "bg-pendro-spring-soft",
  pendro: "bg-primary",
  google: "bg-pendro-moss-hi",
  outlook: "bg-pendro-sage",
};

export function SourceFilter({ shown, onToggle, counts }: Pick<SidebarProps, "shown" | "onToggle" | "counts">) {
  const navigate = useNavigate();
  return (
    <div>
      <h2 className="mb-2 text-xs font-medium uppercase tracking-wide text-muted-foreground">My calendars</h2>
      <div className="flex flex-col gap-0.5">
        {CALENDAR_SOURCES.map((source) => {
          const on = shown.has(source);
          return (
            <button
              key={source}
              type="button"
              role="switch"
              aria-checked={on}
              aria-label={`${SOURCE_LABELS[source]} (${counts[source]})`}
              onClick={() => onToggle(source)}
              className="flex items-center gap-2 rounded-md px-2 py-1.5 text-sm hover:bg-secondary"
            >
              <span className={cn("size-2.5 rounded-full", SOURCE_DOTS[source], !on && "opacity-30")} />
              <span className={cn("flex-1 text-left", !on && "text-muted-foreground line-through")}>{SOURCE_LABELS[source]}</span>
              <span className="text-xs text-muted-foreground">{counts[source]}</span>
            </button>
          );
        })}
      </div>
      <Button variant="ghost" size="sm" className="mt-2 w-full justify-start" onClick={() => navigate("/settings")}>
        <Settings2 /> Manage calendars
      </Button>
    </div>
  );
}
