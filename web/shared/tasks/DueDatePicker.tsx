// A day popover: quick picks and a month grid; every pick lands at 17:00 local.
import { useState } from "react";
import { CalendarDays, ChevronLeft, ChevronRight } from "lucide-react";
import { Button, Popover, PopoverContent, PopoverTrigger } from "../../core/ui";
import { WEEKDAY_INITIALS, isSameDay } from "../../core/lib/format";
import { cn } from "../../core/lib/cn";
import { formatDueDay } from "./due-day";

/** The calendar day `offset` days after `from`, at 17:00 local, moved off 00:00 UTC (read as "no time of day"). */
export function pickedDay(from: Date, offset = 0): Date {
  const day = new Date(from.getFullYear(), from.getMonth(), from.getDate() + offset, 17, 0, 0, 0);
  if (day.getUTCHours() === 0 && day.getUTCMinutes() === 0) day.setMinutes(1);
  return day;
}

/** 42 days from the Sunday on or before the first of the month. */
export function monthGrid(year: number, month: number): Date[] {
  const first = new Date(year, month, 1);
  return Array.from({ length: 42 }, (_, i) => new Date(year, month, 1 - first.getDay() + i));
}

export interface DueDatePickerProps {
  value: Date | null;
  onChange(value: Date | null): void;
  placeholder?: string;
  size?: "default" | "sm";
  /** Whether "No date" is offered: a field that must hold a day (an event's) takes only days. */
  clearable?: boolean;
}

export function DueDatePicker({ value, onChange, placeholder = "Set due date", size = "default", clearable = true }: DueDatePickerProps) {
  const [open, setOpen] = useState(false);
  const [viewed, setViewed] = useState(() => {
    const base = value ?? new Date();
    return new Date(base.getFullYear(), base.getMonth(), 1);
  });
  const today = new Date();
  const pick = (day: Date | null) => {
    onChange(day);
    setOpen(false);
  };
  const move = (by: number) => setViewed((v) => new Date(v.getFullYear(), v.getMonth() + by, 1));
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <Button variant="outline" size={size === "sm" ? "sm" : "default"}>
          <CalendarDays className="size-4" aria-hidden />
          {value ? formatDueDay(value) : <span className="text-muted-foreground">{placeholder}</span>}
        </Button>
      </PopoverTrigger>
      <PopoverContent align="start" side="bottom" className="p-3">
        <div className="grid grid-cols-2 gap-1">
          <Button variant="ghost" size="sm" onClick={() => pick(pickedDay(today))}>
            Today
          </Button>
          <Button variant="ghost" size="sm" onClick={() => pick(pickedDay(today, 1))}>
            Tomorrow
          </Button>
          <Button variant="ghost" size="sm" onClick={() => pick(pickedDay(today, 7))}>
            Next week
          </Button>
          {clearable && (
            <Button variant="ghost" size="sm" onClick={() => pick(null)}>
              No date
            </Button>
          )}
        </div>
        <div className="mt-3 flex items-center justify-between text-sm">
          <button type="button" aria-label="Previous month" onClick={() => move(-1)}>
            <ChevronLeft className="size-4" aria-hidden />
          </button>
          <span data-testid="viewed-month">{viewed.toLocaleDateString(undefined, { month: "long", year: "numeric" })}</span>
          <button type="button" aria-label="Next month" onClick={() => move(1)}>
            <ChevronRight className="size-4" aria-hidden />
          </button>
        </div>
        <div className="mt-2 grid grid-cols-7 gap-1 text-center text-xs">
          {WEEKDAY_INITIALS.map((d, i) => (
            <span key={i} className="text-muted-foreground">
              {d}
            </span>
          ))}
          {monthGrid(viewed.getFullYear(), viewed.getMonth()).map((day) => {
            const selected = value !== null && isSameDay(day, value);
            return (
              <button
                key={day.toISOString()}
                type="button"
                data-day={`${day.getFullYear()}-${day.getMonth() + 1}-${day.getDate()}`}
                aria-pressed={selected}
                className={cn(
                  "rounded-md py-1",
                  day.getMonth() !== viewed.getMonth() && "opacity-40",
                  selected && "bg-primary text-primary-foreground",
                  !selected && isSameDay(day, today) && "ring-1 ring-primary",
                )}
                onClick={() => pick(pickedDay(day))}
              >
                {day.getDate()}
              </button>
            );
          })}
        </div>
      </PopoverContent>
    </Popover>
  );
}
