import { useMemo } from "react";
import { useMeetingsStore } from "../../shared/meetings/meetings-store";
import { useCalendarStore } from "../calendar-store";
import { buildCalendarItems, visibleItems } from "./model";

/** The calendar's items from the two stores: rebuilt when a list changes, filtered when the shown set changes. */
export function useCalendarItems(shown: ReadonlySet<string>) {
  const events = useCalendarStore((s) => s.events);
  const meetings = useMeetingsStore((s) => s.meetings);
  const { items: all, counts } = useMemo(() => buildCalendarItems(events, meetings), [events, meetings]);
  const visible = useMemo(() => visibleItems(all, shown, counts), [all, shown, counts]);
  return { all, visible, counts };
}
