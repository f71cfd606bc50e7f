// The meeting's notes, saved while the user types: one write in flight at a
// time, the newest text after it, and whatever differs from the last text
// written is written (an edit back to an earlier text too).
import { useEffect, useRef, useState } from "react";
import { supabase } from "../../core/backend/client";
import { toast } from "../../core/toast/store";
import { useMeetingsStore } from "../../shared/meetings/meetings-store";

export const NOTES_AUTOSAVE_MS = 750;

type Write = (text: string) => Promise<{ error: { message: string } | null }>;

export class NotesSaver {
  private saved: string;
  private pending: string | null = null;
  private running: Promise<void> | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    stored: string,
    private readonly write: Write,
    private readonly onFailure: (message: string, flush: boolean) => void,
  ) {
    this.saved = stored;
  }

  /** The text changed: a save once the typing has been quiet for a moment. */
  edited(text: string): void {
    this.cancel();
    if (text === this.saved && this.running === null) return;
    this.timer = setTimeout(() => this.save(text, false), NOTES_AUTOSAVE_MS);
  }

  /** Leaving: the latest text is written now, after the save in flight. */
  flush(text: string): void {
    this.cancel();
    if (text !== this.saved || this.running !== null) this.save(text, true);
  }

  /** Settles when nothing is left to write. */
  idle(): Promise<void> {
    return this.running ?? Promise.resolve();
  }

  private cancel(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  private save(text: string, flush: boolean): void {
    this.pending = text;
    this.running ??= (async () => {
      while (this.pending !== null) {
        const next = this.pending;
        this.pending = null;
        if (next === this.saved) continue;
        try {
          const { error } = await this.write(next);
          if (error) this.onFailure(error.message, flush);
          else this.saved = next;
        } catch (failure) {
          this.onFailure(failure instanceof Error ? failure.message : String(failure), flush);
        }
      }
      this.running = null;
    })();
  }
}

/** What was typed before the stored notes were read, kept after them. */
export function mergeNotes(stored: string, typed: string): string {
  if (!typed || typed === stored) return stored;
  if (!stored) return typed;
  return `${stored}\n${typed}`;
}

async function writeNotes(meetingId: string, notes: string): Promise<{ error: { message: string } | null }> {
  const { data, error } = await supabase.from("meetings").update({ notes }).eq("id", meetingId).select("id");
  if (error) return { error };
  // The row rule hides a row the caller may not write: nothing changed is a failure too.
  if (!data?.length) return { error: { message: "The meeting wasn't changed." } };
  const row = useMeetingsStore.getState().meetings.find((m) => m.id === meetingId);
  if (row) useMeetingsStore.getState().upsertMeeting({ ...row, notes });
  return { error: null };
}

/**
 * The notes text of a meeting on the live page, with its autosave and the
 * flush when the page goes. The stored notes are read afresh on opening (the
 * store's row may be older); what is typed before that read is kept after them.
 */
export function useMeetingNotes(meetingId: string): [string, (text: string) => void] {
  const [text, setText] = useState("");
  const saver = useRef<NotesSaver | null>(null);
  const latest = useRef("");

  useEffect(() => {
    let current = true;
    void (async () => {
      let stored: string | null = null;
      for (let attempt = 0; current && stored === null; attempt++) {
        try {
          const { data, error } = await supabase.from("meetings").select("notes").eq("id", meetingId).maybeSingle<{ notes: string | null }>();
          if (!error) stored = data?.notes ?? "";
        } catch {
          // Tried again below.
        }
        if (stored === null) await new Promise((r) => setTimeout(r, Math.min(4_000, 500 * 2 ** attempt)));
      }
      if (!current || stored === null) return;
      const merged = mergeNotes(stored, latest.current);
      latest.current = merged;
      setText(merged);
      saver.current = new NotesSaver(
        stored,
        (notes) => writeNotes(meetingId, notes),
        (message, flush) => (flush ? console.warn("notes flush-on-unmount failed", message) : toast.warning("Couldn't save notes", message)),
      );
      if (merged !== stored) saver.current.edited(merged);
    })();
    return () => {
      current = false;
    };
  }, [meetingId]);

  useEffect(
    () => () => {
      saver.current?.flush(latest.current);
    },
    [],
  );

  const change = (next: string) => {
    latest.current = next;
    setText(next);
    saver.current?.edited(next);
  };
  return [text, change];
}
