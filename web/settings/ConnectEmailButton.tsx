import { useState } from "react";
import { Loader2, Mail } from "lucide-react";
import { Button, type ButtonProps } from "../core/ui";
import { toast } from "../core/toast/store";
import { OAuthCancelledError, connectGoogle, connectOutlook } from "../shared/integrations/integration-sign-in";

type Choice = "Gmail" | "Outlook";

export interface ConnectEmailButtonProps {
  /** Called only after a successful connection. */
  onConnected?: () => void;
  size?: ButtonProps["size"];
}

export function ConnectEmailButton({ onConnected, size = "sm" }: ConnectEmailButtonProps) {
  const [choosing, setChoosing] = useState(false);
  const [busy, setBusy] = useState<Choice | null>(null);

  const connect = async (choice: Choice) => {
    setBusy(choice);
    try {
      await (choice === "Gmail" ? connectGoogle() : connectOutlook());
      toast.success("Email connected", `${choice} is ready to send from.`);
      onConnected?.();
      setChoosing(false);
    } catch (error) {
      // Only the user's own "no" in the browser stays quiet; a busy loopback's bare text must show.
      if (!(error instanceof OAuthCancelledError)) toast.error("Couldn't connect", error instanceof Error ? error.message : String(error));
    } finally {
      setBusy(null);
    }
  };

  if (!choosing)
    return (
      <Button type="button" size={size} onClick={() => setChoosing(true)}>
        <Mail aria-hidden />
        Connect email
      </Button>
    );

  return (
    <div className="flex flex-wrap items-center gap-2">
      <span className="text-xs text-muted-foreground">Connect:</span>
      {(["Gmail", "Outlook"] as const).map((choice) => (
        <Button key={choice} type="button" size="sm" variant="outline" disabled={busy !== null} onClick={() => void connect(choice)}>
          {busy === choice && <Loader2 className="animate-spin" aria-hidden />}
          {choice}
        </Button>
      ))}
      <Button type="button" size="sm" variant="ghost" className="h-auto px-1 py-0.5 text-xs" disabled={busy !== null} onClick={() => setChoosing(false)}>
        Cancel
      </Button>
    </div>
  );
}
