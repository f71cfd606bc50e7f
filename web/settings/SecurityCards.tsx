import { useEffect, useId, useRef, useState, type FormEvent } from "react";
import { useNavigate } from "react-router";
import { AlertTriangle, Download, Loader2, Plus, ShieldCheck, Trash2 } from "lucide-react";
import {
  Button,
  Card,
  CardContent,
  CardDescription,
  CardHeader,
  CardTitle,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogHeader,
  DialogTitle,
  Input,
  Switch,
} from "../core/ui";
import { cn } from "../core/lib/cn";
import { supabase } from "../core/backend/client";
import { useAuthStore } from "../core/auth/store";
import { toast } from "../core/toast/store";
import { isCrashReportingEnabled, setCrashReportingEnabled } from "../core/crash/reporting";
import { getSmsFactorPhone, listMfaFactors, maskPhoneNumber, removeSmsFactor, unenrollMfaFactor, useMfaGateStore } from "../account";

type MfaMethod = { kind: "totp"; id: string } | { kind: "sms"; phone: string };
const methodKey = (m: MfaMethod) => (m.kind === "totp" ? `totp:${m.id}` : "sms");

async function loadMethods(): Promise<MfaMethod[]> {
  const [factors, phone] = await Promise.all([listMfaFactors(), getSmsFactorPhone()]);
  const list: MfaMethod[] = factors.ok ? factors.data.totp.map((f) => ({ kind: "totp", id: f.id })) : [];
  if (phone) list.push({ kind: "sms", phone });
  return list;
}

export function MfaMethodsCard() {
  const navigate = useNavigate();
  const [methods, setMethods] = useState<MfaMethod[] | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const shown = useRef(true);

  const reload = () =>
    void loadMethods().then((list) => {
      if (shown.current) setMethods(list);
    });
  useEffect(() => {
    shown.current = true;
    reload();
    return () => {
      shown.current = false;
    };
  }, []);

  async function remove(method: MfaMethod) {
    if (busy !== null || methods === null) return;
    if (methods.length <= 1) {
      toast.error("Add another method first", "Two-step verification is required, so you can't remove your only method.");
      return;
    }
    setBusy(methodKey(method));
    const result = method.kind === "totp" ? await unenrollMfaFactor(method.id) : await removeSmsFactor();
    if (shown.current) setBusy(null);
    if (!result.ok) {
      toast.error("Couldn't remove that method", result.error);
      return;
    }
    toast.success("Method removed");
    useMfaGateStore.getState().bump();
    reload();
  }

  return (
    <Card>
      <CardHeader>
        <CardTitle className="flex items-center gap-2">
          <ShieldCheck className="size-4" aria-hidden />
          Two-step verification
        </CardTitle>
        <CardDescription>
          Required for every account. You're asked for a code at sign-in. Keep at least two methods so a lost phone never locks you out.
        </CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-2">
        {methods === null ? (
          <div className="flex items-center gap-2 text-sm text-muted-foreground">
            <Loader2 className="size-4 animate-spin" aria-hidden />
            Loading…
          </div>
        ) : methods.length === 0 ? (
          <p className="text-sm text-muted-foreground">No methods set up yet.</p>
        ) : (
          <ul className="flex flex-col gap-2">
            {methods.map((method) => (
              <li
                key={methodKey(method)}
                className="flex items-center justify-between rounded-md border border-border px-3 py-2 text-sm"
                data-testid="mfa-method"
              >
                {method.kind === "sms" ? `Text message · ${maskPhoneNumber(method.phone)}` : "Authenticator app"}
                <Button size="sm" variant="ghost" disabled={busy !== null} onClick={() => void remove(method)}>
                  {busy === methodKey(method) ? <Loader2 className="size-4 animate-spin" aria-hidden /> : <Trash2 className="size-4" aria-hidden />}
                  Remove
                </Button>
              </li>
            ))}
          </ul>
        )}
        <div>
          <Button size="sm" variant="outline" onClick={() => navigate("/mfa/setup")}>
            <Plus className="size-4" aria-hidden />
            Add a method
          </Button>
        </div>
      </CardContent>
    </Card>
  );
}

