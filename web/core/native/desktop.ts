// Every call into the shell goes through here: checked with isDesktopRuntime
// each time, with the fixed answer of a plain browser when it is false.
import { loadBinding } from "./bridge";
import { isDesktopRuntime, type NativeEvent, type UnlistenFn } from "./ipc";

export const AUDIO_CAPTURE_REQUIRES_DESKTOP = "Audio capture requires the desktop app.";
export const CONNECTING_REQUIRES_DESKTOP = "Connecting accounts requires the desktop app — not available in the browser preview.";
export const CONTROL_SERVER_REQUIRES_DESKTOP = "The control server is only available in the desktop runtime.";

/** How a developer gets the desktop shell instead of the browser preview. */
export const DESKTOP_DEV_HINT = "Start the desktop build with scripts/run (or `npm run dev` beside a debug build run with PENDRO_DEV_SERVER=1).";
const RECORDING_HINT = ` ${DESKTOP_DEV_HINT}`;

const noop: UnlistenFn = () => undefined;

async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const core = await loadBinding("core");
  return core.invoke<T>(cmd, args);
}

export async function listenNative<T>(event: string, handler: (event: NativeEvent<T>) => void): Promise<UnlistenFn> {
  if (!isDesktopRuntime()) return noop;
  return (await loadBinding("event")).listen<T>(event, handler);
}

export async function emitNative(event: string, payload?: unknown): Promise<void> {
  if (!isDesktopRuntime()) return;
  await (await loadBinding("event")).emit(event, payload);
}

/** Settles once the shell's event binding has loaded, so a sender knows its first event can go out. */
export async function nativeEventsReady(): Promise<void> {
  if (!isDesktopRuntime()) return;
  await loadBinding("event");
}

export interface StartRecordingArgs {
  meetingId: string;
  deepgramToken?: string;
  keywords?: string[] | null;
  privacyMode?: boolean;
  aecEnabled?: boolean;
}

export interface RecordingStarted {
  sample_rate: number;
  channels: number;
  started_at_unix_ms: number;
  system_audio: boolean;
}

export interface RecordingStopped {
  duration_seconds: number;
  channels: number;
}

export async function startRecording(args: StartRecordingArgs): Promise<RecordingStarted> {
  if (!isDesktopRuntime()) throw new Error(AUDIO_CAPTURE_REQUIRES_DESKTOP + RECORDING_HINT);
  return invoke<RecordingStarted>("start_recording", { ...args });
}

export async function stopRecording(): Promise<RecordingStopped> {
  if (!isDesktopRuntime()) throw new Error(AUDIO_CAPTURE_REQUIRES_DESKTOP);
  return invoke<RecordingStopped>("stop_recording");
}

/** Tells the quitting shell that the main window finished the meeting it was recording. */
export async function quitFinishDone(meetingId: string): Promise<void> {
  if (!isDesktopRuntime()) return;
  await invoke<null>("quit_finish_done", { meetingId });
}

export type MicPermission = "authorized" | "denied" | "unknown";

export async function probeMic(): Promise<MicPermission> {
  if (!isDesktopRuntime()) return "authorized";
  try {
    return await invoke<"authorized" | "denied">("probe_mic");
  } catch {
    return "unknown";
  }
}

/** The operating system's name as the shell gives it ("linux", "windows", "macos"); null outside the shell. */
export async function osPlatform(): Promise<string | null> {
  if (!isDesktopRuntime()) return null;
  return (await loadBinding("os")).platform();
}

export const MIC_SETTINGS_WINDOWS = "ms-settings:privacy-microphone";
export const MIC_SETTINGS_MACOS = "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";

/** Opens the system's microphone privacy settings where the platform has such a page; every failure is swallowed (this shell refuses them). */
export async function openMicPrivacySettings(): Promise<void> {
  if (!isDesktopRuntime()) return;
  try {
    const platform = await (await loadBinding("os")).platform();
    await (await loadBinding("opener")).openUrl(platform === "windows" ? MIC_SETTINGS_WINDOWS : MIC_SETTINGS_MACOS);
  } catch {
    // Nothing more can be done from here; the caller's toast says what to do.
  }
}

