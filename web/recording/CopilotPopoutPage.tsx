// The co-pilot pop-out's page: a chunk of its own, so the pill and the banner
// load none of the co-pilot, the chat and the documents panel.
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { X } from "lucide-react";
import { supabase } from "../core/backend/client";
import { useAuthStore } from "../core/auth/store";
import { withTimeout } from "../core/lib/timeout";
import { hideCopilotPopout, startWindowDrag } from "../core/native/desktop";
import { isDesktopRuntime } from "../core/native/ipc";
import { followNative } from "../core/native/use-native-event";
import { LogoMark } from "../core/ui";
import { getCurrentSessionMeetingId } from "../shared/meetings/meetings-store";
import { listenTranscriptEvents, type TranscriptSegment } from "./bridge";
import { CopilotCard, announceCopilotOwnership, releaseCopilotOwnership, useCopilot } from "./copilot";
import { ChatBubble, LiveAskForm, useLiveAssistantChat } from "./assistant";
import { MeetingDocumentsPanel } from "./MeetingDocumentsPanel";
import { useMeetingDocuments } from "./meeting-documents";

const ignore = () => undefined;

export type PopoutStreamStatus = "connecting" | "connected" | "streaming" | "error";

export interface PopoutTranscript {
  finals: TranscriptSegment[];
  partial: string;
  streamStatus: PopoutStreamStatus;
  count: number;
}

/** The running meeting's transcript as this window hears it: finals are only counted, the partial feeds the tail. */
export function usePopoutTranscript(meetingId: string | null): PopoutTranscript {
  const [finals, setFinals] = useState<TranscriptSegment[]>([]);
  const [partial, setPartial] = useState("");
  const [streamStatus, setStreamStatus] = useState<PopoutStreamStatus>("connecting");
  useEffect(() => {
    if (!meetingId || !isDesktopRuntime()) return;
    return listenTranscriptEvents(meetingId, {
      onSegment: (segment) => {
        setStreamStatus("streaming");
        if (segment.is_final) {
          setFinals((list) => [...list, segment]);
          setPartial("");
        } else setPartial(segment.transcript);
      },
      onError: () => setStreamStatus("error"),
      onConnected: () => setStreamStatus((status) => (status === "connecting" ? "connected" : status)),
      onReconnecting: () => setStreamStatus("connecting"),
    });
  }, [meetingId]);
  return { finals, partial, streamStatus, count: finals.length };
}

/** The meeting the pop-out follows: the query's at first, the running recording's once the shell names one. */
function useFollowedMeeting(): { meetingId: string | null; recording: boolean } {
  const [meetingId, setMeetingId] = useState<string | null>(() => new URLSearchParams(window.location.search).get("meeting_id") || null);
  const [recording, setRecording] = useState(false);
  useEffect(() => {
    if (!isDesktopRuntime()) return;
    let gone = false;
    getCurrentSessionMeetingId().then((id) => {
      if (gone || id === null) return;
      setMeetingId(id);
      setRecording(true);
    }, ignore);
    const unfollow = followNative<unknown>("session_state", ({ payload }) => {
      const state = payload as { active?: unknown; meeting_id?: unknown } | null;
      if (state?.active === true && typeof state.meeting_id === "string" && state.meeting_id !== "") {
        setMeetingId(state.meeting_id);
        setRecording(true);
      } else setRecording(false);
    });
    return () => {
      gone = true;
      unfollow();
    };
  }, []);
  return { meetingId, recording };
}

/** The meeting's title and owner, once read; an answer for a meeting no longer followed is dropped. */
function useMeetingTitle(meetingId: string | null): { title: string; ownerId: string | null } {
  const [title, setTitle] = useState("Co-pilot");
  const [ownerId, setOwnerId] = useState<string | null>(null);
  useEffect(() => {
    setOwnerId(null);
    if (!meetingId) return;
    let current = true;
    supabase
      .from("meetings")
      .select("title, owner_id")
      .eq("id", meetingId)
      .maybeSingle()
      .then(({ data }) => {
        const row = data as { title?: unknown; owner_id?: unknown } | null;
        if (!current) return;
        if (typeof row?.title === "string" && row.title !== "") setTitle(row.title);
        if (typeof row?.owner_id === "string") setOwnerId(row.owner_id);
      }, ignore);
    return () => {
      current = false;
    };
  }, [meetingId]);
  return { title, ownerId };
}