export function DiagnosticsCard() {
  const [on, setOn] = useState(isCrashReportingEnabled);
  const id = useId();
  return (
    <Card>
      <CardHeader>
        <CardTitle>Diagnostics</CardTitle>
        <CardDescription>Anonymous crash reports help us catch bugs you'd otherwise have to report by hand. We never include meeting content.</CardDescription>
      </CardHeader>
      <CardContent className="flex items-center justify-between gap-4">
        <div>
          <label htmlFor={id} className="text-sm font-medium">
            Send crash reports
          </label>
          <div className="mt-0.5 text-xs text-muted-foreground">Error message, stack trace, OS, app version. No transcripts, summaries, or message bodies.</div>
        </div>
        <Switch
          id={id}
          checked={on}
          onCheckedChange={(value) => {
            setOn(value);
            setCrashReportingEnabled(value);
          }}
        />
      </CardContent>
    </Card>
  );
}

export interface TypedConfirmDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: string;
  description: string;
  confirmWord: string;
  warningBullets?: string[];
  onConfirm: () => void;
  confirmLabel: string;
  /** A deletion warns in red with a trash icon; an export is an ordinary action. */
  tone?: "destructive" | "export";
}

export function TypedConfirmDialog({
  open,
  onOpenChange,
  title,
  description,
  confirmWord,
  warningBullets,
  onConfirm,
  confirmLabel,
  tone = "destructive",
}: TypedConfirmDialogProps) {
  const destructive = tone === "destructive";
  const [typed, setTyped] = useState("");
  const id = useId();
  const matches = typed.trim() === confirmWord;
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!matches) return;
    setTyped("");
    onConfirm();
  };
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle className="flex items-center gap-2">
            {destructive ? <AlertTriangle className="size-4 text-destructive" aria-hidden /> : <Download className="size-4 text-primary" aria-hidden />}
            {title}
          </DialogTitle>
          <DialogDescription>{description}</DialogDescription>
        </DialogHeader>
        {warningBullets && (
          <ul
            className={cn(
              "list-disc rounded-md border py-2 pr-3 pl-7 text-xs",
              destructive ? "border-destructive/30 bg-destructive/5" : "border-border bg-pendro-surface-2",
            )}
          >
            {warningBullets.map((line) => (
              <li key={line}>{line}</li>
            ))}
          </ul>
        )}
        <form className="flex flex-col gap-3" onSubmit={submit}>
          <label htmlFor={id} className="text-sm">
            Type {confirmWord} to confirm
          </label>
          <Input id={id} required autoFocus className="font-mono" placeholder={confirmWord} value={typed} onChange={(e) => setTyped(e.target.value)} />
          <div className="flex justify-end gap-2">
            <Button
              type="button"
              variant="outline"
              onClick={() => {
                setTyped("");
                onOpenChange(false);
              }}
            >
              Cancel
            </Button>
            <Button type="submit" variant={destructive ? "destructive" : "default"} disabled={!matches}>
              {destructive ? <Trash2 className="size-4" aria-hidden /> : <Download className="size-4" aria-hidden />}
              {confirmLabel}
            </Button>
          </div>
        </form>
      </DialogContent>
    </Dialog>
  );
}

/** "pendro-export-" and the UTC date of the moment. */
export function exportFileName(now = new Date()): string {
  return `pendro-export-${now.toISOString().slice(0, 10)}.json`;
}

