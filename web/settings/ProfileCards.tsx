import { useEffect, useId, useState } from "react";
import { useNavigate } from "react-router";
import { Compass, Download, Loader2, Sparkles, UserRound } from "lucide-react";
import { Badge, Button, Card, CardContent, CardDescription, CardHeader, CardTitle, Input, Separator, SettingToggleRow, Switch } from "../core/ui";
import { useAuthStore } from "../core/auth/store";
import { supabase } from "../core/backend/client";
import { toast } from "../core/toast/store";
import { avatarInitials } from "../core/lib/format";
import { useTourStore } from "../core/tour/store";
import { EdgeNotConnectedError, fetchGmailSignature, listEmailCalendarConnections, type EmailCalendarConnection } from "../shared/mail/email";

const DEFAULT_TIME_ZONE = "America/New_York";

/** The zones the platform knows, with the stored one kept even when it isn't among them. */
function timeZoneChoices(current: string): string[] {
  const known = Intl.supportedValuesOf("timeZone");
  return known.includes(current) ? known : [current, ...known];
}

function Field({ label, mark, children }: { label: string; mark?: React.ReactNode; children: (id: string) => React.ReactNode }) {
  const id = useId();
  return (
    <div className="flex flex-col gap-1.5">
      <div className="flex items-center gap-2">
        <label htmlFor={id} className="text-sm font-medium">
          {label}
        </label>
        {mark}
      </div>
      {children(id)}
    </div>
  );
}

const comingSoon = <Badge variant="secondary">Coming soon</Badge>;

/** Full name and time zone are stored on the profile; the e-mail is the account's, changed elsewhere. */
export function ProfileCard() {
  const profile = useAuthStore((s) => s.profile);
  const user = useAuthStore((s) => s.user);
  const storedName = profile?.fullName ?? "";
  const storedZone = profile?.timeZone ?? DEFAULT_TIME_ZONE;
  const [fullName, setFullName] = useState(storedName);
  const [timeZone, setTimeZone] = useState(storedZone);
  const [saving, setSaving] = useState(false);

  useEffect(() => setFullName(storedName), [storedName]);
  useEffect(() => setTimeZone(storedZone), [storedZone]);

  const changed = fullName.trim() !== storedName || timeZone !== storedZone;

  async function save() {
    if (!profile || saving) return;
    setSaving(true);
    const name = fullName.trim();
    const { error } = await supabase
      .from("profiles")
      .update({ full_name: name === "" ? null : name, time_zone: timeZone })
      .eq("id", profile.id);
    if (error) toast.error("Couldn't save profile", error.message);
    else {
      await useAuthStore.getState().refreshProfile();
      toast.success("Profile saved");
    }
    setSaving(false);
  }

  return (
    <Card>
      <CardHeader>
        <CardTitle>Profile</CardTitle>
        <CardDescription>How you appear across Pendro.</CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-4">
        <div className="flex items-center gap-4">
          <span className="flex size-14 items-center justify-center rounded-full bg-secondary text-lg font-semibold" data-testid="profile-initials">
            {avatarInitials(profile?.fullName, profile?.email ?? user?.email)}
          </span>
          <Button variant="outline" size="sm" type="button" disabled>
            Upload photo
          </Button>
          {comingSoon}
        </div>
        <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
          <Field label="Full name">{(id) => <Input id={id} value={fullName} disabled={saving} onChange={(e) => setFullName(e.target.value)} />}</Field>
          <Field label="Email">{(id) => <Input id={id} value={profile?.email ?? user?.email ?? ""} readOnly className="text-muted-foreground" />}</Field>
          <Field label="Job title" mark={comingSoon}>
            {(id) => <Input id={id} disabled placeholder="e.g. Founder, AE, Consultant" />}
          </Field>
          <Field label="Time zone">
            {(id) => (
              <select
                id={id}
                value={timeZone}
                disabled={saving}
                onChange={(e) => setTimeZone(e.target.value)}
                className="flex h-10 w-full rounded-lg border border-input bg-transparent px-3 py-2 text-sm disabled:cursor-not-allowed disabled:opacity-50"
              >
                {timeZoneChoices(timeZone).map((zone) => (
                  <option key={zone} value={zone}>
                    {zone}
                  </option>
                ))}
              </select>
            )}
          </Field>
        </div>
        <div className="flex justify-end">
          <Button size="sm" disabled={!changed || saving} onClick={() => void save()}>
            {saving && <Loader2 className="size-4 animate-spin" aria-hidden />}
            Save profile
          </Button>
        </div>
      </CardContent>
    </Card>
  );
}