export async function currentSessionMeetingId(): Promise<string | null> {
  if (!isDesktopRuntime()) return null;
  return invoke<string | null>("current_session_meeting_id");
}

/** The running session's meeting; none outside the shell or when the shell answers nothing. A failed ask rejects. */
export async function getCurrentSessionMeetingId(): Promise<string | null> {
  const id: unknown = await currentSessionMeetingId();
  return typeof id === "string" && id !== "" ? id : null;
}

export async function getAudioLevel(): Promise<number> {
  if (!isDesktopRuntime()) return 0;
  return invoke<number>("get_audio_level");
}

export interface ControlServerInfo {
  port: number;
  token: string;
}

export async function getControlServerInfo(): Promise<ControlServerInfo> {
  if (!isDesktopRuntime()) throw new Error(CONTROL_SERVER_REQUIRES_DESKTOP);
  return invoke<ControlServerInfo>("get_control_server_info");
}

export interface OAuthFlowStart {
  provider: string;
  redirect_uri: string;
  state: string;
}

export async function startOAuthFlow(provider: string): Promise<OAuthFlowStart> {
  if (!isDesktopRuntime()) throw new Error(CONNECTING_REQUIRES_DESKTOP);
  return invoke<OAuthFlowStart>("start_oauth_flow", { provider });
}

// The version doesn't change while the app runs: every caller shares one
// answer of the shell; a failed one is asked again next time.
let versionAnswer: Promise<string> | null = null;

/** The application's version; "dev" outside the shell. */
export function appVersion(): Promise<string> {
  if (!isDesktopRuntime()) return Promise.resolve("dev");
  versionAnswer ??= loadBinding("app")
    .then((app) => app.getVersion())
    .catch((error: unknown) => {
      versionAnswer = null;
      throw error;
    });
  return versionAnswer;
}

/** Deep links given at launch; none outside the shell. */
export async function deepLinksAtStart(): Promise<string[]> {
  if (!isDesktopRuntime()) return [];
  return (await (await loadBinding("deepLink")).getCurrent()) ?? [];
}

/** Deep links opened later; not registered outside the shell. */
export async function onDeepLink(handler: (urls: string[]) => void): Promise<UnlistenFn> {
  if (!isDesktopRuntime()) return noop;
  return (await loadBinding("deepLink")).onOpenUrl(handler);
}

/** Drags the current window (the pill, the banner); does nothing outside the shell. */
export async function startWindowDrag(): Promise<void> {
  if (!isDesktopRuntime()) return;
  const { getCurrentWindow } = await loadBinding("window");
  await getCurrentWindow().startDragging();
}

export async function setWindowSize(width: number, height: number): Promise<void> {
  if (!isDesktopRuntime()) return;
  const [{ getCurrentWindow }, { LogicalSize }] = await Promise.all([loadBinding("window"), loadBinding("dpi")]);
  await getCurrentWindow().setSize(new LogicalSize(width, height));
}

// The companion windows' commands. Outside the shell they reject, and their callers ignore that.

export interface MeetingBannerArgs {
  meetingId: string;
  title: string;
  minutesUntil: number;
  meetingUrl: string | null;
  variant: "video" | "plain";
  source: "meeting" | "event";
}

export async function showMeetingBanner(args: MeetingBannerArgs): Promise<void> {
  await invoke("show_meeting_banner", { ...args });
}

export async function hideMeetingBanner(): Promise<void> {
  await invoke("hide_meeting_banner");
}

export type MeetingActionKind = "join" | "record" | "join_record" | "open_record";

/** The shell brings the main window forward, broadcasts `meeting_action` and closes the banner. */
export async function requestMeetingAction(action: MeetingActionKind, title: string, meetingUrl: string): Promise<void> {
  await invoke("request_meeting_action", { action, title, meetingUrl });
}

/** The shell brings the main window forward and sends it `open_meeting`. */
export async function focusMainAndOpenMeeting(meetingId: string): Promise<void> {
  await invoke("focus_main_and_open_meeting", { meetingId });
}

export async function showCopilotPopout(meetingId: string): Promise<void> {
  await invoke("show_copilot_popout", { meetingId });
}

export async function hideCopilotPopout(): Promise<void> {
  await invoke("hide_copilot_popout");
}
