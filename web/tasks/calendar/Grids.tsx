// The time grid of the day and week views and the month grid.
import { memo, useLayoutEffect, useMemo, useRef, type MouseEvent } from "react";
import { ChevronDown, ChevronUp } from "lucide-react";
import { cn } from "../../core/lib/cn";
import { formatTime, isSameDay } from "../../core/lib/format";
import { BlockButton, CalendarItemPopover } from "./ItemUi";
import { useStaggeredDays } from "./staggered-days";
import {
  BLOCK_GAP_PX,
  clamp,
  DAY_HEIGHT_PX,
  dayKey,
  earliestByDay,
  HOUR_HEIGHT_PX,
  HOUR_LABELS,
  itemsByDay,
  itemStyle,
  layoutAllDayRow,
  layoutDayEvents,
  MIN_BLOCK_HEIGHT_PX,
  monthGridDays,
  SLOT_MINUTES,
  startOfDay,
  topForTime,
  type CalendarBlock,
  type CalendarItem,
  type DayItems,
} from "./model";

export const WEEKDAY_SHORT_NAMES = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"] as const;
const ALL_DAY_ROW_PX = 22;
const SECOND_LINE_MIN_PX = 34;
const LAST_SLOT_MINUTES = 24 * 60 - SLOT_MINUTES;

type Edit = (item: CalendarItem) => void;

export interface TimeGridProps {
  days: Date[];
  items: readonly CalendarItem[];
  now: Date;
  reaim: number;
  onSlot(at: Date): void;
  onDayHeading(day: Date): void;
  onOverflow(day: Date): void;
  onEdit: Edit;
}

/** Where the scroll body starts: two hours before now on a range with today, else just above 08:00. */
export function reaimTop(days: readonly Date[], now: Date): number {
  return days.some((d) => isSameDay(d, now)) ? clamp(topForTime(now) - 2 * HOUR_HEIGHT_PX, 0, DAY_HEIGHT_PX) : 8 * HOUR_HEIGHT_PX - 12;
}

export function TimeGrid({ days, items, now, reaim, onSlot, onDayHeading, onOverflow, onEdit }: TimeGridProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const keys = days.map(dayKey).join(",");
  const today = dayKey(now);
  const allDayItems = useMemo(() => items.filter((i) => i.allDay), [items]);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the days are compared by their keys
  const bars = useMemo(() => layoutAllDayRow(allDayItems, days), [allDayItems, keys]);
  const rows = bars.reduce((n, b) => Math.max(n, b.row + 1), 0);
  // Each column is given its own day's items: a heavy calendar's columns don't each read them all.
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the days are compared by their keys
  const byDay = useMemo(() => itemsByDay(items, days), [items, keys]);
  const { drawn: drawnByDay, behind } = useStaggeredDays(byDay, keys);
  const columns = `repeat(${days.length}, minmax(0, 1fr))`;
  // A formatter is built for every weekday name: once a range, not at every column a burst draws.
  const headings = useMemo(
    () =>
      days.map((day) => (
        <button
          key={dayKey(day)}
          type="button"
          className="flex flex-col items-center py-1.5 text-xs text-muted-foreground hover:bg-secondary"
          onClick={() => onDayHeading(day)}
        >
          <span>{day.toLocaleDateString(undefined, { weekday: "short" })}</span>
          <span
            className={cn(
              "mt-0.5 flex size-7 items-center justify-center rounded-full text-sm text-foreground",
              isSameDay(day, now) && "bg-primary font-semibold text-primary-foreground",
            )}
          >
            {day.getDate()}
          </span>
        </button>
      )),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the days are compared by their keys
    [keys, today, onDayHeading],
  );

  useLayoutEffect(() => {
    if (scroller.current) scroller.current.scrollTop = reaimTop(days, now);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only a re-aim, another range or a new day moves the scroll position; a tick doesn't
  }, [keys, reaim, today]);

  return (
    // Its own stacking context: the now-line's z-index orders it within the grid, never above dialogs or sheets.
    <div className="isolate flex min-h-0 flex-1 flex-col">
      <div className="flex border-b border-border">
        <div className="w-14 shrink-0" />
        <div className="grid flex-1" style={{ gridTemplateColumns: columns }}>
          {headings}
        </div>
      </div>
      <div className="flex border-b border-border">
        <div className="flex w-14 shrink-0 items-center justify-end pr-2 text-[10px] text-muted-foreground">all-day</div>
        <div className="flex-1 overflow-y-auto" style={{ minHeight: 30, maxHeight: 86 }}>
          <div className="grid gap-y-0.5 py-1" style={{ gridTemplateColumns: columns, gridAutoRows: ALL_DAY_ROW_PX, minHeight: rows * ALL_DAY_ROW_PX }}>
            {bars.map((bar) => {
              const style = itemStyle(bar.item);
              return (
                <CalendarItemPopover key={bar.item.key} item={bar.item} onEdit={onEdit}>
                  <BlockButton
                    className={cn(
                      "mx-0.5 flex min-w-0 items-center gap-1.5 rounded-md px-2 text-left text-xs",
                      style.fill,
                      style.text,
                      bar.clippedLeft && "rounded-l-none",
                      bar.clippedRight && "rounded-r-none",
                    )}
                    style={{ gridColumn: `${bar.colStart + 1} / span ${bar.colSpan}`, gridRow: bar.row + 1 }}
                  >
                    <span className={cn("size-1.5 shrink-0 rounded-full", style.bar)} />
                    <span className="truncate">{bar.item.title}</span>
                  </BlockButton>
                </CalendarItemPopover>
              );
            })}
          </div>
        </div>
      </div>
      {/* Busy while a large change is still being drawn a column a frame. */}
      <div ref={scroller} className="min-h-0 flex-1 overflow-y-auto" data-testid="time-grid-body" aria-busy={behind || undefined}>
        <div className="flex" style={{ height: DAY_HEIGHT_PX }}>
          <HourGutter />
          <div className="grid flex-1" style={{ gridTemplateColumns: columns }}>
            {days.map((day, i) => (
              <DayColumn key={dayKey(day)} day={day} items={drawnByDay[i]!} now={now} onSlot={onSlot} onOverflow={onOverflow} onEdit={onEdit} />
            ))}
          </div>
        </div>
      </div>
    </div>
  );
}

