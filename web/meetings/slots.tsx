// Parts of the review page that other work fills; each says plainly that it is not built yet.
import { Construction } from "lucide-react";
import { Dialog, DialogContent, DialogTitle } from "../core/ui";

function NotBuiltCard({ name }: { name: string }) {
  return (
    <div className="flex items-center gap-2 rounded-xl border border-dashed border-border p-4 text-xs text-muted-foreground" data-not-built={name}>
      <Construction className="size-4" aria-hidden /> {name} is not built yet.
    </div>
  );
}

function NotBuiltDialog({ name, open, onOpenChange }: { name: string; open: boolean; onOpenChange(open: boolean): void }) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent data-not-built={name}>
        <DialogTitle>{name}</DialogTitle>
        <p className="text-sm text-muted-foreground">This is not built yet.</p>
      </DialogContent>
    </Dialog>
  );
}

export function MeetingSkillsSlot(_: { meetingId: string; summaryReady: boolean }) {
  return null;
}
export function CrmUpdatesPanel(_: { meetingId: string; ready: boolean }) {
  return <NotBuiltCard name="CRM updates" />;
}
export function MeetingPeoplePanel(_: { meetingId: string }) {
  return <NotBuiltCard name="People & companies" />;
}
export function ResearchPanel(_: { meetingId: string; openQuestions: string[] }) {
  return <NotBuiltCard name="Research" />;
}
export function MeetingDocumentsCard(_: { meetingId: string; summaryReady: boolean }) {
  return <NotBuiltCard name="Documents" />;
}
export function ScheduleFollowUpDialog(props: { meetingId: string; defaultTitle: string; defaultNotes: string; open: boolean; onOpenChange(open: boolean): void }) {
  return <NotBuiltDialog name="Schedule follow-up" open={props.open} onOpenChange={props.onOpenChange} />;
}
