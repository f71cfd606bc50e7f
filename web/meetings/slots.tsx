// The review page's side panels, each in its own file.
export { ScheduleFollowUpDialog } from "./ScheduleFollowUpDialog";
export { ResearchPanel } from "./ResearchPanel";
export { MeetingDocumentsCard } from "./MeetingDocumentsCard";
export { CrmUpdatesPanel, MeetingSkillsSlot } from "./CrmUpdatesPanel";
export { MeetingPeoplePanel } from "./MeetingPeoplePanel";