const GUTTER_DAY = new Date(2000, 0, 1);

export function HourGutter() {
  return (
    <div className="relative w-14 shrink-0" aria-hidden>
      {HOUR_LABELS.map((hour) => (
        <span key={hour} className="absolute right-2 -translate-y-1/2 text-[10px] text-muted-foreground" style={{ top: hour * HOUR_HEIGHT_PX }}>
          {formatTime(new Date(GUTTER_DAY.getFullYear(), 0, 1, hour))}
        </span>
      ))}
    </div>
  );
}

/** The day's midnight plus the clicked wall-clock minutes, snapped to the slot step. */
export function slotAt(day: Date, offsetPx: number): Date {
  const minutes = (offsetPx / HOUR_HEIGHT_PX) * 60;
  const snapped = clamp(Math.floor(minutes / SLOT_MINUTES + 0.5) * SLOT_MINUTES, 0, LAST_SLOT_MINUTES);
  const at = startOfDay(day);
  at.setHours(Math.floor(snapped / 60), snapped % 60);
  return at;
}

interface DayColumnProps {
  day: Date;
  items: readonly CalendarItem[];
  now: Date;
  onSlot(at: Date): void;
  onOverflow(day: Date): void;
  onEdit: Edit;
}

export const DayColumn = memo(function DayColumn({ day, items, now, onSlot, onOverflow, onEdit }: DayColumnProps) {
  const key = dayKey(day);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- laid out per day, not per tick of the clock
  const blocks = useMemo(() => layoutDayEvents(items, day), [items, key]);
  const today = isSameDay(day, now);
  const click = (e: MouseEvent<HTMLDivElement>) => {
    onSlot(slotAt(day, e.clientY - e.currentTarget.getBoundingClientRect().top));
  };
  return (
    <div className={cn("relative border-l border-border", today && "bg-primary/[0.03]")} data-testid={`day-column-${key}`} onClick={click}>
      {HOUR_LABELS.map((hour) => (
        <div key={hour} className="pointer-events-none absolute inset-x-0 border-t border-border/60" style={{ top: hour * HOUR_HEIGHT_PX }} />
      ))}
      {blocks.map((block) => {
        const running = block.status === "recording";
        // Only what the clock changes reaches a block, so a tick redraws the running ones alone.
        return (
          <TimedBlock
            key={block.key}
            block={block}
            day={day}
            nowTop={running ? clamp(topForTime(now), 0, DAY_HEIGHT_PX) : undefined}
            ended={!running && block.end < now}
            onOverflow={onOverflow}
            onEdit={onEdit}
          />
        );
      })}
      {today && <NowLine now={now} />}
    </div>
  );
});

