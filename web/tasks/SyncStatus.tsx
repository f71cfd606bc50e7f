// The top bar's sync indicator. Its state is local to the window and only the
// indicator's own buttons change it: no backend or network state reaches it.
import { useState } from "react";
import { create } from "zustand";
import { Check, RotateCw, Wifi, WifiOff } from "lucide-react";
import { Button, Popover, PopoverContent, PopoverTrigger } from "../core/ui";
import { cn } from "../core/lib/cn";
import { agoText } from "../core/lib/format";

export type SyncStatus = "online" | "syncing" | "offline";

interface SyncStatusState {
  status: SyncStatus;
  pendingItems: number;
  lastSyncedAt: Date;
  setStatus(status: SyncStatus): void;
  setPending(count: number): void;
  markSynced(): void;
}

export const useSyncStatusStore = create<SyncStatusState>()((set) => ({
  status: "online",
  pendingItems: 0,
  lastSyncedAt: new Date(Date.now() - 120_000),
  setStatus: (status) => set({ status }),
  setPending: (pendingItems) => set({ pendingItems }),
  markSynced: () => set({ status: "online", pendingItems: 0, lastSyncedAt: new Date() }),
}));

const SYNC_DEMO_MS = 1200;

const DOT: Record<SyncStatus, string> = {
  online: "bg-pendro-spring",
  syncing: "bg-amber-400 animate-pulse",
  offline: "bg-destructive",
};

const HEADING: Record<SyncStatus, string> = {
  online: "All changes synced",
  syncing: "Syncing…",
  offline: "You're offline",
};

function label(status: SyncStatus, pending: number): string {
  if (status === "online") return "Synced";
  if (status === "syncing") return `Syncing ${pending}`;
  return pending === 0 ? "Offline" : `Offline · ${pending} queued`;
}

function lastSynced(at: Date): string {
  return agoText(Date.now() - at.getTime(), [{ per: 60_000, under: Infinity, text: (m) => (m === 0 ? "just now" : `${m} min ago`) }]);
}

export function SyncStatusIndicator() {
  const { status, pendingItems, lastSyncedAt } = useSyncStatusStore();
  const [open, setOpen] = useState(false);
  const Icon = status === "online" ? Wifi : status === "syncing" ? RotateCw : WifiOff;
  const syncNow = () => {
    const store = useSyncStatusStore.getState();
    store.setStatus("syncing");
    store.setPending(3);
    setTimeout(() => useSyncStatusStore.getState().markSynced(), SYNC_DEMO_MS);
  };
  const demoToggle = () => {
    const { status: was, setStatus, setPending } = useSyncStatusStore.getState();
    setStatus(was === "offline" ? "online" : "offline");
    setPending(was === "online" ? 3 : 0);
  };
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <Button variant="ghost" size="sm" className="gap-1.5">
          <span className={cn("size-2 rounded-full", DOT[status])} aria-hidden />
          <Icon className={cn(status === "syncing" && "animate-spin")} aria-hidden />
          <span className="hidden md:inline">{label(status, pendingItems)}</span>
        </Button>
      </PopoverTrigger>
      <PopoverContent align="end" className="w-80 space-y-3 p-4">
        <div className="flex items-center gap-2">
          <span className={cn("size-2 rounded-full", DOT[status])} aria-hidden />
          <div className="text-sm font-semibold">{HEADING[status]}</div>
        </div>
        <p className="text-xs text-muted-foreground">
          {status === "offline" ? `${pendingItems} item${pendingItems === 1 ? "" : "s"} waiting to sync` : `Last synced ${lastSynced(lastSyncedAt)}`}
        </p>
        <p className="text-xs text-muted-foreground">
          Pendro works offline. Recordings, transcripts, and edits sync automatically when you're back on a network.
        </p>
        <div className="flex gap-2">
          <Button size="sm" variant="secondary" onClick={syncNow}>
            <RotateCw aria-hidden />
            Sync now
          </Button>
          <Button size="sm" variant="ghost" title="Demo only · toggle state" onClick={demoToggle}>
            <Check aria-hidden />
            Demo toggle
          </Button>
        </div>
      </PopoverContent>
    </Popover>
  );
}
