// The item popover, the timed block's button and the event editor.
import {
  cloneElement,
  forwardRef,
  memo,
  useEffect,
  useRef,
  useState,
  type ComponentPropsWithoutRef,
  type MouseEvent,
  type ReactElement,
  type SyntheticEvent,
} from "react";
import { useNavigate } from "react-router";
import { CalendarClock, CalendarDays, ExternalLink, Mic, Pencil, Trash2 } from "lucide-react";
import { Badge, Button, Dialog, DialogContent, DialogHeader, DialogTitle, Input, Popover, PopoverContent, PopoverTrigger } from "../../core/ui";
import { formatTime } from "../../core/lib/format";
import { errorMessage } from "../../core/lib/errors";
import { toast } from "../../core/toast/store";
import { looksLikeOnlineMeeting, meetingLinkHost } from "../../shared/meetings/meeting-link";
import { useRecordCallPress } from "../record-call";
import { DueDatePicker } from "../../shared/tasks/DueDatePicker";
import { EventGoneError, useCalendarStore } from "../calendar-store";
import { isCalendarSource, itemStyle, SOURCE_LABELS, type CalendarItem } from "./model";

const stop = (e: SyntheticEvent) => e.stopPropagation();

/** A block's trigger: its click never counts as a click on the free column beneath. */
export const BlockButton = forwardRef<HTMLButtonElement, ComponentPropsWithoutRef<"button">>(({ onClick, ...props }, ref) => (
  <button
    ref={ref}
    type="button"
    {...props}
    onClick={(e) => {
      e.stopPropagation();
      onClick?.(e);
    }}
  />
));
BlockButton.displayName = "BlockButton";

interface ItemPopoverProps {
  item: CalendarItem;
  onEdit(item: CalendarItem): void;
  children: ReactElement<ComponentPropsWithoutRef<"button">>;
}

export function CalendarItemPopover({ item, onEdit, children }: ItemPopoverProps) {
  // The popover (its anchor, portal and presence) joins at the first opening and stays for the closing animations.
  const [opened, setOpened] = useState(false);
  // Until then the trigger stands alone: a popover's anchor, set at its mount, would draw a month's items twice
  // before their first frame, and a week's hundreds of blocks would each keep the popover's state.
  if (!opened) {
    return cloneElement(children, {
      "aria-haspopup": "dialog",
      "aria-expanded": false,
      "data-state": "closed",
      onClick: (e: MouseEvent<HTMLButtonElement>) => {
        children.props.onClick?.(e);
        if (!e.defaultPrevented) setOpened(true);
      },
    } as ComponentPropsWithoutRef<"button">);
  }
  return (
    <OpenedItemPopover item={item} onEdit={onEdit}>
      {children}
    </OpenedItemPopover>
  );
}

function OpenedItemPopover({ item, onEdit, children }: ItemPopoverProps) {
  // Joined by the first opening: open from the start.
  const [open, setOpen] = useState(true);
  const { busy, press } = useRecordCallPress();
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>{children}</PopoverTrigger>
      <PopoverContent side="right" align="start" className="w-80 p-4" aria-label={item.title} onClick={stop} onDoubleClick={stop} onMouseDown={stop}>
        <ItemDetails item={item} onEdit={onEdit} busy={busy} press={press} close={() => setOpen(false)} />
      </PopoverContent>
    </Popover>
  );
}

interface ItemDetailsProps {
  item: CalendarItem;
  onEdit(item: CalendarItem): void;
  busy: boolean;
  press(call: { title: string | null; meetingUrl: string | null }): void;
  close(): void;
}

