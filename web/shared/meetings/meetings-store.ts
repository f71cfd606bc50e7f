import { create } from "zustand";
import { toast, useToastStore } from "../../core/toast/store";
import { supabase } from "../../core/backend/client";
import { useAuthStore } from "../../core/auth/store";
import { joinUserStores } from "../../core/auth/user-stores";
import { getCurrentSessionMeetingId } from "../../core/native/desktop";
import { isMainWindow } from "../../core/native/window-role";
import { useWorkspaceStore } from "../workspaces/store";
import { errorMessage } from "../../core/lib/errors";
import { isRecord } from "../../core/lib/is-record";
import { startFinalizeFunction } from "./finalize-function";

export type MeetingStatus = "scheduled" | "recording" | "paused" | "processing" | "completed" | "failed" | "discarded";

export interface MeetingParticipant {
  name: string;
  initials?: string;
  email?: string;
  external?: boolean;
}

export interface Meeting {
  id: string;
  owner_id: string;
  workspace_id: string | null;
  title: string | null;
  description: string | null;
  notes: string | null;
  kind: "meeting" | "solo" | string;
  source: string;
  /** One of MeetingStatus; other values are read as the live page's (see the meeting route). */
  status: MeetingStatus | string;
  starts_at: string;
  created_at: string;
  recording_started_at: string | null;
  recording_ended_at: string | null;
  duration_seconds: number | null;
  participants: unknown[] | null;
  account_id: string | null;
  visibility: string | null;
  metadata: Record<string, unknown> | null;
}

export const MEETINGS_LIMIT = 200;
/** The statuses a failing live page may turn into "failed": never a meeting that has been completed meanwhile. */
export const FAILABLE_STATUSES = ["recording", "paused"];

export interface CreateMeetingOptions {
  title?: string;
  kind?: "meeting" | "solo";
  source?: string;
  startsAt?: Date;
  description?: string;
}

interface MeetingsState {
  meetings: Meeting[];
  isLoading: boolean;
  lastError: string | null;
  loadMeetings(): Promise<void>;
  getMeeting(id: string): Promise<Meeting | null>;
  createMeeting(options?: CreateMeetingOptions): Promise<Meeting>;
  updateMeetingStatus(id: string, status: MeetingStatus): Promise<void>;
  renameMeeting(id: string, title: string): Promise<void>;
  upsertMeeting(meeting: Meeting): void;
  deleteMeeting(id: string): Promise<boolean>;
  clear(): void;
}

export { getCurrentSessionMeetingId };

const settling = new Map<string, number>();
const settledWaiters = new Map<string, (() => void)[]>();

/** Spares a meeting whose stop is still settling in this window (End, a pause, a finish) from the reaper, until the answer is called. */
export function holdFromReaping(meetingId: string): () => void {
  settling.set(meetingId, (settling.get(meetingId) ?? 0) + 1);
  let released = false;
  return () => {
    if (released) return;
    released = true;
    const left = (settling.get(meetingId) ?? 1) - 1;
    if (left > 0) return void settling.set(meetingId, left);
    settling.delete(meetingId);
    settledWaiters.get(meetingId)?.forEach((done) => done());
    settledWaiters.delete(meetingId);
  };
}

/** Settles once no stop of the meeting is settling in this window; null when none is. */
export function whenSettled(meetingId: string): Promise<void> | null {
  if (!settling.has(meetingId)) return null;
  return new Promise((resolve) => settledWaiters.set(meetingId, [...(settledWaiters.get(meetingId) ?? []), resolve]));
}

// Meetings made in this window whose capture hasn't been seen running yet: a
// reap between the insert and the capture's start would fail them.
const created = new Set<string>();
// This window's reap in flight: an insert waits for it, else a reap asked for
// before the insert could run after it.
let reaping: Promise<void> | null = null;
// Counts the list's loads: a dropped answer leaves the loading flag to a newer load, if one started.
let loads = 0;

export const INTERRUPTED_NOTICE = "Your last recording was interrupted — what was transcribed is saved";

let openMeeting: (meetingId: string) => void = () => undefined;

