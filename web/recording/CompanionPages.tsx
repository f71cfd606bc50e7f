// The pill's and the banner's pages (the pop-out has a chunk of its own).
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { CalendarClock, ChevronDown, Video, X } from "lucide-react";
import { reportError } from "../core/crash/reporting";
import {
  focusMainAndOpenMeeting,
  hideMeetingBanner,
  requestMeetingAction,
  setWindowSize,
  showCopilotPopout,
  startWindowDrag,
  type MeetingActionKind,
} from "../core/native/desktop";
import { isDesktopRuntime } from "../core/native/ipc";
import { followNative } from "../core/native/use-native-event";
import { LogoMark } from "../core/ui";
import { getCurrentSessionMeetingId } from "../shared/meetings/meetings-store";
import { meterBars } from "./level-meter";

export const PILL_METER_BARS = 6;
export const PILL_DRAG_THRESHOLD_PX = 5;
export const BANNER_AUTO_HIDE_MS = 60_000;
export const BANNER_WIDTH = 360;
export const BANNER_VIDEO_HEIGHT = 140;
export const BANNER_VIDEO_EXPANDED_HEIGHT = 216;

const ignore = () => undefined;

/** While a companion page is shown its window is see-through; the previous backgrounds come back after. */
export function useTransparentBackground(): void {
  useEffect(() => {
    const root = document.documentElement;
    const body = document.body;
    const before = [root.style.background, body.style.background];
    root.style.background = "transparent";
    body.style.background = "transparent";
    return () => {
      root.style.background = before[0]!;
      body.style.background = before[1]!;
    };
  }, []);
}

/** The pill's bars for a level: a square-root curve, so quiet speech still moves the meter. */
export function pillMeterBars(level: number) {
  const shown = Math.min(1, Math.sqrt(Math.max(0, level)) * 1.3);
  return meterBars(shown, PILL_METER_BARS, 0.06, 80, 85);
}

function PillLevelMeter({ level }: { level: number }) {
  return (
    <span className="flex h-4 items-end gap-0.5" aria-hidden data-level-meter>
      {pillMeterBars(level).map((bar, i) => (
        <span key={i} data-lit={bar.lit} className={`w-[3px] rounded-sm ${bar.lit ? "bg-red-500" : "bg-white/30"}`} style={{ height: `${bar.height}%` }} />
      ))}
    </span>
  );
}

async function openCopilotFromPill(): Promise<void> {
  if (!isDesktopRuntime()) return;
  try {
    const meetingId = await getCurrentSessionMeetingId();
    if (meetingId) await showCopilotPopout(meetingId);
  } catch (failure) {
    reportError("renderer.manual", failure, { flow: "copilot_popout", step: "open_from_pill" });
  }
}

export function FloatingPillPage() {
  useTransparentBackground();
  const [level, setLevel] = useState(0);
  const press = useRef<{ x: number; y: number; dragging: boolean } | null>(null);

  useEffect(() => {
    if (!isDesktopRuntime()) return;
    return followNative<number>("audio_level", ({ payload }) => {
      if (typeof payload === "number") setLevel(payload);
    });
  }, []);

  const onPointerDown = (e: ReactPointerEvent) => {
    if (e.button !== 0) return;
    press.current = { x: e.screenX, y: e.screenY, dragging: false };
  };
  const onPointerMove = (e: ReactPointerEvent) => {
    const watched = press.current;
    if (!watched || watched.dragging) return;
    if (Math.hypot(e.screenX - watched.x, e.screenY - watched.y) < PILL_DRAG_THRESHOLD_PX) return;
    watched.dragging = true;
    startWindowDrag().catch(ignore);
  };
  const onPointerUp = () => {
    const watched = press.current;
    press.current = null;
    if (watched && !watched.dragging) void openCopilotFromPill();
  };

  return (
    <div
      className="flex h-full w-full select-none items-center justify-center"
      data-testid="floating-pill"
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
    >
      <div
        className="flex cursor-pointer flex-col items-center gap-1 rounded-full bg-neutral-900/90 px-2 py-1.5"
        title="Click to open the co-pilot · drag to move"
      >
        <LogoMark size={16} />
        <PillLevelMeter level={level} />
      </div>
    </div>
  );
}

interface BannerQuery {
  id: string;
  title: string;
  minutes: number;
  variant: string;
  url: string;
  source: string;
}

export function readBannerQuery(search: string): BannerQuery {
  const q = new URLSearchParams(search);
  const minutes = Number.parseInt(q.get("minutes") ?? "", 10);
  return {
    id: q.get("id") ?? "",
    title: q.get("title") ?? "Upcoming meeting",
    minutes: Number.isNaN(minutes) ? 5 : minutes,
    variant: q.get("variant") ?? "plain",
    url: q.get("url") ?? "",
    source: q.get("source") ?? "meeting",
  };
}