/** Hands the file to the web view's own download; inside the shell it lands in the download folder under a free name. */
function downloadJson(name: string, value: unknown): void {
  const url = URL.createObjectURL(new Blob([JSON.stringify(value, null, 2)], { type: "application/json" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  URL.revokeObjectURL(url);
}

const EXPORT_BULLETS = [
  "Bundle is unencrypted — store it somewhere safe.",
  "Audio + document signed-URL links inside expire in 24 hours.",
  "Export does NOT delete anything — your account stays as-is.",
];
const DELETE_BULLETS = [
  "Every meeting, transcript, summary, and document will be hard-deleted.",
  "Storage objects will be removed from Pendro's buckets.",
  "Outgoing shares will disappear; incoming shares are unaffected.",
  "There is no undo. Export your data first if you want a copy.",
];

export function AccountDataControls() {
  const navigate = useNavigate();
  const email = useAuthStore((s) => s.profile?.email ?? null);
  const [operation, setOperation] = useState<"none" | "export" | "delete">("none");
  const [dialog, setDialog] = useState<"export" | "delete" | null>(null);
  const running = useRef(false);
  const setOpen = (which: "export" | "delete") => (open: boolean) => {
    if (running.current) return;
    setDialog(open ? which : null);
  };

  async function startExport() {
    if (running.current) return;
    running.current = true;
    setOperation("export");
    try {
      const { data, error } = await supabase.functions.invoke("export-account", { body: {} });
      if (error || data === null || data === undefined || data === "") {
        toast.error("Export failed", error?.message ?? "no response");
      } else {
        downloadJson(exportFileName(), data);
        toast.success("Export ready", "Your data has been downloaded as JSON. Audio + document download URLs inside expire in 24h.");
        running.current = false;
        setDialog(null);
      }
    } catch (thrown) {
      toast.error("Export failed", thrown instanceof Error ? thrown.message : String(thrown));
    } finally {
      running.current = false;
      setOperation("none");
    }
  }

  async function startDelete() {
    if (running.current) return;
    running.current = true;
    setOperation("delete");
    const confirmEmail = (useAuthStore.getState().profile?.email ?? "").trim().toLowerCase();
    let failure: string | null = null;
    try {
      const { error } = await supabase.functions.invoke("delete-account", { body: { confirm_email: confirmEmail } });
      if (error) failure = error.message;
    } catch (thrown) {
      failure = thrown instanceof Error ? thrown.message : String(thrown);
    }
    if (failure !== null) {
      toast.error("Delete failed", failure);
      running.current = false;
      setOperation("none");
      return;
    }
    await supabase.auth.signOut();
    toast.info("Account deleted", "Your data has been permanently removed.");
    navigate("/sign-in", { replace: true });
  }

  return (
    <Card>
      <CardHeader>
        <CardTitle>Your data</CardTitle>
        <CardDescription>Download a full copy or permanently delete your account.</CardDescription>
      </CardHeader>
      <CardContent className="flex flex-wrap gap-2">
        <Button variant="outline" disabled={operation !== "none"} onClick={() => setDialog("export")}>
          <Download className="size-4" aria-hidden />
          Export all data
        </Button>
        <Button variant="destructive" disabled={operation !== "none"} onClick={() => setDialog("delete")}>
          <Trash2 className="size-4" aria-hidden />
          Delete account
        </Button>
      </CardContent>
      <TypedConfirmDialog
        open={dialog === "export"}
        onOpenChange={setOpen("export")}
        title="Export your data"
        description="Download a JSON bundle of every meeting, transcript, summary, document, share, and usage record."
        confirmWord="EXPORT"
        tone="export"
        warningBullets={EXPORT_BULLETS}
        onConfirm={() => void startExport()}
        confirmLabel={operation === "export" ? "Exporting…" : "Start export"}
      />
      <TypedConfirmDialog
        open={dialog === "delete"}
        onOpenChange={setOpen("delete")}
        title="Delete account permanently"
        description={`This wipes everything tied to ${email ?? "your account"}: meetings, transcripts, documents, shares you've sent. Recipients keep access to anything already shared with them.`}
        confirmWord="DELETE"
        warningBullets={DELETE_BULLETS}
        onConfirm={() => void startDelete()}
        confirmLabel={operation === "delete" ? "Deleting…" : "Delete forever"}
      />
    </Card>
  );
}
