// Short records of what went wrong in this window, sent to the backend.
// Each window keeps its own memory; only the on/off switch is shared.
import { supabase } from "../backend/client";
import { isDesktopRuntime } from "../native/ipc";
import { loadBinding } from "../native/bridge";
import type { Toast } from "../toast/store";

export type CrashSource = "renderer.window_error" | "renderer.unhandled_promise" | "native.panic" | "renderer.manual" | "renderer.error_boundary";

export type CrashLevel = "error" | "warning" | "info";

export interface CrashReport {
  source: CrashSource;
  level: CrashLevel;
  message: string;
  stack?: string;
  route?: string;
  user_agent?: string;
  app_version?: string;
  os_platform?: string;
  os_version?: string;
  meeting_id?: string;
  metadata?: Record<string, unknown>;
}

interface Pending {
  source: CrashSource;
  message: string;
  level?: CrashLevel;
  stack?: string;
  meetingId?: string;
  metadata?: Record<string, unknown>;
}

interface ClientInfo {
  user_agent?: string;
  app_version?: string;
  os_platform?: string;
  os_version?: string;
}

const SWITCH_KEY = "pendro:crashReports";
const REPEAT_WINDOW_MS = 60_000;
const RECENT_LIMIT = 50;
const KEY_MESSAGE_LIMIT = 200;

const recent: { key: string; time: number }[] = [];
let activeMeeting: string | null = null;
let clientInfo: Promise<ClientInfo> | null = null;
let installed = false;

export function isCrashReportingEnabled(): boolean {
  try {
    return window.localStorage.getItem(SWITCH_KEY) !== "off";
  } catch {
    return true;
  }
}

export function setCrashReportingEnabled(enabled: boolean): void {
  try {
    window.localStorage.setItem(SWITCH_KEY, enabled ? "on" : "off");
  } catch {
    // The switch keeps its previous value.
  }
}

export function setActiveMeetingContext(meetingId: string | null): void {
  activeMeeting = meetingId;
}

async function lookUpClientInfo(): Promise<ClientInfo> {
  const info: ClientInfo = {};
  if (typeof navigator !== "undefined") info.user_agent = navigator.userAgent;
  if (!isDesktopRuntime()) return info;
  try {
    const [app, os] = await Promise.all([loadBinding("app"), loadBinding("os")]);
    const version = await app.getVersion();
    try {
      const [platform, osVersion] = await Promise.all([os.platform(), os.version()]);
      info.os_platform = platform;
      info.os_version = osVersion;
    } catch {
      // OS fields stay absent.
    }
    info.app_version = version;
  } catch {
    delete info.os_platform;
    delete info.os_version;
  }
  return info;
}

function client(): Promise<ClientInfo> {
  clientInfo ??= lookUpClientInfo();
  return clientInfo;
}

/** Remembers the key; false when the same report went out less than a minute ago. */
function admit(key: string, now: number): boolean {
  const entry = recent.find((e) => e.key === key);
  if (entry) {
    if (now - entry.time < REPEAT_WINDOW_MS) return false;
    entry.time = now;
    return true;
  }
  recent.push({ key, time: now });
  if (recent.length > RECENT_LIMIT) recent.shift();
  return true;
}

/** The route as reported: an invitation's token and a share's id are secrets of their link, so they go. */
export function reportedRoute(pathname: string): string {
  return pathname.replace(/^\/(invite|shared)\/.+$/, (_, kind: string) => `/${kind}/${kind === "invite" ? ":token" : ":id"}`);
}

async function sendCrashReport(report: Pending): Promise<void> {
  if (!isCrashReportingEnabled()) return;
  if (!admit(`${report.source}|${report.message.slice(0, KEY_MESSAGE_LIMIT)}`, Date.now())) return;
  try {
    const info = await client();
    const meetingId = report.meetingId ?? activeMeeting ?? undefined;
    const body: CrashReport = {
      source: report.source,
      level: report.level ?? "error",
      message: report.message,
      ...(report.stack !== undefined ? { stack: report.stack } : {}),
      route: reportedRoute(window.location.pathname),
      ...info,
      ...(meetingId !== undefined ? { meeting_id: meetingId } : {}),
      ...(report.metadata !== undefined ? { metadata: report.metadata } : {}),
    };
    const { error } = await supabase.functions.invoke("report-crash", { body });
    if (error) throw error;
  } catch (error) {
    console.debug("crash report failed", error);
  }
}

function send(report: Pending): void {
  void sendCrashReport(report).catch(() => undefined);
}

export interface ReportOptions {
  level?: CrashLevel;
  meeting_id?: string;
}

export function reportError(source: CrashSource, error: unknown, metadata?: Record<string, unknown>, options: ReportOptions = {}): void {
  const message = error instanceof Error ? error.message : typeof error === "string" ? error : "Unknown error";
  const stack = error instanceof Error ? error.stack : undefined;
  send({
    source,
    message,
    ...(stack !== undefined ? { stack } : {}),
    ...(options.level !== undefined ? { level: options.level } : {}),
    ...(options.meeting_id !== undefined ? { meetingId: options.meeting_id } : {}),
    ...(metadata !== undefined ? { metadata } : {}),
  });
}

export function reportToast(toast: Toast): void {
  if (toast.variant !== "error" && toast.variant !== "warning") return;
  send({
    source: "renderer.manual",
    level: toast.variant,
    message: toast.description !== undefined ? `${toast.title} — ${toast.description}` : toast.title,
    metadata: { kind: "toast" },
  });
}

function cut(text: string, limit: number): string {
  return text.length > limit ? `${text.slice(0, limit - 1)}…` : text;
}

function onWindowError(event: ErrorEvent): void {
  const error: unknown = event.error;
  const stack = error instanceof Error ? error.stack : undefined;
  send({
    source: "renderer.window_error",
    message: event.message || "Uncaught error",
    ...(stack !== undefined ? { stack } : {}),
    metadata: { filename: event.filename ? cut(event.filename, 200) : null, lineno: event.lineno, colno: event.colno },
  });
}

function onUnhandledRejection(event: PromiseRejectionEvent): void {
  const reason: unknown = event.reason;
  if (reason instanceof Error) {
    send({
      source: "renderer.unhandled_promise",
      message: reason.message,
      ...(reason.stack !== undefined ? { stack: reason.stack } : {}),
    });
  } else {
    send({ source: "renderer.unhandled_promise", message: typeof reason === "string" ? reason : "Unhandled promise rejection" });
  }
}

interface PanicPayload {
  message?: unknown;
  location?: unknown;
}

async function listenForPanics(): Promise<void> {
  try {
    const events = await loadBinding("event");
    await events.listen<PanicPayload | null>("native_panic", ({ payload }) => {
      const message = typeof payload?.message === "string" && payload.message !== "" ? payload.message : "Native panic";
      const location = typeof payload?.location === "string" ? payload.location : null;
      send({ source: "native.panic", message, metadata: { location } });
    });
  } catch (error) {
    console.debug("native panic listener failed to install", error);
  }
}

export function installCrashReporting(): void {
  if (installed) return;
  installed = true;
  if (typeof window === "undefined") return;
  window.addEventListener("error", onWindowError);
  window.addEventListener("unhandledrejection", onUnhandledRejection);
  if (isDesktopRuntime()) {
    void listenForPanics();
    void client();
  }
}