/** How long a close waits for the release to go out before the window hides anyway. */
export const POPOUT_RELEASE_WAIT_MS = 1_000;

function statusDot(recording: boolean, status: PopoutStreamStatus): { look: string; className: string } {
  if (!recording) return { look: "idle", className: "bg-neutral-500/50" };
  if (status === "streaming") return { look: "streaming", className: "animate-pulse bg-pendro-spring" };
  if (status === "error") return { look: "error", className: "bg-destructive" };
  return { look: "waiting", className: "bg-pendro-spring/40" };
}

export function CopilotPopoutPage() {
  const { meetingId, recording } = useFollowedMeeting();
  const { title, ownerId } = useMeetingTitle(meetingId);
  const transcript = usePopoutTranscript(meetingId);
  const partial = useRef("");
  partial.current = transcript.partial;
  const tailText = useCallback(() => partial.current, []);
  // The documents panel is the owner's: attaching and captures are theirs alone.
  const userId = useAuthStore((s) => s.user?.id ?? null);
  const docsMeetingId = meetingId !== null && ownerId !== null && ownerId === userId ? meetingId : null;
  const meetingDocs = useMeetingDocuments(docsMeetingId, "popout-docs");
  const owning = meetingId !== null && recording;
  const { copilot, busy } = useCopilot(meetingId, owning ? "own" : "off", transcript.count);
  const chat = useLiveAssistantChat(meetingId);
  const stopAnnouncing = useRef<(() => void) | null>(null);

  useEffect(() => {
    if (!owning || !meetingId) return;
    const stop = announceCopilotOwnership(meetingId);
    stopAnnouncing.current = stop;
    return () => {
      stop();
      if (stopAnnouncing.current === stop) stopAnnouncing.current = null;
    };
  }, [owning, meetingId]);

  const close = async () => {
    // No heartbeat may follow the release, or the main window would mirror a closed window until it goes stale.
    stopAnnouncing.current?.();
    if (meetingId) await withTimeout(releaseCopilotOwnership(meetingId), POPOUT_RELEASE_WAIT_MS, "releasing the co-pilot").catch(ignore);
    if (!isDesktopRuntime()) {
      window.close();
      return;
    }
    await hideCopilotPopout().catch(ignore);
  };

  // No drag-region attribute in this shell: a primary press on the head bar (not on its button) moves the window.
  const onHeadPointerDown = (e: ReactPointerEvent) => {
    if (e.button !== 0 || (e.target as Element).closest("button")) return;
    startWindowDrag().catch(ignore);
  };

  const dot = statusDot(recording, transcript.streamStatus);
  return (
    <div className="flex h-screen flex-col bg-background text-foreground" data-testid="copilot-popout" data-recording={recording ? "" : undefined}>
      <header
        className="flex cursor-grab select-none items-center gap-2 border-b border-border px-3 py-2"
        onPointerDown={onHeadPointerDown}
        data-testid="popout-head"
      >
        <LogoMark size={20} />
        <h1 className="min-w-0 flex-1 truncate text-sm font-semibold">{title}</h1>
        <span className={`size-2 rounded-full ${dot.className}`} data-dot={dot.look} aria-hidden />
        <button type="button" aria-label="Close co-pilot" className="rounded p-1 text-muted-foreground hover:bg-muted" onClick={() => void close()}>
          <X className="size-4" aria-hidden />
        </button>
      </header>
      <main className="flex min-h-0 flex-1 flex-col gap-2 p-3">
        <h2 className="text-xs font-semibold uppercase tracking-wide text-muted-foreground">Live assistant</h2>
        <div className="flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto">
          <CopilotCard copilot={copilot} busy={busy} recording={recording} hasChat={chat.messages.length > 0} onAsk={chat.ask} />
          {chat.messages.map((message, i) => (
            <ChatBubble key={i} message={message} />
          ))}
        </div>
        <LiveAskForm chat={chat} disabled={meetingId === null} />
      </main>
      {docsMeetingId && meetingDocs.docs.length > 0 && (
        <div className="flex max-h-[45%] min-h-0 flex-col border-t border-border p-3">
          <MeetingDocumentsPanel docs={meetingDocs.docs} meetingId={docsMeetingId} onAttached={meetingDocs.onAttached} getTailText={tailText} />
        </div>
      )}
    </div>
  );
}
