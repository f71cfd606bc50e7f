import type { RealtimeChannel } from "@supabase/supabase-js";
import { supabase } from "../core/backend/client";

/** Follows row changes of one table for one user on channel `name`; answers the closer. */
export function followRows<T extends { id: string }>(
  name: string,
  table: string,
  filter: string,
  onChange: (kind: "upsert" | "delete", row: T) => void,
): RealtimeChannel {
  return supabase
    .channel(name)
    .on("postgres_changes", { event: "*", schema: "public", table, filter }, (payload) => {
      if (payload.eventType === "DELETE") onChange("delete", payload.old as T);
      else onChange("upsert", payload.new as T);
    })
    .subscribe();
}

export function replaceById<T extends { id: string }>(list: T[], row: T): T[] {
  const index = list.findIndex((r) => r.id === row.id);
  if (index < 0) return [row, ...list];
  const copy = list.slice();
  copy[index] = row;
  return copy;
}
