// The meeting's notes, saved while the user types: one write in flight at a
// time, the newest text after it, and whatever differs from the last text
// written is written (an edit back to an earlier text too).
import { useEffect, useRef, useState } from "react";
import { supabase } from "../../core/backend/client";
import { toast } from "../../core/toast/store";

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

/** The notes text of a meeting on the live page, with its autosave and the flush when the page goes. */
export function useMeetingNotes(meetingId: string, stored: string | null | undefined, known: boolean): [string, (text: string) => void] {
  const [text, setText] = useState("");
  const saver = useRef<NotesSaver | null>(null);
  const latest = useRef("");

  useEffect(() => {
    if (!known || saver.current) return;
    const initial = stored ?? "";
    latest.current = initial;
    setText(initial);
    saver.current = new NotesSaver(
      initial,
      async (notes) => await supabase.from("meetings").update({ notes }).eq("id", meetingId),
      (message, flush) => (flush ? console.warn("notes flush-on-unmount failed", message) : toast.warning("Couldn't save notes", message)),
    );
  }, [known, meetingId, stored]);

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