export function YourContextCard() {
  const navigate = useNavigate();
  const confirmed = useAuthStore((s) => Object.keys(s.profile?.profileFacts ?? {}).length);
  const pending = useAuthStore((s) => s.profile?.profileFactsPending.length ?? 0);
  return (
    <Card>
      <CardHeader>
        <CardTitle className="flex items-center gap-2">
          <UserRound className="size-4" aria-hidden />
          Your context
        </CardTitle>
        <CardDescription>
          Your business profile + the facts Pendro has confirmed about you live on a dedicated page. Edit, drop, or review pending suggestions there.
        </CardDescription>
      </CardHeader>
      <CardContent className="flex items-center justify-between gap-4">
        <span className="text-sm" data-testid="context-counts">
          {confirmed} confirmed{pending > 0 ? ` · ${pending} pending review` : ""}
        </span>
        <Button variant="outline" size="sm" onClick={() => navigate("/profile-context")}>
          Open Your context
        </Button>
      </CardContent>
    </Card>
  );
}

const SIGNATURE_SAMPLE = "Ada Lovelace\nFounder, Analytical Engines\nada@example.com";
const SIGNATURE_SCOPE = "gmail.settings.basic";

export function EmailSignatureCard() {
  const profile = useAuthStore((s) => s.profile);
  const stored = profile?.emailSignature ?? "";
  const [text, setText] = useState(stored);
  const [saving, setSaving] = useState(false);
  const [importing, setImporting] = useState(false);
  const [google, setGoogle] = useState<EmailCalendarConnection | null>(null);
  const id = useId();

  useEffect(() => setText(stored), [stored]);
  useEffect(() => {
    let shown = true;
    listEmailCalendarConnections().then(
      (list) => shown && setGoogle(list.find((c) => c.provider === "google") ?? null),
      () => undefined,
    );
    return () => {
      shown = false;
    };
  }, []);

  const hasScope = google !== null && google.scopes.some((s) => s.includes(SIGNATURE_SCOPE));
  const importTip = google === null ? "Connect Google to import your Gmail signature" : hasScope ? undefined : "Reconnect Google to grant signature access";

  async function save() {
    if (!profile || saving) return;
    setSaving(true);
    const value = text.trim() === "" ? null : text;
    const { error } = await supabase.from("profiles").update({ email_signature: value }).eq("id", profile.id);
    if (error) toast.error("Couldn't save signature", error.message);
    else {
      await useAuthStore.getState().refreshProfile();
      if (value === null) toast.success("Signature cleared");
      else toast.success("Signature saved", "It'll be added to emails you send from Pendro.");
    }
    setSaving(false);
  }

  async function importGmail() {
    if (importing) return;
    setImporting(true);
    try {
      // Only the plain text is used; the provider's markup is never rendered.
      const { signatureText } = await fetchGmailSignature();
      if (signatureText.trim() !== "") {
        setText(signatureText);
        toast.success("Imported from Gmail", "Review it, then hit Save.");
      } else toast.warning("No Gmail signature found", "Your Gmail account doesn't have a signature set.");
    } catch (error) {
      const message = error instanceof Error ? error.message : String(error);
      toast.error(error instanceof EdgeNotConnectedError ? "Reconnect Google" : "Couldn't import signature", message);
    } finally {
      setImporting(false);
    }
  }

  return (
    <Card>
      <CardHeader>
        <CardTitle>Email signature</CardTitle>
        <CardDescription>
          Added to the bottom of emails you send from Pendro. (Gmail and Outlook don't apply your webmail signature to mail sent through their APIs.)
        </CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-3">
        <textarea
          id={id}
          aria-label="Email signature"
          rows={5}
          className="w-full rounded-md border border-border bg-transparent px-3 py-2 text-sm"
          placeholder={SIGNATURE_SAMPLE}
          value={text}
          disabled={saving}
          onChange={(e) => setText(e.target.value)}
        />
        <div className="flex items-center justify-between gap-2">
          <Button variant="outline" size="sm" disabled={importing || google === null} title={importTip} onClick={() => void importGmail()}>
            {importing ? <Loader2 className="size-4 animate-spin" aria-hidden /> : <Download className="size-4" aria-hidden />}
            Import from Gmail
          </Button>
          <Button size="sm" disabled={saving || text === stored} onClick={() => void save()}>
            {saving && <Loader2 className="size-4 animate-spin" aria-hidden />}
            Save signature
          </Button>
        </div>
        {google !== null && !hasScope && (
          <p className="text-xs text-muted-foreground">
            To import your Gmail signature, reconnect Google in Settings → Integrations — it needs a one-time read-only permission for signatures.
          </p>
        )}
        <p className="text-xs text-muted-foreground">
          Outlook doesn't expose your signature to apps, so set it here for Outlook-sent mail. Gmail users can import theirs above (reconnect Google once to
          grant access).
        </p>
      </CardContent>
    </Card>
  );
}

