// Background jobs of recording that the application root starts.
import { supabase } from "../core/backend/client";
import { getControlServerInfo as askControlServer, type ControlServerInfo } from "../core/native/desktop";
import { isDesktopRuntime, invoke } from "../core/native/ipc";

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

/** The meeting to open when a window gains focus, taken so only one window opens it. */
export function takePendingMeetingNav(): string | null {
  try {
    const id = window.localStorage.getItem(PENDING_MEETING_NAV_KEY);
    if (id === null) return null;
    window.localStorage.removeItem(PENDING_MEETING_NAV_KEY);
    return id || null;
  } catch {
    return null;
  }
}

// The pre-meeting banner and the microphone prompt are not built yet: these
// keep their once-per-window rule and start nothing.
let notifierStarted = false;
export function startPreMeetingNotifier(): void {
  if (notifierStarted || !isDesktopRuntime()) return;
  notifierStarted = true;
}

let micListenerStarted = false;
export function listenForMicOn(): void {
  if (micListenerStarted || !isDesktopRuntime()) return;
  micListenerStarted = true;
}

export function resurfaceMicPrompt(): void {}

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
    const { error: writeError } = await supabase.from("profiles").update({ metadata: { ...metadata, hw_score: probe } }).eq("id", userId);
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
