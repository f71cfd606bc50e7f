// Background jobs of recording that the application root starts.
import { supabase } from "../core/backend/client";
import { loadBinding } from "../core/native/bridge";
import { getControlServerInfo as askControlServer, listenNative, showMeetingBanner, type ControlServerInfo } from "../core/native/desktop";
import { isDesktopRuntime, invoke } from "../core/native/ipc";
import { isMainWindow } from "../core/native/window-role";
import { useToastStore } from "../core/toast/store";
import { safeMeetingUrl } from "../shared/meetings/meeting-link";
import { useRecordLauncherStore } from "../shared/meetings/launcher-store";
import { getCurrentSessionMeetingId } from "../shared/meetings/meetings-store";

export const HARDWARE_PROBE_VERSION = 1;
export const HARDWARE_PROBE_MAX_AGE_MS = 2_592_000_000;
export const PENDING_MEETING_NAV_KEY = "pendro:pendingMeetingNav";

let cachedInfo: ControlServerInfo | null = null;
let pendingInfo: Promise<ControlServerInfo> | null = null;

/** The control server's port and token: cached once known, one call shared by concurrent callers, a failure forgotten. */
export function getControlServerInfo(): Promise<ControlServerInfo> {
  if (cachedInfo) return Promise.resolve(cachedInfo);
  if (!pendingInfo) {
    pendingInfo = askControlServer().then(
      (info) => {
        cachedInfo = info;
        pendingInfo = null;
        return info;
      },
      (error: unknown) => {
        pendingInfo = null;
        throw error;
      },
    );
  }
  return pendingInfo;
}

export function warmControlServerInfo(): void {
  getControlServerInfo().catch(() => undefined);
}

/** The meeting to open when the main window gains focus; companion windows leave it for the main one. */
export function takePendingMeetingNav(): string | null {
  if (!isMainWindow()) return null;
  try {
    const id = window.localStorage.getItem(PENDING_MEETING_NAV_KEY);
    if (id === null) return null;
    window.localStorage.removeItem(PENDING_MEETING_NAV_KEY);
    return id || null;
  } catch {
    return null;
  }
}

export const PRE_MEETING_SCAN_INTERVAL_MS = 60_000;
export const MEETING_BANNER_LEAD_MINUTES = 5;
export const VIDEO_EVENT_BANNER_LEAD_MINUTES = 10;
export const SCAN_HORIZON_MS = 10 * 60_000 + 30_000;
export const MIC_PROMPT_RESURFACE_MS = 2 * 60_000;
export const NOTIFIED_KEY_PREFIX = "pendro:notified:";
/** Announced keys older than this are dropped, so storage doesn't grow without end. */
export const NOTIFIED_KEY_MAX_AGE_MS = 24 * 60 * 60_000;
const UNTITLED_EVENT = "Upcoming meeting";

export const MEETING_KEYWORDS = ["meet", "meeting", "call", "sync", "standup", "stand-up", "1:1", "interview", "review"];
const VIDEO_HOSTS = ["zoom.us", "meet.google.com", "teams.microsoft.com", "webex.com"];
const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const KEYWORD_PATTERN = new RegExp(`(?<!\\w)(?:${MEETING_KEYWORDS.map(escape).join("|")})(?!\\w)`);

/** Whether an event's title and notes read like a meeting: a keyword as a whole word, or a video service's host name. */
export function looksLikeMeeting(title: string | null | undefined, notes: string | null | undefined): boolean {
  const text = `${title ?? ""}\n${notes ?? ""}`.toLowerCase();
  return KEYWORD_PATTERN.test(text) || VIDEO_HOSTS.some((host) => text.includes(host));
}

export interface BannerCandidate {
  source: "meeting" | "event";
  id: string;
  title: string;
  startsAt: Date;
  variant: "video" | "plain";
  meetingUrl: string | null;
  leadMin: number;
}

function pruneNotifiedKeys(now: number): void {
  try {
    const stale: string[] = [];
    for (let i = 0; i < window.localStorage.length; i++) {
      const key = window.localStorage.key(i);
      if (!key?.startsWith(NOTIFIED_KEY_PREFIX)) continue;
      const at = Number(window.localStorage.getItem(key));
      if (Number.isFinite(at) && now - at > NOTIFIED_KEY_MAX_AGE_MS) stale.push(key);
    }
    stale.forEach((key) => window.localStorage.removeItem(key));
  } catch {
    // Without storage there is nothing to prune.
  }
}

