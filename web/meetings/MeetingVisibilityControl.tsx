import { useState } from "react";
import { Loader2, Lock, Users } from "lucide-react";
import { supabase } from "../core/backend/client";
import { toast } from "../core/toast/store";
import { cn } from "../core/lib/cn";
import { errorMessage } from "../core/lib/errors";
import { useWorkspaceStore } from "../shared/workspaces/store";
import type { Meeting } from "../shared/meetings/meetings-store";

export type MeetingVisibility = "private" | "workspace";

export function meetingVisibilityOf(meeting: Pick<Meeting, "visibility"> | null | undefined): MeetingVisibility {
  return meeting?.visibility === "workspace" ? "workspace" : "private";
}

/** Answers the stored row, so the caller can keep its copy in step. */
export async function setMeetingVisibility(id: string, visibility: MeetingVisibility): Promise<Meeting> {
  const { data, error } = await supabase.from("meetings").update({ visibility }).eq("id", id).select("*").maybeSingle<Meeting>();
  if (error) throw new Error(error.message);
  // The row rule hides a meeting the caller may not change instead of failing.
  if (!data) throw new Error("Only the meeting's owner can change its visibility");
  return data;
}

const DONE: Record<MeetingVisibility, [string, string]> = {
  workspace: ["Shared with your workspace", "Everyone in this workspace can now see it."],
  private: ["Set to private", "Hidden from teammates — only you and workspace admins can see it."],
};

export function MeetingVisibilityControl({
  meeting,
  canEdit,
  onChanged,
}: {
  meeting: Meeting;
  canEdit: boolean;
  onChanged?(visibility: MeetingVisibility, row: Meeting): void;
}) {
  const workspaces = useWorkspaceStore((s) => s.workspaces);
  const [shown, setShown] = useState<MeetingVisibility>(() => meetingVisibilityOf(meeting));
  const [busy, setBusy] = useState(false);
  if (workspaces.length <= 1 || !meeting.id) return null;
  if (!canEdit)
    return shown === "workspace" ? (
      <span className="flex items-center gap-1 text-xs" title="Shared with everyone in this workspace">
        <Users className="size-3" aria-hidden /> Shared
      </span>
    ) : (
      <span className="flex items-center gap-1 text-xs" title="Private — visible only to the recorder and workspace admins">
        <Lock className="size-3" aria-hidden /> Private
      </span>
    );

  const change = async (next: MeetingVisibility) => {
    if (busy || next === shown) return;
    const before = shown;
    setShown(next);
    setBusy(true);
    try {
      const row = await setMeetingVisibility(meeting.id, next);
      onChanged?.(next, row);
      toast.success(...DONE[next]);
    } catch (failure) {
      setShown(before);
      toast.error("Couldn't change visibility", errorMessage(failure));
    } finally {
      setBusy(false);
    }
  };
  const part = (value: MeetingVisibility, label: string, tip: string, Icon: typeof Lock) => (
    <button
      type="button"
      title={tip}
      aria-pressed={shown === value}
      className={cn("flex items-center gap-1 rounded px-2 py-0.5", shown === value && "bg-secondary")}
      onClick={() => void change(value)}
    >
      <Icon className="size-3" aria-hidden /> {label}
    </button>
  );
  return (
    <span className="flex items-center gap-1 text-xs" data-testid="visibility-control">
      {busy && <Loader2 className="size-3 animate-spin" aria-label="Saving" />}
      {part("private", "Private", "Only you and workspace admins can see this", Lock)}
      {part("workspace", "Workspace", "Everyone in this workspace can see this", Users)}
    </span>
  );
}
