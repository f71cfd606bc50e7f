import type { RealtimeChannel } from "@supabase/supabase-js";
import { supabase } from "./client";

/** Follows row changes of one table for one user on channel `name`; answers the closer. `onJoined` runs once, when the channel is joined or has failed to join (a read then still shows the rows). */
export function followRows<T extends { id: string }>(
  name: string,
  table: string,
  filter: string,
  onChange: (kind: "upsert" | "delete", row: T) => void,
  onJoined?: () => void,
): RealtimeChannel {
  let joined = false;
  return supabase
    .channel(name)
    .on("postgres_changes", { event: "*", schema: "public", table, filter }, (payload) => {
      if (payload.eventType === "DELETE") onChange("delete", payload.old as T);
      else onChange("upsert", payload.new as T);
    })
    .subscribe((status) => {
      if (joined || (status !== "SUBSCRIBED" && status !== "CHANNEL_ERROR" && status !== "TIMED_OUT")) return;
      joined = true;
      onJoined?.();
    });
}

export function replaceById<T extends { id: string }>(list: T[], row: T): T[] {
  const index = list.findIndex((r) => r.id === row.id);
  if (index < 0) return [row, ...list];
  const copy = list.slice();
  copy[index] = row;
  return copy;
}