/** Announces the item unless it was announced before; the key is stored first, so a banner that fails isn't retried every minute. */
export async function showBannerOnce(candidate: BannerCandidate, minutesUntil: number): Promise<void> {
  const key = `${NOTIFIED_KEY_PREFIX}${candidate.variant}:${candidate.source}:${candidate.id}`;
  try {
    if (window.localStorage.getItem(key) !== null) return;
    window.localStorage.setItem(key, String(Date.now()));
  } catch {
    // Not remembered; the announcement goes on.
  }
  if (candidate.source === "meeting") {
    try {
      window.localStorage.setItem(PENDING_MEETING_NAV_KEY, candidate.id);
    } catch {
      // The main window just won't open it on focus.
    }
  }
  try {
    await showMeetingBanner({
      meetingId: candidate.id,
      title: candidate.title,
      minutesUntil,
      meetingUrl: candidate.variant === "video" ? candidate.meetingUrl : null,
      variant: candidate.variant,
      source: candidate.source,
    });
  } catch (failure) {
    console.debug("show_meeting_banner failed", failure);
  }
}

interface MeetingRow {
  id: string;
  title: string | null;
  starts_at: string | null;
}
interface EventRow extends MeetingRow {
  notes: string | null;
  metadata: unknown;
}

/** One look for meetings and events starting within the next 10½ minutes; never fails. */
export async function scanUpcomingMeetings(): Promise<void> {
  try {
    const user = (await supabase.auth.getUser()).data.user;
    if (!user) return;
    const now = Date.now();
    pruneNotifiedKeys(now);
    const from = new Date(now).toISOString();
    const to = new Date(now + SCAN_HORIZON_MS).toISOString();
    const candidates: BannerCandidate[] = [];

    const meetings = await supabase
      .from("meetings")
      .select("id, title, starts_at, status")
      .eq("owner_id", user.id)
      .eq("status", "scheduled")
      .gte("starts_at", from)
      .lte("starts_at", to)
      .limit(20);
    for (const row of meetings.error ? [] : ((meetings.data ?? []) as MeetingRow[])) {
      if (!row.starts_at) continue;
      const title = row.title?.trim() ? row.title : "Untitled meeting";
      candidates.push({
        source: "meeting",
        id: row.id,
        title,
        startsAt: new Date(row.starts_at),
        variant: "plain",
        meetingUrl: null,
        leadMin: MEETING_BANNER_LEAD_MINUTES,
      });
    }

    const events = await supabase
      .from("calendar_events")
      .select("id, title, notes, starts_at, metadata")
      .eq("owner_id", user.id)
      .is("deleted_at", null)
      .gte("starts_at", from)
      .lte("starts_at", to)
      .limit(50);
    for (const row of events.error ? [] : ((events.data ?? []) as EventRow[])) {
      if (!row.starts_at) continue;
      // A blank title would fail the banner; it is announced under a name of its own.
      const title = row.title?.trim() ? row.title : UNTITLED_EVENT;
      const base = { source: "event" as const, id: row.id, title, startsAt: new Date(row.starts_at) };
      const url = safeMeetingUrl(row.metadata);
      if (url) candidates.push({ ...base, variant: "video", meetingUrl: url, leadMin: VIDEO_EVENT_BANNER_LEAD_MINUTES });
      else if (looksLikeMeeting(row.title ?? "", row.notes))
        candidates.push({ ...base, variant: "plain", meetingUrl: null, leadMin: MEETING_BANNER_LEAD_MINUTES });
    }

    for (const candidate of candidates) {
      const minutes = Math.max(0, Math.round((candidate.startsAt.getTime() - now) / 60_000));
      if (minutes > candidate.leadMin) continue;
      await showBannerOnce(candidate, minutes);
    }
  } catch (failure) {
    console.debug("pre-meeting notifier scan failed", failure);
  }
}

let notifierStarted = false;
/** Once per window inside the shell: a scan now and every minute for the life of the page. */
export function startPreMeetingNotifier(): void {
  if (notifierStarted || !isDesktopRuntime()) return;
  notifierStarted = true;
  void scanUpcomingMeetings();
  setInterval(() => void scanUpcomingMeetings(), PRE_MEETING_SCAN_INTERVAL_MS);
}

let micListenerStarted = false;
let micPromptShown = false;
let micPromptChecking = false;
let osPromptAt = 0;

