// A follow-up meeting made straight in the user's Google or Outlook calendar,
// with the recap as its notes and a link back to this meeting.
import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { AlertTriangle, CalendarCheck, Loader2 } from "lucide-react";
import { Button, Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle, Input, Switch } from "../core/ui";
import { toast } from "../core/toast/store";
import { errorMessage } from "../core/lib/errors";
import { ExternalLink, httpUrl } from "../core/lib/ExternalLink";
import { useLatestLoad } from "../core/lib/latest-load";
import {
  createExternalEvent,
  EdgeNotConnectedError,
  listEmailCalendarConnections,
  type EmailCalendarConnection,
  type EmailProvider,
} from "../shared/mail/email";
import {
  correctedEnd,
  nextBusinessMorning,
  plusHalfHour,
  PROVIDER_LABELS,
  readLocalInput,
  scheduledDescription,
  splitAttendees,
  toLocalInputValue,
  writableConnections,
} from "./follow-up";

export interface ScheduleFollowUpDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  meetingId: string;
  defaultTitle: string;
  defaultNotes: string;
}

const FIELD = "flex flex-col gap-1 text-xs font-medium text-muted-foreground";

export function ScheduleFollowUpDialog({ open, onOpenChange, meetingId, defaultTitle, defaultNotes }: ScheduleFollowUpDialogProps) {
  const navigate = useNavigate();
  const [title, setTitle] = useState("");
  const [start, setStart] = useState("");
  const [end, setEnd] = useState("");
  const [notes, setNotes] = useState("");
  const [attendees, setAttendees] = useState("");
  const [sendInvites, setSendInvites] = useState(false);
  const [creating, setCreating] = useState(false);
  const [connections, setConnections] = useState<EmailCalendarConnection[]>([]);
  const [provider, setProvider] = useState<EmailProvider | null>(null);
  const [loadingConnections, setLoadingConnections] = useState(true);
  const [reconnect, setReconnect] = useState<EmailProvider | null>(null);
  const [eventLink, setEventLink] = useState<string | null>(null);
  const loads = useLatestLoad();

  useEffect(() => {
    if (!open) return;
    const first = nextBusinessMorning();
    setTitle(defaultTitle);
    setStart(toLocalInputValue(first));
    setEnd(toLocalInputValue(plusHalfHour(first)));
    setNotes(defaultNotes ?? "");
    setAttendees("");
    setSendInvites(false);
    setCreating(false);
    setReconnect(null);
    setEventLink(null);
    setLoadingConnections(true);
    const current = loads.start();
    void listEmailCalendarConnections()
      .catch(() => [])
      .then((all) => {
        if (!current()) return;
        const writable = writableConnections(all);
        setConnections(writable);
        setProvider(writable[0]?.provider ?? null);
        setLoadingConnections(false);
      });
  }, [open, defaultTitle, defaultNotes, loads]);

  const selected = connections.find((c) => c.provider === provider) ?? null;

  const changeStart = (value: string) => {
    setStart(value);
    setEnd((e) => correctedEnd(value, e));
  };
  const changeEnd = (value: string) => setEnd(correctedEnd(start, value));

  const openSettings = () => {
    onOpenChange(false);
    navigate("/settings");
  };

  const create = async () => {
    const name = title.trim();
    if (!name) return toast.warning("Add a title", "What's the meeting about?");
    const startsAt = readLocalInput(start);
    const endsAt = readLocalInput(end);
    if (!startsAt || !endsAt) return toast.warning("Invalid time", "Pick a valid start and end.");
    if (endsAt.getTime() <= startsAt.getTime()) return toast.warning("End must be after start", "Adjust the times.");
    if (!selected) return toast.warning("No provider selected", "Connect Google or Outlook first.");
    const people = splitAttendees(attendees);
    const chosen = selected.provider;
    setCreating(true);
    setReconnect(null);
    try {
      const event = await createExternalEvent({
        provider: chosen,
        title: name,
        startsAt: startsAt.toISOString(),
        endsAt: endsAt.toISOString(),
        ...(notes.trim() ? { notes: notes.trim() } : {}),
        ...(people.length ? { attendees: people } : {}),
        meetingId,
        sendInvites,
      });
      setEventLink(event.htmlLink);
      toast.success("Follow-up scheduled", scheduledDescription(chosen, people.length, sendInvites));
    } catch (failure) {
      if (failure instanceof EdgeNotConnectedError) setReconnect(chosen);
      else toast.error("Couldn't create event", errorMessage(failure));
    } finally {
      setCreating(false);
    }
  };

  const created = eventLink !== null;
  const noneWritable = !loadingConnections && connections.length === 0;
  const link = eventLink ? httpUrl(eventLink) : null;

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent data-testid="follow-up-dialog">
        <DialogHeader>
          <DialogTitle>Schedule follow-up meeting</DialogTitle>
          <DialogDescription>Creates a calendar event linked back to this meeting.</DialogDescription>
        </DialogHeader>
        {noneWritable ? (
          <Notice
            title="No calendar account connected"
            text="Connect Google or Outlook in Settings → Integrations to create events on your calendar."
            onSettings={openSettings}
          />
        ) : reconnect ? (
          <Notice
            title={`${PROVIDER_LABELS[reconnect]} needs to be reconnected`}
            text="Permissions lost or access revoked. Reconnect in Settings → Integrations."
            onSettings={openSettings}
          />
        ) : null}
        {created ? (
          <div className="flex items-start gap-3 rounded-lg border border-border p-4">
            <CalendarCheck className="size-4" aria-hidden />
            <div className="flex flex-col gap-2">
              <p className="text-sm font-medium">Event created</p>
              <p className="text-sm text-muted-foreground">It's on your calendar.</p>
              {link && (
                <Button asChild variant="outline" size="sm">
                  <ExternalLink href={link}>Open event</ExternalLink>
                </Button>
              )}
            </div>
          </div>
        ) : (
          <div className="flex flex-col gap-3">
            {selected &&
              (connections.length === 2 ? (
                <div className="flex items-center gap-2 rounded-lg bg-secondary px-3 py-2 text-xs" data-testid="provider-bar">
                  <span>Creating on</span> <strong>{selected.email}</strong> <span>via</span> <span>{PROVIDER_LABELS[selected.provider]}</span>
                  <Button
                    className="ml-auto"
                    variant="ghost"
                    size="sm"
                    disabled={creating}
                    onClick={() => setProvider(provider === "google" ? "outlook" : "google")}
                  >
                    Switch
                  </Button>
                </div>
              ) : (
                <p className="text-xs text-muted-foreground" data-testid="provider-line">
                  Creating on <strong>{selected.email}</strong> ({PROVIDER_LABELS[selected.provider]})
                </p>
              ))}
            <label className={FIELD}>
              Title
              <Input value={title} disabled={creating} onChange={(e) => setTitle(e.target.value)} />
            </label>
            <div className="grid grid-cols-2 gap-2">
              <label className={FIELD}>
                Starts
                <Input type="datetime-local" value={start} disabled={creating} onChange={(e) => changeStart(e.target.value)} />
              </label>
              <label className={FIELD}>
                Ends
                <Input type="datetime-local" value={end} disabled={creating} onChange={(e) => changeEnd(e.target.value)} />
              </label>
            </div>
            <label className={FIELD}>
              Attendees (optional)
              <Input value={attendees} disabled={creating} placeholder="alex@example.com, sam@example.com" onChange={(e) => setAttendees(e.target.value)} />
            </label>
            <label className={FIELD}>
              Notes (optional)
              <textarea
                rows={6}
                value={notes}
                disabled={creating}
                onChange={(e) => setNotes(e.target.value)}
                className="rounded-lg border border-input bg-transparent px-3 py-2 text-sm text-foreground disabled:opacity-50"
              />
            </label>
            {attendees.trim() !== "" && (
              <label className="flex items-start gap-3 text-sm">
                <Switch checked={sendInvites} disabled={creating} onCheckedChange={setSendInvites} aria-label="Email invites to attendees" />
                <span>
                  Email invites to attendees
                  <span className="block text-xs text-muted-foreground">Off by default — event lands on your calendar but no notification goes out.</span>
                </span>
              </label>
            )}
          </div>
        )}
        <div className="flex justify-end gap-2">
          <Button variant="outline" disabled={creating} onClick={() => onOpenChange(false)}>
            {created ? "Close" : "Cancel"}
          </Button>
          {!created && (
            <Button disabled={creating || !selected} onClick={() => void create()}>
              {creating ? (
                <>
                  <Loader2 className="animate-spin" aria-hidden /> Creating…
                </>
              ) : (
                "Create event"
              )}
            </Button>
          )}
        </div>
      </DialogContent>
    </Dialog>
  );
}

function Notice({ title, text, onSettings }: { title: string; text: string; onSettings(): void }) {
  return (
    <div className="flex items-start gap-3 rounded-lg border border-amber-500/40 p-4" role="status">
      <AlertTriangle className="size-4 text-amber-400" aria-hidden />
      <div className="flex flex-col gap-2">
        <p className="text-sm font-medium">{title}</p>
        <p className="text-sm text-muted-foreground">{text}</p>
        <Button variant="outline" size="sm" className="self-start" onClick={onSettings}>
          Open Settings
        </Button>
      </div>
    </div>
  );
}