// Built only while the popover is open: a month of blocks would otherwise format and test every item's details.
function ItemDetails({ item, onEdit, busy, press, close }: ItemDetailsProps) {
  const navigate = useNavigate();
  const deleteEvent = useCalendarStore((s) => s.deleteEvent);
  const style = itemStyle(item);
  const Icon = style.icon;
  const ownEvent = item.sourceKey === "pendro" && item.eventId !== undefined;
  const online = item.meetingUrl !== null || looksLikeOnlineMeeting({ meetingUrl: item.meetingUrl, title: item.title, notes: item.notes });
  const host = item.meetingUrl ? meetingLinkHost(item.meetingUrl) : null;
  const timeLine = item.allDay ? "All day" : item.status === "recording" ? "In progress" : `${formatTime(item.start)} – ${formatTime(item.end)}`;

  const openAndRecord = () => {
    press({ title: item.title, meetingUrl: item.meetingUrl });
    close();
  };

  return (
    <>
      <div className="flex items-start gap-3">
        <span className={`flex size-9 shrink-0 items-center justify-center rounded-lg ${style.fill}`}>
          <Icon className={`size-4 ${style.iconColor}`} />
        </span>
        <div className="min-w-0">
          <p className="break-words font-medium">{item.title}</p>
          <p className="text-xs text-muted-foreground">{timeLine}</p>
        </div>
      </div>
      <div className="mt-3 flex flex-wrap gap-1.5">
        <Badge variant="outline">
          <CalendarDays className="mr-1 size-3" />
          {isCalendarSource(item.sourceKey) ? SOURCE_LABELS[item.sourceKey] : SOURCE_LABELS.google}
        </Badge>
        {item.status === "recording" && (
          <Badge variant="danger">
            <span className="mr-1 size-1.5 animate-pulse rounded-full bg-current" />
            Live
          </Badge>
        )}
        {item.status === "processing" && <Badge variant="accent">Processing</Badge>}
        {item.status === "failed" && <Badge variant="danger">Failed</Badge>}
        {item.syncState === "local_only" && <Badge variant="secondary">Not synced</Badge>}
      </div>
      {item.notes && <p className="mt-3 line-clamp-4 whitespace-pre-line break-words text-sm text-muted-foreground">{item.notes}</p>}
      <div className="mt-3 flex flex-col gap-1.5">
        {item.meetingId && (
          <Button variant="secondary" size="sm" onClick={() => navigate(`/meeting/${item.meetingId}`)}>
            <Mic /> Open recording
          </Button>
        )}
        {online && (
          <Button size="sm" disabled={busy} title={host ? `Open ${host} and start recording` : "Start recording this meeting"} onClick={openAndRecord}>
            <ExternalLink /> Open &amp; Record
          </Button>
        )}
        {ownEvent && (
          <div className="flex gap-1.5">
            <Button
              variant="outline"
              size="sm"
              className="flex-1"
              onClick={() => {
                close();
                onEdit(item);
              }}
            >
              <Pencil /> Edit
            </Button>
            <Button
              variant="outline"
              size="sm"
              className="flex-1"
              onClick={() => {
                void deleteEvent(item.eventId!);
                close();
              }}
            >
              <Trash2 /> Delete
            </Button>
          </div>
        )}
      </div>
    </>
  );
}

// ---- the event editor ----

const pad = (n: number) => String(n).padStart(2, "0");
const timeText = (d: Date) => `${pad(d.getHours())}:${pad(d.getMinutes())}`;

/** "HH:MM" at `date`; a missing or unreadable part counts as 0. */
export function atTimeText(date: Date, text: string): Date {
  const [h, m] = text.split(":").map((part) => Number.parseInt(part ?? "", 10));
  const at = new Date(date);
  at.setHours(Number.isFinite(h) ? h! : 0, Number.isFinite(m) ? m! : 0, 0, 0);
  return at;
}

/** The editor's span: an end at or before the start gives 30 minutes from the start. */
export function editorSpan(date: Date, start: string, end: string): { startsAt: Date; endsAt: Date } {
  const startsAt = atTimeText(date, start);
  const endAt = atTimeText(date, end);
  return { startsAt, endsAt: endAt > startsAt ? endAt : new Date(startsAt.getTime() + 30 * 60_000) };
}

export interface EventEditorProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  initial: { start: Date; end: Date } | null;
  editing: CalendarItem | null;
}

