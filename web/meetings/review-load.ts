// The review's loader: the meeting, its summary, its action items and its
// transcript, read together; then, for the owner, the summary asked for once
// when none was made yet.
import { useEffect, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { supabase } from "../core/backend/client";
import { toastEdgeError } from "../core/backend/toast-edge-error";
import { useAuthStore } from "../core/auth/store";
import { useLatestLoad } from "../core/lib/latest-load";
import { errorMessage } from "../core/lib/errors";
import { useMeetingsStore, type Meeting } from "../shared/meetings/meetings-store";
import { readTranscripts, type TranscriptChunk } from "../shared/meetings/transcript-lines";
import { readMeetingActionItems } from "../shared/tasks/action-items";
import { rebuildStates, type ReviewItem } from "./action-items";
import type { Summary } from "./review-text";

export interface ReviewLoad {
  meeting: Meeting | null;
  summary: Summary | null;
  states: ReviewItem[];
  setStates: Dispatch<SetStateAction<ReviewItem[]>>;
  chunks: TranscriptChunk[];
  loading: boolean;
  summarizing: boolean;
}

export function useReviewLoad(id: string): ReviewLoad {
  const storeRow = useMeetingsStore((s) => s.meetings.find((m) => m.id === id));

  const [meeting, setMeeting] = useState<Meeting | null>(null);
  const [summary, setSummary] = useState<Summary | null>(null);
  const [states, setStates] = useState<ReviewItem[]>([]);
  const [chunks, setChunks] = useState<TranscriptChunk[]>([]);
  const [loading, setLoading] = useState(true);
  const [summarizing, setSummarizing] = useState(false);

  const loads = useLatestLoad();
  const summarized = useRef<string | null>(null);
  const shownId = useRef(id);
  shownId.current = id;
  const mounted = useRef(true);

  useEffect(() => {
    const current = loads.start();
    setLoading(true);
    void (async () => {
      const [loaded, summaryRead, items, chunkRead] = await Promise.all([
        storeRow
          ? Promise.resolve(storeRow)
          : useMeetingsStore
              .getState()
              .getMeeting(id)
              .catch(() => null),
        Promise.resolve(supabase.from("summaries").select("*").eq("meeting_id", id).maybeSingle<Summary>()).catch((failure: unknown) => ({
          data: null,
          error: { message: errorMessage(failure) },
        })),
        readMeetingActionItems(id).catch(() => []),
        readTranscripts(id),
      ]);
      if (!current()) return;
      const nextChunks = chunkRead ?? [];
      const nextSummary = summaryRead.error ? null : summaryRead.data;
      setMeeting(loaded);
      setSummary(nextSummary);
      setStates((prev) => rebuildStates(prev, items));
      setChunks(nextChunks);
      setLoading(false);
      // A failed read is no missing summary: asking then could bill a second one.
      const wanted =
        loaded !== null &&
        // Only the owner's review asks for a summary: a viewer's ask would bill or fail on their account.
        loaded.owner_id === useAuthStore.getState().user?.id &&
        !summaryRead.error &&
        !nextSummary?.generated_at &&
        nextChunks.length > 0 &&
        (loaded.status === "completed" || loaded.status === "processing") &&
        summarized.current !== id;
      if (!wanted) return;
      summarized.current = id;
      setSummarizing(true);
      // Applied while the page still shows this meeting, even when a newer load started meanwhile.
      const showing = () => mounted.current && shownId.current === id;
      try {
        const { data, error } = await supabase.functions.invoke("summarize-meeting", { body: { meeting_id: id } });
        if (error || !data) {
          summarized.current = null;
          void toastEdgeError(error ?? new Error("No summary came back"), "Couldn't generate summary");
          return;
        }
        const answer = data as { summary?: Summary; meeting_title?: string };
        if (showing()) {
          setSummary(answer.summary ?? null);
          if (answer.meeting_title) {
            const title = answer.meeting_title;
            setMeeting((m) => (m ? { ...m, title } : m));
            const base = useMeetingsStore.getState().meetings.find((m) => m.id === id) ?? loaded;
            useMeetingsStore.getState().upsertMeeting({ ...base, title });
          }
          const fresh = await readMeetingActionItems(id).catch(() => null);
          if (fresh && showing()) setStates((prev) => rebuildStates(prev, fresh));
        }
        void Promise.resolve(supabase.functions.invoke("embed-meeting-transcripts", { body: { meeting_id: id } })).catch((failure: unknown) =>
          console.warn("embed-meeting-transcripts retry failed", failure),
        );
      } catch (failure) {
        summarized.current = null;
        void toastEdgeError(failure, "Couldn't generate summary");
      } finally {
        // Always ends, also for an answer a newer load has overtaken.
        if (mounted.current) setSummarizing(false);
      }
    })();
  }, [id, storeRow, loads]);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  return { meeting, summary, states, setStates, chunks, loading, summarizing };
}