export function countdownCaption(minutes: number): string {
  if (minutes <= 0) return "Starting now";
  if (minutes === 1) return "Starts in 1 minute";
  return `Starts in ${minutes} minutes`;
}

const hideBanner = () => hideMeetingBanner().catch(ignore);

export function MeetingBannerPage() {
  useTransparentBackground();
  // Read once: the shell reloads the page with a new query for a new banner.
  const [query] = useState(() => readBannerQuery(window.location.search));
  const [hovered, setHovered] = useState(false);
  const [expanded, setExpanded] = useState(false);
  const video = query.variant === "video" && query.url !== "";
  const plainEvent = !video && query.source === "event";

  useEffect(() => {
    if (video) setWindowSize(BANNER_WIDTH, expanded ? BANNER_VIDEO_EXPANDED_HEIGHT : BANNER_VIDEO_HEIGHT).catch(ignore);
  }, [video, expanded]);

  useEffect(() => {
    if (hovered || expanded) return;
    const timer = setTimeout(() => void hideBanner(), BANNER_AUTO_HIDE_MS);
    return () => clearTimeout(timer);
  }, [hovered, expanded]);

  const send = (action: MeetingActionKind) => {
    requestMeetingAction(action, query.title, query.url).catch(() => void hideBanner());
  };
  // The meeting opens in the main window with the record launcher over it, so recording is one click away.
  const openMeeting = async () => {
    if (!query.id) return hideBanner();
    await focusMainAndOpenMeeting(query.id).catch(ignore);
    await requestMeetingAction("open_record", query.title, "").catch(ignore);
    await hideBanner();
  };
  // No drag-region attribute in this shell: a primary press on the banner itself (not on a control) moves the window.
  const onPointerDown = (e: ReactPointerEvent) => {
    if (e.button !== 0 || (e.target as Element).closest("button")) return;
    startWindowDrag().catch(ignore);
  };

  const Icon = video ? Video : CalendarClock;
  // Sized for the shell's window (360 × 128, or 140 and 216 for video): the title keeps to one line, the
  // plain meeting's note gets the card's whole width, so the action below it stays inside the window.
  return (
    <div
      className="flex h-full w-full cursor-grab select-none p-1"
      data-testid="meeting-banner"
      data-layout={video ? "video" : plainEvent ? "event" : "meeting"}
      onPointerDown={onPointerDown}
      onPointerEnter={() => setHovered(true)}
      onPointerLeave={() => setHovered(false)}
    >
      <div className="flex w-full min-w-0 flex-col gap-1.5 rounded-xl border bg-background/95 p-2.5 shadow-md">
        <div className="flex items-start gap-2">
          <Icon className="mt-0.5 size-5 shrink-0 text-primary" aria-hidden />
          <div className="min-w-0 flex-1">
            <p className="text-xs text-muted-foreground">{countdownCaption(query.minutes)}</p>
            <p className="truncate text-sm font-semibold" data-banner-title>
              {query.title}
            </p>
          </div>
          <button type="button" aria-label="Dismiss" className="shrink-0 rounded p-1 text-muted-foreground hover:bg-muted" onClick={() => void hideBanner()}>
            <X className="size-4" aria-hidden />
          </button>
        </div>
        {!video && !plainEvent && <p className="whitespace-nowrap text-xs text-muted-foreground">Join your meeting, then start recording in Pendro</p>}
        {video ? (
          <div className="flex flex-col gap-1">
            <div className="flex">
              <button type="button" className="h-8 flex-1 rounded-l-md bg-primary px-3 text-sm text-primary-foreground" onClick={() => send("join_record")}>
                Join & Record
              </button>
              <button
                type="button"
                aria-label="More join options"
                aria-expanded={expanded}
                className="rounded-r-md border-l border-primary-foreground/30 bg-primary px-2 text-primary-foreground"
                onClick={() => setExpanded((open) => !open)}
              >
                <ChevronDown className="size-4" aria-hidden />
              </button>
            </div>
            {expanded && (
              <div role="menu" className="flex flex-col rounded-md border">
                <button type="button" role="menuitem" className="px-3 py-1.5 text-left text-sm hover:bg-muted" onClick={() => send("join")}>
                  Just join
                </button>
                <button type="button" role="menuitem" className="px-3 py-1.5 text-left text-sm hover:bg-muted" onClick={() => send("record")}>
                  Just record
                </button>
              </div>
            )}
          </div>
        ) : plainEvent ? (
          <button type="button" className="h-8 rounded-md bg-primary px-3 text-sm text-primary-foreground" onClick={() => send("record")}>
            Start recording
          </button>
        ) : (
          <button type="button" className="h-8 rounded-md bg-primary px-3 text-sm text-primary-foreground" onClick={() => void openMeeting()}>
            Open Pendro & record
          </button>
        )}
      </div>
    </div>
  );
}