export function NowLine({ now }: { now: Date }) {
  return (
    <div className="pointer-events-none absolute inset-x-0 flex items-center" style={{ top: topForTime(now), zIndex: 60 }} data-testid="now-line">
      <span className="-ml-1 size-2 rounded-full bg-destructive" />
      <span className="h-px flex-1 bg-destructive" />
    </div>
  );
}

interface TimedBlockProps {
  block: CalendarBlock;
  day: Date;
  /** Where now is in the day, for a running recording's growing block. */
  nowTop?: number;
  ended: boolean;
  onOverflow(day: Date): void;
  onEdit: Edit;
}

// A day laid out again makes every block anew: one whose content is as it was is not drawn again.
const sameTimedBlock = (a: TimedBlockProps, b: TimedBlockProps) =>
  a.day === b.day && a.nowTop === b.nowTop && a.ended === b.ended && a.onOverflow === b.onOverflow && a.onEdit === b.onEdit && sameFields(a.block, b.block);

function sameFields(a: object, b: object): boolean {
  if (a === b) return true;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => {
    const x = (a as Record<string, unknown>)[key];
    const y = (b as Record<string, unknown>)[key];
    return Object.is(x, y) || (x instanceof Date && y instanceof Date && x.getTime() === y.getTime());
  });
}

export const TimedBlock = memo(function TimedBlock({ block, day, nowTop, ended, onOverflow, onEdit }: TimedBlockProps) {
  const running = block.status === "recording";
  const height = running && nowTop !== undefined ? Math.max(block.heightPx, MIN_BLOCK_HEIGHT_PX, nowTop - block.topPx) : block.heightPx;
  const place = {
    top: block.topPx,
    height,
    left: `${block.leftPct}%`,
    width: `calc(${block.widthPct}% - ${BLOCK_GAP_PX}px)`,
    zIndex: block.zIndex,
  };
  if (block.hiddenCount !== undefined) {
    return (
      <button
        type="button"
        className="absolute rounded-md bg-secondary px-1.5 text-left text-xs font-medium text-foreground hover:bg-pendro-surface-3"
        style={place}
        onClick={(e) => {
          e.stopPropagation();
          onOverflow(day);
        }}
      >
        {block.title}
      </button>
    );
  }
  const style = itemStyle(block);
  const secondLine = running ? "Recording…" : formatTime(block.start);
  const twoLines = height >= SECOND_LINE_MIN_PX;
  // The bar is the block's left edge: a heavy week draws hundreds of blocks, each an element less.
  // An ended block fades its colour, not its text, which must still read at 4.5:1. Joined by hand: no class
  // here overrides another, and a week of blocks would each run them through the merger.
  const look = `absolute overflow-hidden rounded-md border-l-4 py-0.5 pl-1.5 pr-1 text-left text-xs ${
    ended ? `bg-secondary text-muted-foreground ${style.edgeFaded}` : `${style.fill} ${style.text} ${style.edge}`
  }`;
  const label = running ? `${block.title}, recording in progress` : `${block.title}, ${secondLine}`;
  // One line, the title alone: the button holds its text itself.
  const oneLine = !running && !twoLines && !block.clippedTop && !block.clippedBottom;
  return (
    <CalendarItemPopover item={block} onEdit={onEdit}>
      <BlockButton className={`${look} ${oneLine ? "block truncate font-medium" : "flex flex-col"}`} style={place} aria-label={label} data-key={block.key}>
        {oneLine ? (
          block.title
        ) : (
          <>
            {block.clippedTop && <ChevronUp className="size-3 shrink-0" aria-hidden />}
            {running ? (
              <span className="flex min-w-0 items-center gap-1 font-medium">
                <span className="size-1.5 shrink-0 animate-pulse rounded-full bg-destructive" />
                <span className="truncate">{block.title}</span>
              </span>
            ) : (
              <span className="truncate font-medium">{block.title}</span>
            )}
            {/* The space keeps the title and the time apart as words, as the name has them. */}
            {twoLines && (
              <>
                {" "}
                <span className="truncate opacity-80">{secondLine}</span>
              </>
            )}
            {block.clippedBottom && <ChevronDown className="mt-auto size-3 shrink-0" aria-hidden />}
          </>
        )}
      </BlockButton>
    </CalendarItemPopover>
  );
}, sameTimedBlock);

// ---- month ----

export interface MonthGridProps {
  cursor: Date;
  items: readonly CalendarItem[];
  selected: Date;
  now: Date;
  onSelectDay(day: Date): void;
  onOpenDay(day: Date): void;
  onQuickAdd(at: Date): void;
  onEdit: Edit;
}

