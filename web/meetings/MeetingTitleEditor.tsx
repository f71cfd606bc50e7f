import { useEffect, useRef, useState, type Ref } from "react";
import { Pencil } from "lucide-react";
import { useMeetingsStore } from "../shared/meetings/meetings-store";

/** The review's heading: focused on arrival, so its ring shows only for the keyboard. */
export const HEADING_CLASS = "rounded-sm text-2xl font-semibold focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring";

export function MeetingTitleEditor({ meetingId, title, headingRef }: { meetingId: string; title: string; headingRef?: Ref<HTMLHeadingElement> }) {
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(title);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (!editing) setText(title);
  }, [title, editing]);
  useEffect(() => {
    if (editing) input.current?.select();
  }, [editing]);

  const save = () => {
    setEditing(false);
    const next = text.trim();
    if (next && next !== title) void useMeetingsStore.getState().renameMeeting(meetingId, next);
    else setText(title);
  };

  if (!editing)
    return (
      <div className="group flex items-center gap-2">
        <h1 ref={headingRef} tabIndex={-1} className={HEADING_CLASS}>
          {title}
        </h1>
        <button
          type="button"
          title="Rename meeting"
          aria-label="Rename meeting"
          className="opacity-0 group-hover:opacity-100 focus:opacity-100"
          onClick={() => setEditing(true)}
        >
          <Pencil className="size-4 text-muted-foreground" aria-hidden />
        </button>
      </div>
    );
  return (
    <input
      ref={input}
      autoFocus
      aria-label="Meeting title"
      maxLength={200}
      className="w-full rounded-md border border-border bg-transparent px-2 py-1 text-2xl font-semibold"
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={save}
      onKeyDown={(e) => {
        if (e.key === "Enter") save();
        else if (e.key === "Escape") {
          setText(title);
          setEditing(false);
        }
      }}
    />
  );
}