// Memoised: the page renders again on every change of its own (a source switched), the closed editor needn't.
export const EventEditorDialog = memo(function EventEditorDialog({ open, onOpenChange, initial, editing }: EventEditorProps) {
  const [title, setTitle] = useState("");
  const [date, setDate] = useState(() => new Date());
  const [start, setStart] = useState("09:00");
  const [end, setEnd] = useState("09:30");
  const [notes, setNotes] = useState("");
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);
  const events = useCalendarStore((s) => s.events);

  useEffect(() => {
    if (!open) return;
    if (editing) {
      setTitle(editing.title === "Untitled" ? "" : editing.title);
      setDate(editing.start);
      setStart(timeText(editing.start));
      setEnd(timeText(editing.end));
      setNotes(editing.notes ?? "");
    } else if (initial) {
      setTitle("");
      setNotes("");
      setDate(initial.start);
      setStart(timeText(initial.start));
      setEnd(timeText(initial.end));
    }
  }, [open, initial, editing]);

  const { startsAt, endsAt } = editorSpan(date, start, end);
  // Only an open editor shows conflicts; the closed one is rendered with every change of the page.
  const conflicts = open ? events.filter((e) => e.id !== editing?.eventId && e.startsAt < endsAt && e.endsAt > startsAt) : [];
  const trimmed = title.trim();

  const save = async () => {
    if (!trimmed || savingRef.current) return;
    savingRef.current = true;
    setSaving(true);
    const note = notes.trim();
    try {
      if (editing?.eventId) {
        await useCalendarStore.getState().updateEvent(editing.eventId, { title: trimmed, notes: note || null, startsAt, endsAt });
        toast.success("Event updated");
      } else {
        await useCalendarStore.getState().addEvent({ title: trimmed, ...(note ? { notes: note } : {}), startsAt, endsAt });
        toast.success("Saved to Pendro", "Stays on your Pendro calendar.");
      }
      onOpenChange(false);
    } catch (error) {
      // The store has said the event is gone; there is nothing left to edit.
      if (error instanceof EventGoneError) onOpenChange(false);
      else toast.error("Couldn't save event", errorMessage(error) || "Unknown error");
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  const [first, ...more] = conflicts;
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent aria-describedby={undefined}>
        <DialogHeader>
          <DialogTitle>{editing ? "Edit event" : "New event"}</DialogTitle>
        </DialogHeader>
        <Input
          autoFocus
          aria-label="Title"
          placeholder="Add a title"
          value={title}
          onChange={(e) => setTitle(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              void save();
            }
          }}
        />
        <div className="flex items-center gap-2">
          {/* The picker's own time of day gives way to the time fields; an event always has a day. */}
          <div role="group" aria-label="Date">
            <DueDatePicker size="sm" placeholder="Date" clearable={false} value={date} onChange={(day) => day && setDate(day)} />
          </div>
          <Input
            inputMode="numeric"
            maxLength={5}
            placeholder="HH:MM"
            aria-label="Start time"
            className="w-20"
            value={start}
            onChange={(e) => setStart(e.target.value)}
          />
          <span aria-hidden>–</span>
          <Input
            inputMode="numeric"
            maxLength={5}
            placeholder="HH:MM"
            aria-label="End time"
            className="w-20"
            value={end}
            onChange={(e) => setEnd(e.target.value)}
          />
        </div>
        <Input
          placeholder="Notes (optional)"
          value={notes}
          onChange={(e) => setNotes(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && e.preventDefault()}
        />
        {first && (
          <p className="flex items-center gap-2 text-sm text-amber-400" role="note">
            <CalendarClock className="size-4 shrink-0" />
            <span>
              You also have {first.title || "an event"}
              {more.length > 0 ? ` +${more.length} more` : ""} at {formatTime(startsAt)}.
            </span>
          </p>
        )}
        {!editing && <p className="text-xs text-muted-foreground">Saved to your Pendro calendar — not pushed to Google or Outlook.</p>}
        <div className="flex justify-end gap-2">
          <Button variant="ghost" onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button disabled={!trimmed || saving} onClick={() => void save()}>
            {editing ? "Save" : "Add event"}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
});
