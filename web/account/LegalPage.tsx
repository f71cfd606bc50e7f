import { useNavigate } from "react-router";
import { LogOut, Sparkles } from "lucide-react";
import { Badge, Button, LogoMark } from "../core/ui";
import { useAuthStore } from "../core/auth/store";
import { toast } from "../core/toast/store";
import { Toaster } from "../core/toast/Toaster";
import { errorMessage } from "../core/lib/errors";
import { useSingleFlight } from "../core/lib/single-flight";
import { useLegalGateStore } from "./gates";
import { acceptAllDocuments } from "./legal";
import { LegalAcceptanceList } from "./LegalList";

/** Where the legal guard sends a user whose newest acceptances are not of the current versions. */
export function LegalAcceptancePage() {
  const navigate = useNavigate();
  const signOut = useAuthStore((s) => s.signOut);
  const bump = useLegalGateStore((s) => s.bump);
  const { pending: saving, run } = useSingleFlight();

  const agree = () =>
    run(async () => {
      try {
        await acceptAllDocuments("reaccept", "legal-acceptance");
      } catch (error) {
        toast.error("Couldn't record your agreement", errorMessage(error));
        return;
      }
      bump();
      navigate("/", { replace: true });
    });

  return (
    <main className="flex min-h-screen justify-center bg-background px-4 py-10">
      <div className="flex w-full max-w-[640px] flex-col gap-6">
        <div className="flex items-center justify-between">
          <LogoMark size={32} />
          <Button variant="ghost" size="sm" title="Sign out" onClick={() => void signOut()}>
            <LogOut aria-hidden />
            Sign out
          </Button>
        </div>
        <div className="flex flex-col items-start gap-3">
          <Badge variant="accent">Updated terms</Badge>
          <h1 className="text-2xl font-semibold tracking-tight">Please review and accept to continue</h1>
          <p className="text-sm text-muted-foreground">
            Our agreements have changed since you last signed in — including a new beta-program acknowledgement. Tap any document to read the full text, then
            check the boxes to continue.
          </p>
        </div>
        <div className="flex gap-3 rounded-xl border border-pendro-moss/60 bg-pendro-moss/15 p-4">
          <Sparkles className="mt-0.5 size-4 shrink-0 text-pendro-spring" aria-hidden />
          <div className="flex flex-col gap-1">
            <p className="text-sm font-semibold">Pendro is in early beta</p>
            <p className="text-sm text-muted-foreground">
              You'll find bugs and rough edges. Don't use Pendro as the system of record for anything that matters — keep your own copies of important notes and
              documents.
            </p>
          </div>
        </div>
        <LegalAcceptanceList saving={saving} onAgree={() => void agree()} />
      </div>
      <Toaster />
    </main>
  );
}
