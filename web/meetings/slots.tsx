// Parts of the review page that other work fills; each says plainly that it is not built yet.
import { Construction } from "lucide-react";
import { notBuiltSentence } from "../core/ui/NotBuiltPage";

function NotBuiltCard({ name, plural }: { name: string; plural?: boolean }) {
  return (
    <div className="flex items-center gap-2 rounded-xl border border-dashed border-border p-4 text-xs text-muted-foreground" data-not-built={name}>
      <Construction className="size-4" aria-hidden /> {notBuiltSentence(name, plural)}
    </div>
  );
}

export function MeetingPeoplePanel(_: { meetingId: string }) {
  return <NotBuiltCard name="People & companies" plural />;
}
export { ScheduleFollowUpDialog } from "./ScheduleFollowUpDialog";
export { ResearchPanel } from "./ResearchPanel";
export { MeetingDocumentsCard } from "./MeetingDocumentsCard";
export { CrmUpdatesPanel, MeetingSkillsSlot } from "./CrmUpdatesPanel";