const captureRunning = () =>
  getCurrentSessionMeetingId().then(
    (id) => id !== null,
    () => false,
  );

/** The in-window offer to record; at most once per prompt, and never while a capture runs. */
export async function showMicOnToast(): Promise<void> {
  osPromptAt = 0;
  if (await captureRunning()) return;
  const store = useToastStore.getState();
  const id = store.push({
    title: "Mic is on — start recording?",
    description: "Pendro can capture and summarize this conversation.",
    variant: "info",
    duration: 0,
    action: {
      label: "Start recording",
      onClick: () => {
        useToastStore.getState().dismiss(id);
        useRecordLauncherStore.getState().quickStart();
      },
    },
  });
}

async function onMicOn(): Promise<void> {
  if (micPromptShown || micPromptChecking) return;
  micPromptChecking = true;
  try {
    if (await captureRunning()) return;
    micPromptShown = true;
  } finally {
    micPromptChecking = false;
  }
  osPromptAt = Date.now();
  try {
    const notification = await loadBinding("notification");
    const granted = (await notification.isPermissionGranted()) || (await notification.requestPermission()) === "granted";
    if (granted) await notification.sendNotification({ title: "Your mic just turned on", body: "Record this conversation with Pendro?" });
  } catch {
    // The toast on focus still offers it.
  }
  if (document.hasFocus()) await showMicOnToast();
}

/** In the main window inside the shell, once: another program's use of the microphone offers a recording. */
export function listenForMicOn(): void {
  if (micListenerStarted || !isDesktopRuntime() || !isMainWindow()) return;
  micListenerStarted = true;
  listenNative("system_mic_on", () => void onMicOn()).catch(() => {
    micListenerStarted = false;
  });
}

/** On focus of the main window: the toast for an operating-system prompt of the last 2 minutes. */
export function resurfaceMicPrompt(): void {
  if (!isMainWindow() || osPromptAt === 0) return;
  if (Date.now() - osPromptAt > MIC_PROMPT_RESURFACE_MS) {
    osPromptAt = 0;
    return;
  }
  void showMicOnToast();
}

type Probe = Record<string, unknown> & { probe_version?: unknown; probed_at_unix_ms?: unknown };

/** Fresh only when of this version and 0 ≤ age < 30 days: a probe exactly 30 days old or stamped in the future is measured again. */
export function probeIsFresh(probe: unknown, now: number): boolean {
  if (!probe || typeof probe !== "object") return false;
  const { probe_version: version, probed_at_unix_ms: at } = probe as Probe;
  if (version !== HARDWARE_PROBE_VERSION || typeof at !== "number") return false;
  const age = now - at;
  return age >= 0 && age < HARDWARE_PROBE_MAX_AGE_MS;
}

/** Re-measures and stores the machine's probe when it's missing, of another version, too old or dated in the future. */
export async function ensureHardwareProbe(userId: string): Promise<void> {
  if (!isDesktopRuntime()) return;
  try {
    const { data, error } = await supabase.from("profiles").select("metadata").eq("id", userId).maybeSingle<{ metadata: Record<string, unknown> | null }>();
    if (error || !data) return;
    const metadata = data.metadata && typeof data.metadata === "object" ? data.metadata : {};
    if (probeIsFresh(metadata.hw_score, Date.now())) return;
    let probe: unknown;
    try {
      probe = await invoke("run_hardware_probe");
    } catch (failure) {
      console.warn("hw_probe invoke failed:", failure);
      return;
    }
    const { error: writeError } = await supabase
      .from("profiles")
      .update({ metadata: { ...metadata, hw_score: probe } })
      .eq("id", userId);
    if (writeError) throw writeError;
  } catch (failure) {
    console.warn("hw_probe failed (non-fatal):", failure);
  }
}

let backfillStarted = false;
/** Once per window: fills in missing meeting embeddings, a batch at a time, up to 50 batches. */
export async function backfillMeetingEmbeddings(): Promise<void> {
  if (backfillStarted) return;
  backfillStarted = true;
  try {
    for (let i = 0; i < 50; i++) {
      const { data, error } = await supabase.functions.invoke("backfill-meeting-embeddings", { body: {} });
      if (error || !data || (data as { has_more?: unknown }).has_more !== true) return;
    }
  } catch {
    // Best effort; the next window load tries again.
  }
}
