import { useCallback, useEffect, useState } from "react";
import { Loader2, RefreshCw, Sparkles, UserCheck, UserPlus } from "lucide-react";
import { Button, Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "../core/ui";
import { useLatestLoad } from "../core/lib/latest-load";
import { toast } from "../core/toast/store";
import { fetchMeetingPrep, type MeetingPrepBrief } from "./meeting-prep";

export interface MeetingPrepDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  eventId: string | null;
  eventTitle?: string | null;
}

export function MeetingPrepDialog({ open, onOpenChange, eventId, eventTitle }: MeetingPrepDialogProps) {
  const [running, setRunning] = useState(false);
  const [brief, setBrief] = useState<MeetingPrepBrief | null>(null);
  // A brief or failure that comes back after the dialog closed or moved to another event is dropped.
  const loads = useLatestLoad();

  const fetchBrief = useCallback(
    async (id: string, force: boolean) => {
      const current = loads.start();
      setRunning(true);
      try {
        const prep = await fetchMeetingPrep(id, force);
        if (current()) setBrief(prep.brief);
      } catch (error) {
        if (!current()) return;
        setBrief(null);
        toast.error("Couldn't prep this meeting", error instanceof Error ? error.message : String(error));
        onOpenChange(false);
      } finally {
        if (current()) setRunning(false);
      }
    },
    [loads, onOpenChange],
  );

  useEffect(() => {
    loads.reset();
    setBrief(null);
    setRunning(false);
    if (open && eventId) void fetchBrief(eventId, false);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only an opening or another event starts a fetch; fetchBrief's identity doesn't
  }, [open, eventId]);

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-lg" data-testid="meeting-prep">
        <DialogHeader>
          <DialogTitle className="flex items-center gap-2">
            <Sparkles className="size-4 text-pendro-spring" aria-hidden />
            {eventTitle ? `Meeting prep — ${eventTitle}` : "Meeting prep"}
          </DialogTitle>
          <DialogDescription>What Pendro knows about who you're meeting — facts, prior history, and open items.</DialogDescription>
        </DialogHeader>
        {running ? (
          <div className="flex items-center gap-2 py-6 text-sm text-muted-foreground">
            <Loader2 className="size-4 animate-spin" aria-hidden />
            Pulling together what we know…
          </div>
        ) : (
          brief && (
            <div className="flex flex-col gap-4 text-sm">
              {brief.headline && <p className="text-pendro-cream">{brief.headline}</p>}
              {brief.people.length > 0 && (
                <div className="flex flex-wrap gap-2">
                  {brief.people.map((person, i) => (
                    <span
                      key={i}
                      data-testid="prep-person"
                      title={person.known ? "Known contact — Pendro has history" : "No prior history"}
                      className="inline-flex items-center gap-1 rounded-full border border-border px-2 py-0.5 text-xs"
                    >
                      {person.known ? (
                        <UserCheck className="size-3 text-pendro-spring" aria-hidden />
                      ) : (
                        <UserPlus className="size-3 text-muted-foreground" aria-hidden />
                      )}
                      {person.name || person.email}
                    </span>
                  ))}
                </div>
              )}
              {brief.sections.map((section, i) => (
                <section key={i} data-testid="prep-section">
                  <h4 className="mb-1 text-xs font-semibold uppercase tracking-wide text-muted-foreground">{section.title}</h4>
                  {section.bullets.map((bullet, j) => (
                    <p key={j} className="text-pendro-cream">
                      • {bullet}
                    </p>
                  ))}
                </section>
              ))}
              <div className="flex items-center justify-between gap-2 border-t border-border pt-3 text-xs text-muted-foreground">
                <span>From your meetings + brain · always proposed, nothing sent</span>
                <Button size="sm" variant="outline" onClick={() => eventId && void fetchBrief(eventId, true)}>
                  <RefreshCw className="size-3" aria-hidden />
                  Refresh
                </Button>
              </div>
            </div>
          )
        )}
      </DialogContent>
    </Dialog>
  );
}
