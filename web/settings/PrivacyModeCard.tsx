import { useEffect, useRef, useState } from "react";
import { ShieldCheck } from "lucide-react";
import { Card, CardContent, CardDescription, CardHeader, CardTitle, Switch } from "../core/ui";
import { useAuthStore } from "../core/auth/store";
import { supabase } from "../core/backend/client";
import { toast } from "../core/toast/store";

/** The zero-training switch's value and its save, shared by the privacy card and the plan section. */
export function usePrivacyMode() {
  const profile = useAuthStore((s) => s.profile);
  const stored = profile?.privacyMode ?? false;
  const [on, setOn] = useState(stored);
  const [saving, setSaving] = useState(false);
  const busy = useRef(false);
  useEffect(() => setOn(stored), [stored]);

  async function change(value: boolean) {
    if (!profile || busy.current) return;
    busy.current = true;
    const before = on;
    setOn(value);
    setSaving(true);
    const { error } = await supabase.from("profiles").update({ privacy_mode: value }).eq("id", profile.id);
    if (error) {
      setOn(before);
      toast.error("Couldn't update privacy setting", error.message);
    } else {
      await useAuthStore.getState().refreshProfile();
      if (value)
        toast.success("Zero third-party training is on", "Your recordings won't be used to train AI. Privacy-plan pricing applies at your next renewal.");
      else toast.success("Standard plan", "Transcription runs at the standard rate.");
    }
    busy.current = false;
    setSaving(false);
  }

  return { on, saving, change };
}

export function ZeroTrainingSwitch({ mode }: { mode: ReturnType<typeof usePrivacyMode> }) {
  return <Switch aria-label="Zero third-party training" checked={mode.on} disabled={mode.saving} onCheckedChange={(v) => void mode.change(v)} />;
}

export function PrivacyModeCard() {
  const mode = usePrivacyMode();
  return (
    <Card>
      <CardHeader>
        <CardTitle>Third-party AI training</CardTitle>
        <CardDescription>Choose whether the AI providers Pendro uses may train on your meetings.</CardDescription>
      </CardHeader>
      <CardContent className="flex items-center justify-between gap-4">
        <div>
          <div className="text-sm font-medium">Zero third-party training</div>
          <div className="mt-0.5 text-xs text-muted-foreground">
            When on, your transcription provider will not use your audio to train its models. It costs a little more (privacy-plan pricing) and applies at your
            next renewal.
          </div>
        </div>
        <ZeroTrainingSwitch mode={mode} />
      </CardContent>
    </Card>
  );
}

export function PrivateByDefaultNotice() {
  return (
    <Card className="border-primary/30 bg-primary/5">
      <CardContent className="flex items-start gap-3 p-5">
        <ShieldCheck className="mt-0.5 size-5 text-primary" aria-hidden />
        <div>
          <div className="text-sm font-semibold">Private by default</div>
          <p className="text-sm text-muted-foreground">
            Your meetings, transcripts, and documents are encrypted at rest in your Pendro workspace and on your device.
          </p>
        </div>
      </CardContent>
    </Card>
  );
}