export const AEC_STORAGE_KEY = "pendro.aec_enabled";

function readEchoCancellation(): boolean {
  try {
    return window.localStorage.getItem(AEC_STORAGE_KEY) !== "false";
  } catch {
    return true;
  }
}

export function EchoCancellationToggle() {
  const [on, setOn] = useState(readEchoCancellation);
  const id = useId();
  const change = (value: boolean) => {
    setOn(value);
    try {
      window.localStorage.setItem(AEC_STORAGE_KEY, value ? "true" : "false");
    } catch {
      // The switch still shows the choice; the next recording keeps the stored one.
    }
  };
  return (
    <div className="flex items-center justify-between gap-4">
      <div>
        <label htmlFor={id} className="text-sm font-medium">
          Echo cancellation
        </label>
        <div className="mt-0.5 text-xs text-muted-foreground">
          Removes the other side's audio bleeding from your speakers into the mic, so they aren't transcribed as you. Recommended on; turn off only if your
          voice sounds over-processed. Applies to your next recording.
        </div>
      </div>
      <Switch id={id} checked={on} onCheckedChange={change} />
    </div>
  );
}

export interface ToggleRowDef {
  label: string;
  description: string;
  on: boolean;
  /** Shown but not in force yet: badged, its switch disabled at the default. */
  comingSoon?: boolean;
}

/** Display-only rows; separated by rules. */
export function ToggleRows({ rows }: { rows: readonly ToggleRowDef[] }) {
  return (
    <>
      {rows.map((row, i) => (
        <div key={row.label} className="flex flex-col gap-3">
          {i > 0 && <Separator />}
          <SettingToggleRow label={row.label} description={row.description} checked={row.on} comingSoon={row.comingSoon} />
        </div>
      ))}
    </>
  );
}

export function SettingsCard({ title, description, children }: { title: string; description: string; children: React.ReactNode }) {
  return (
    <Card>
      <CardHeader>
        <CardTitle>{title}</CardTitle>
        <CardDescription>{description}</CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-3">{children}</CardContent>
    </Card>
  );
}

export const AUDIO_ROWS: readonly ToggleRowDef[] = [
  { label: "Microphone", description: "Your system's default microphone", on: true },
  { label: "System audio (other side of meeting)", description: "Captures speaker output — Zoom, Meet, Teams, phone calls", on: true },
  { label: "Noise suppression", description: "Filters background noise before transcription", on: false },
];

export function AudioCard() {
  return (
    <SettingsCard title="Audio" description="Which sources Pendro captures during recordings.">
      <ToggleRows rows={AUDIO_ROWS} />
      <Separator />
      <EchoCancellationToggle />
    </SettingsCard>
  );
}

export function ProductTourCard() {
  const userId = useAuthStore((s) => s.user?.id ?? null);
  return (
    <Card>
      <CardHeader>
        <CardTitle className="flex items-center gap-2">
          <Compass className="size-4" aria-hidden />
          Product tour
        </CardTitle>
        <CardDescription>A quick guided walk through everything Pendro can do.</CardDescription>
      </CardHeader>
      <CardContent>
        <Button variant="outline" size="sm" onClick={() => useTourStore.getState().start("main", userId)}>
          <Sparkles className="size-4" aria-hidden />
          Take the tour
        </Button>
      </CardContent>
    </Card>
  );
}
