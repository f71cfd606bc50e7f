// The review's follow-up glue: the compose dialog it opens (with a drafted
// e-mail for an item, or the recap), the follow-up buttons and the
// schedule dialog.
import { useState } from "react";
import { supabase } from "../core/backend/client";
import { toastEdgeError } from "../core/backend/toast-edge-error";
import { Button } from "../core/ui";
import type { Meeting } from "../shared/meetings/meetings-store";
import type { ActionItem } from "../shared/tasks/action-items";
import { ComposeEmailDialog } from "../ask";
import { ScheduleFollowUpDialog } from "./slots";
import { fallbackEmailDraft, matchParticipantEmail } from "./action-items";

interface Draft {
  to: string;
  subject: string;
  body: string;
  itemId: string | null;
}

export interface ReviewFollowUp {
  /** The item whose e-mail is being drafted. */
  drafting: string | null;
  recipientOf(item: ActionItem): string | null;
  sendEmail(item: ActionItem): Promise<void>;
  composeRecap(): void;
  scheduleFollowUp(): void;
  dialogs: { draft: Draft | null; composeOpen: boolean; setComposeOpen(open: boolean): void; followUpOpen: boolean; setFollowUpOpen(open: boolean): void };
}

export function useReviewFollowUp(meeting: Meeting | null, title: string, recap: () => string): ReviewFollowUp {
  const [followUpOpen, setFollowUpOpen] = useState(false);
  const [draft, setDraft] = useState<Draft | null>(null);
  const [composeOpen, setComposeOpen] = useState(false);
  const [drafting, setDrafting] = useState<string | null>(null);

  const recipientOf = (item: ActionItem) => item.recipient_email || matchParticipantEmail(meeting?.participants ?? null, item.recipient_name);

  const sendEmail = async (item: ActionItem) => {
    if (!meeting) return;
    setDrafting(item.id);
    let subject = `Re: ${meeting.title ?? ""}`;
    let body = "";
    try {
      const { data, error } = await supabase.functions.invoke("draft-email", {
        body: {
          meeting_id: meeting.id,
          action_item_id: item.id,
          ...(item.recipient_name !== null ? { recipient_name: item.recipient_name } : {}),
          item_title: item.title,
        },
      });
      if (error || !data) throw error ?? new Error("No draft came back");
      const answer = data as { subject?: unknown; body?: unknown };
      if (typeof answer.subject === "string" && answer.subject) subject = answer.subject;
      if (typeof answer.body === "string" && answer.body) body = answer.body;
    } catch (failure) {
      await toastEdgeError(failure, "Couldn't draft the email — opening a blank one");
      body = fallbackEmailDraft(item);
    }
    setDrafting(null);
    setDraft({ to: recipientOf(item) ?? "", subject, body, itemId: item.id });
    setComposeOpen(true);
  };

  return {
    drafting,
    recipientOf,
    sendEmail,
    composeRecap: () => {
      setDraft({ to: "", subject: `Recap: ${title}`, body: recap(), itemId: null });
      setComposeOpen(true);
    },
    scheduleFollowUp: () => setFollowUpOpen(true),
    dialogs: { draft, composeOpen, setComposeOpen, followUpOpen, setFollowUpOpen },
  };
}

export function FollowUpButtons({ followUp }: { followUp: ReviewFollowUp }) {
  return (
    <div className="grid grid-cols-2 gap-2">
      <Button variant="outline" onClick={followUp.composeRecap}>
        Send follow-up email
      </Button>
      <Button variant="outline" onClick={followUp.scheduleFollowUp}>
        Schedule follow-up
      </Button>
    </div>
  );
}

export function FollowUpDialogs({
  followUp,
  meetingId,
  title,
  recap,
  onEmailSent,
}: {
  followUp: ReviewFollowUp;
  meetingId: string;
  title: string;
  recap: () => string;
  onEmailSent(itemId: string | null): void;
}) {
  const { draft, composeOpen, setComposeOpen, followUpOpen, setFollowUpOpen } = followUp.dialogs;
  return (
    <>
      <ScheduleFollowUpDialog
        meetingId={meetingId}
        defaultTitle={`Follow-up: ${title}`}
        defaultNotes={recap()}
        open={followUpOpen}
        onOpenChange={setFollowUpOpen}
      />
      <ComposeEmailDialog
        open={composeOpen}
        onOpenChange={setComposeOpen}
        to={draft?.to ?? ""}
        subject={draft?.subject ?? `Recap: ${title}`}
        body={draft?.body ?? recap()}
        source={title}
        meetingId={meetingId}
        onSent={() => onEmailSent(draft?.itemId ?? null)}
      />
    </>
  );
}