export function MonthGrid({ cursor, items, selected, now, onSelectDay, onOpenDay, onQuickAdd, onEdit }: MonthGridProps) {
  const month = cursor.getMonth();
  const days = useMemo(() => monthGridDays(cursor), [cursor]);
  const byDay = useMemo(() => earliestByDay(items, days, MONTH_CELL_ITEMS), [items, days]);
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="grid grid-cols-7 border-b border-border text-xs text-muted-foreground">
        {WEEKDAY_SHORT_NAMES.map((name) => (
          <div key={name} className="px-2 py-1.5">
            {name}
          </div>
        ))}
      </div>
      <div className="grid min-h-0 flex-1 grid-cols-7 grid-rows-6">
        {days.map((day, i) => (
          <MonthDayCell
            key={dayKey(day)}
            day={day}
            inMonth={day.getMonth() === month}
            dayItems={byDay[i]!}
            today={isSameDay(day, now)}
            selected={isSameDay(day, selected)}
            onSelectDay={onSelectDay}
            onOpenDay={onOpenDay}
            onQuickAdd={onQuickAdd}
            onEdit={onEdit}
          />
        ))}
      </div>
    </div>
  );
}

interface MonthDayCellProps {
  day: Date;
  inMonth: boolean;
  /** The day's earliest items and how many it has (the grid buckets them). */
  dayItems: DayItems<CalendarItem>;
  today: boolean;
  selected: boolean;
  onSelectDay(day: Date): void;
  onOpenDay(day: Date): void;
  onQuickAdd(at: Date): void;
  onEdit: Edit;
}

const MONTH_CELL_ITEMS = 3;

export function MonthDayCell({ day, inMonth, dayItems, today, selected, onSelectDay, onOpenDay, onQuickAdd, onEdit }: MonthDayCellProps) {
  // Only the first few by start are drawn, equal starts in the list's order; one place goes to "+N more" when there are more.
  const { first, total } = dayItems;
  const shown = useMemo(() => (total > MONTH_CELL_ITEMS ? first.slice(0, MONTH_CELL_ITEMS - 1) : first), [first, total]);
  const hidden = total - shown.length;
  // A formatter is built for every call: once a cell, not at every render.
  const firstOfMonth = useMemo(() => (day.getDate() === 1 ? `${day.toLocaleDateString(undefined, { month: "short" })} ` : null), [day]);
  return (
    <div
      className={cn(
        "flex min-h-0 flex-col gap-0.5 overflow-hidden border-b border-l border-border p-1",
        !inMonth && "bg-pendro-ink/40 text-muted-foreground",
        today && "bg-primary/[0.04]",
        selected && "ring-1 ring-inset ring-primary",
      )}
      data-testid={`month-cell-${dayKey(day)}`}
      onClick={() => onSelectDay(day)}
      onDoubleClick={() => {
        const at = startOfDay(day);
        at.setHours(9);
        onQuickAdd(at);
      }}
    >
      <div className="flex justify-end text-xs">
        <span className={cn("rounded-full px-1.5", today && "bg-primary font-semibold text-primary-foreground")}>
          {firstOfMonth}
          {day.getDate()}
        </span>
      </div>
      {shown.map((item) => (
        <MonthItem key={item.key} item={item} onEdit={onEdit} />
      ))}
      {hidden > 0 && (
        <button
          type="button"
          className="px-1 text-left text-xs text-muted-foreground hover:text-foreground"
          onClick={(e) => {
            e.stopPropagation();
            onOpenDay(day);
          }}
        >
          +{hidden} more
        </button>
      )}
    </div>
  );
}

// Memoised: a source switched leaves most of a cell's items as they were.
export const MonthItem = memo(function MonthItem({ item, onEdit }: { item: CalendarItem; onEdit: Edit }) {
  const style = itemStyle(item);
  return (
    <CalendarItemPopover item={item} onEdit={onEdit}>
      <BlockButton className="flex min-w-0 items-center gap-1 rounded px-1 text-left text-xs hover:bg-secondary">
        <span className={cn("h-3 w-0.5 shrink-0 rounded-full", style.bar, item.status === "recording" && "animate-pulse")} />
        {!item.allDay && <span className="shrink-0 text-muted-foreground">{formatTime(item.start)}</span>}
        <span className={cn("truncate", style.text)}>{item.title}</span>
      </BlockButton>
    </CalendarItemPopover>
  );
});