/** How the interrupted recording's notice opens its meeting: the app hands in its navigation. */
export function setMeetingOpener(open: (meetingId: string) => void): void {
  openMeeting = open;
}

/**
 * The reaper finished meetings whose app died mid-recording from the lines
 * they have: each gets the finishing work of any completed meeting, and the
 * user hears of it once (the next reap finds it completed).
 */
function finishInterrupted(answer: unknown): void {
  const recovered = isRecord(answer) && Array.isArray(answer.recovered) ? answer.recovered.filter((id): id is string => typeof id === "string") : [];
  for (const meetingId of recovered) {
    void startFinalizeFunction(meetingId);
    const id = useToastStore.getState().push({
      title: INTERRUPTED_NOTICE,
      variant: "info",
      duration: 0,
      action: {
        label: "Open meeting",
        onClick: () => {
          useToastStore.getState().dismiss(id);
          openMeeting(meetingId);
        },
      },
    });
  }
}

const replaced = (list: Meeting[], row: Meeting) => list.map((m) => (m.id === row.id ? row : m));
const upserted = (list: Meeting[], row: Meeting) => (list.some((m) => m.id === row.id) ? replaced(list, row) : [row, ...list]);

export const useMeetingsStore = create<MeetingsState>()((set, get) => ({
  meetings: [],
  isLoading: false,
  lastError: null,

  async loadMeetings() {
    const userId = useAuthStore.getState().user?.id ?? null;
    const workspace = useWorkspaceStore.getState().activeWorkspaceId;
    // An answer for a user who has left, or for a workspace no longer active, is dropped.
    const current = () => useAuthStore.getState().user?.id === userId && useWorkspaceStore.getState().activeWorkspaceId === workspace;
    const load = ++loads;
    // With no newer load, the workspace that became active meanwhile (the first one the workspaces' load
    // picks, say) is read now; for a user who has left, the flag goes down.
    const dropped = async () => {
      if (load !== loads) return;
      if (userId !== null && useAuthStore.getState().user?.id === userId) return get().loadMeetings();
      set({ isLoading: false });
    };
    set({ isLoading: true, lastError: null });
    try {
      // Reaping changes rows: only the main window does it, so the companion windows' loads don't repeat it.
      if (isMainWindow()) {
        const running = await getCurrentSessionMeetingId().catch(() => null);
        if (running) created.delete(running);
        const spared = new Set([...(running ? [running] : []), ...settling.keys(), ...created]);
        // The reaper spares one meeting: with more to spare, this visit leaves reaping to a later one.
        if (spared.size <= 1) {
          const [only] = spared;
          const reap = (async () => {
            try {
              const answer = await supabase.rpc("reap_stale_recordings", only ? { p_exclude_meeting_id: only } : {});
              if (answer.error) console.warn("reap_stale_recordings failed", answer.error);
              else finishInterrupted(answer.data);
            } catch (failure) {
              console.warn("reap_stale_recordings failed", failure);
            }
          })();
          reaping = reap;
          await reap;
          if (reaping === reap) reaping = null;
        }
      }
      let query = supabase.from("meetings").select("*");
      if (workspace) query = query.eq("workspace_id", workspace);
      const { data, error } = await query.order("created_at", { ascending: false }).limit(MEETINGS_LIMIT);
      if (!current()) return dropped();
      if (error) set({ isLoading: false, lastError: error.message });
      else {
        const meetings = (data ?? []) as Meeting[];
        // A made meeting that is no longer recording (failed to start, ended) needs no sparing.
        for (const m of meetings) if (m.status !== "recording") created.delete(m.id);
        set({ isLoading: false, meetings });
      }
    } catch (error) {
      if (current()) set({ isLoading: false, lastError: errorMessage(error) });
      else return dropped();
    }
  },

  async getMeeting(id) {
    const listed = get().meetings.find((m) => m.id === id);
    if (listed) return listed;
    const { data, error } = await supabase.from("meetings").select("*").eq("id", id).maybeSingle<Meeting>();
    if (error || !data) {
      set({ lastError: error?.message || "Meeting not found" });
      return null;
    }
    set((s) => ({ meetings: upserted(s.meetings, data) }));
    return data;
  },

  async createMeeting(options = {}) {
    set({ lastError: null });
    let ownerId: string | undefined;
    try {
      ownerId = (await supabase.auth.getUser()).data.user?.id;
    } catch {
      ownerId = undefined;
    }
    if (!ownerId) throw new Error("Not signed in");
    const workspaces = useWorkspaceStore.getState();
    const active = workspaces.active();
    const now = new Date().toISOString();
    const row: Record<string, unknown> = {
      owner_id: ownerId,
      title: options.title ?? (options.kind === "solo" ? "Voice memo" : "Untitled meeting"),
      source: options.source ?? "local",
      kind: options.kind ?? "meeting",
      status: "recording",
      starts_at: (options.startsAt ?? new Date()).toISOString(),
      recording_started_at: now,
      description: options.description ?? null,
      ...(active?.default_meeting_visibility ? { visibility: active.default_meeting_visibility } : {}),
      ...(active ? { workspace_id: active.id } : {}),
    };
    if (reaping) await reaping;
    const { data, error } = await supabase.from("meetings").insert(row).select("*").maybeSingle<Meeting>();
    if (data) created.add(data.id);
    if (error || !data) {
      const message = error?.message || "Failed to create meeting";
      set({ lastError: message });
      throw new Error(message);
    }
    set((s) => ({ meetings: upserted(s.meetings, data) }));
    return data;
  },

  async updateMeetingStatus(id, status) {
    const change: Record<string, unknown> = { status };
    if (status === "completed") change.recording_ended_at = new Date().toISOString();
    let query = supabase.from("meetings").update(change).eq("id", id);
    if (status === "failed") query = query.in("status", FAILABLE_STATUSES);
    const { data, error } = await query.select("*").maybeSingle<Meeting>();
    if (error || !data) {
      set({ lastError: error?.message || "Failed to update meeting" });
      // A "failed" the row no longer takes (completed meanwhile): the list follows what is stored.
      if (!error && status === "failed") {
        const stored = await supabase.from("meetings").select("*").eq("id", id).maybeSingle<Meeting>();
        if (stored.data) set((s) => ({ meetings: replaced(s.meetings, stored.data!) }));
      }
      return;
    }
    set((s) => ({ meetings: replaced(s.meetings, data) }));
  },

  async renameMeeting(id, title) {
    const next = title.trim();
    const listed = get().meetings.find((m) => m.id === id);
    if (!next || listed?.title === next) return;
    const previous = listed?.title ?? null;
    set((s) => ({ lastError: null, meetings: s.meetings.map((m) => (m.id === id ? { ...m, title: next } : m)) }));
    const { data, error } = await supabase.from("meetings").update({ title: next }).eq("id", id).select("*").maybeSingle<Meeting>();
    if (error || !data) {
      set((s) => ({
        lastError: error?.message || "Failed to rename meeting",
        meetings: s.meetings.map((m) => (m.id === id ? { ...m, title: previous } : m)),
      }));
      toast.error("Couldn't rename meeting", error?.message || "The meeting wasn't changed.");
      return;
    }
    set((s) => ({ meetings: replaced(s.meetings, data) }));
  },

  upsertMeeting(meeting) {
    set((s) => ({ meetings: upserted(s.meetings, meeting) }));
  },

  async deleteMeeting(id) {
    // The row rule hides a row the caller may not delete instead of failing: nothing deleted is a failure too.
    const { data, error } = await supabase.from("meetings").delete().eq("id", id).select("id");
    if (error || !data?.length) {
      set({ lastError: error?.message || "Failed to delete meeting" });
      return false;
    }
    set((s) => ({ meetings: s.meetings.filter((m) => m.id !== id) }));
    return true;
  },

  clear: () => {
    created.clear();
    set({ meetings: [], isLoading: false, lastError: null });
  },
}));

joinUserStores("meetings", () => useMeetingsStore.getState().clear());
