import { useEffect, useRef, useState, type ReactNode } from "react";
import { useNavigate } from "react-router";
import { AlertTriangle, Loader2, Mail } from "lucide-react";
import { Button, Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle, Input } from "../core/ui";
import { useAuthStore } from "../core/auth/store";
import { toast } from "../core/toast/store";
import { errorMessage } from "../core/lib/errors";
import { createLatestLoad } from "../core/lib/latest-load";
import { ConnectEmailButton } from "../settings";
import { listEmailAttachments, type AttachmentOption, type ComposeAttachment } from "../shared/mail/attachments";
import { AttachmentsSection } from "./AttachmentsSection";
import {
  EdgeNotConnectedError,
  canSendMail,
  listEmailCalendarConnections,
  loadSendCapabilities,
  sendEmail,
  type EmailCalendarConnection,
  type EmailProvider,
  type SendEmailRequest,
} from "../shared/mail/email";
import { RecipientChipsInput, type RecipientChipsInputHandle } from "./RecipientChipsInput";
import { appendSignature, parseRecipientList } from "./recipients";

export const DEFAULT_SEND_PROVIDER_KEY = "pendro.default_send_provider";
const PROVIDER_NAMES: Record<EmailProvider, string> = { google: "Google", outlook: "Outlook" };

function storedProvider(): string | null {
  try {
    return window.localStorage.getItem(DEFAULT_SEND_PROVIDER_KEY);
  } catch {
    return null;
  }
}

function storeProvider(provider: EmailProvider): void {
  try {
    window.localStorage.setItem(DEFAULT_SEND_PROVIDER_KEY, provider);
  } catch {
    // Not remembered: the next opening picks the newest account.
  }
}

/** "2 recipients · 1 cc"; a bcc part only when there is one. */
export function sentSummary(to: number, cc: number, bcc: number): string {
  const parts = [`${to} ${to === 1 ? "recipient" : "recipients"}`];
  if (cc > 0) parts.push(`${cc} cc`);
  if (bcc > 0) parts.push(`${bcc} bcc`);
  return parts.join(" · ");
}

export interface ComposeEmailDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  to: string;
  /** Copied recipients the draft already names; the Cc field then shows at once. */
  cc?: string;
  subject: string;
  body: string;
  source?: string;
  meetingId?: string;
  onSent?: () => void;
}

function Notice({ title, children, action }: { title: string; children: ReactNode; action?: ReactNode }) {
  return (
    <div role="status" className="flex gap-3 rounded-lg border border-amber-500/30 bg-amber-500/10 p-3 text-sm">
      <AlertTriangle className="mt-0.5 size-4 shrink-0 text-amber-400" aria-hidden />
      <div className="grid min-w-0 flex-1 gap-1">
        <p className="font-medium">{title}</p>
        <p className="text-xs text-muted-foreground">{children}</p>
        {action && <div className="mt-1">{action}</div>}
      </div>
    </div>
  );
}

export function ComposeEmailDialog({ open, onOpenChange, to, cc = "", subject, body, source, meetingId, onSent }: ComposeEmailDialogProps) {
  const navigate = useNavigate();
  const [toList, setToList] = useState<string[]>([]);
  const [ccList, setCcList] = useState<string[]>([]);
  const [bccList, setBccList] = useState<string[]>([]);
  const [copiesShown, setCopiesShown] = useState(false);
  const [draftSubject, setDraftSubject] = useState("");
  const [draftBody, setDraftBody] = useState("");
  const [sending, setSending] = useState(false);
  const sendingNow = useRef(false);
  // One key per opening, sent with every Send of it: a retry after a lost answer isn't sent twice.
  const sendKey = useRef("");

  const [accounts, setAccounts] = useState<EmailCalendarConnection[]>([]);
  const [anyConnection, setAnyConnection] = useState(false);
  const [provider, setProvider] = useState<EmailProvider | null>(null);
  const [loading, setLoading] = useState(true);
  const [cannotSend, setCannotSend] = useState(false);
  const [reconnect, setReconnect] = useState<EmailProvider | null>(null);

  const [attachments, setAttachments] = useState<ComposeAttachment[]>([]);
  const [options, setOptions] = useState<AttachmentOption[]>([]);
  const [listShown, setListShown] = useState(false);
  const [opening, setOpening] = useState(0);

  const toField = useRef<RecipientChipsInputHandle>(null);
  const ccField = useRef<RecipientChipsInputHandle>(null);
  const bccField = useRef<RecipientChipsInputHandle>(null);
  // A previous opening's, or an older load's, answer never lands over the current one.
  const accountLoads = useRef(createLatestLoad());
  const optionLoads = useRef(createLatestLoad());

  const loadAccounts = async (refresh: boolean) => {
    const isLatest = accountLoads.current.start();
    setLoading(true);
    const [all, capabilities] = await Promise.all([listEmailCalendarConnections(), loadSendCapabilities(refresh)]);
    if (!isLatest()) return;
    const usable = all.filter(canSendMail).filter((c) => capabilities[c.provider] !== false);
    const stored = storedProvider();
    setAccounts(usable);
    setAnyConnection(all.length > 0);
    setCannotSend(all.length > 0 && usable.length === 0);
    setProvider((usable.find((c) => c.provider === stored) ?? usable[0])?.provider ?? null);
    setLoading(false);
  };

  useEffect(() => {
    if (!open) {
      accountLoads.current.reset();
      optionLoads.current.reset();
      return;
    }
    const signature = useAuthStore.getState().profile?.emailSignature ?? null;
    sendKey.current = crypto.randomUUID();
    setToList(parseRecipientList(to));
    const copies = parseRecipientList(cc);
    setCcList(copies);
    setBccList([]);
    setCopiesShown(copies.length > 0);
    setDraftSubject(subject);
    setDraftBody(appendSignature(body, signature));
    setReconnect(null);
    setAttachments([]);
    setListShown(false);
    setOptions([]);
    setAccounts([]);
    setAnyConnection(false);
    setProvider(null);
    setCannotSend(false);
    setOpening((n) => n + 1);
    void loadAccounts(false);
    const isLatest = optionLoads.current.start();
    listEmailAttachments(meetingId).then(
      (list) => isLatest() && setOptions(list),
      () => isLatest() && setOptions([]),
    );
  }, [open, to, cc, subject, body, meetingId]);

  const close = () => onOpenChange(false);
  const openSettings = () => {
    close();
    navigate("/settings");
  };

  const send = async () => {
    if (sendingNow.current) return;
    // Text still in a field is committed first, so a typed address is never left out.
    const recipients = toField.current?.commitTyped() ?? toList;
    const cc = ccField.current?.commitTyped() ?? ccList;
    const bcc = bccField.current?.commitTyped() ?? bccList;
    const trimmedSubject = draftSubject.trim();
    const trimmedBody = draftBody.trim();
    if (recipients.length === 0) return void toast.warning("Add a recipient", "Who should this go to?");
    if (trimmedSubject === "") return void toast.warning("Add a subject", "Even a short one helps the recipient.");
    if (trimmedBody === "") return void toast.warning("Body is empty", "Write something before sending.");
    if (!provider) return;

    const request: SendEmailRequest = {
      provider,
      to: recipients.length === 1 ? recipients[0]! : recipients,
      subject: trimmedSubject,
      body: trimmedBody,
      idempotencyKey: sendKey.current,
    };
    if (cc.length > 0) request.cc = cc;
    if (bcc.length > 0) request.bcc = bcc;
    if (meetingId !== undefined) request.meetingId = meetingId;
    if (attachments.length > 0) request.attachments = attachments.map((a) => a.input);

    sendingNow.current = true;
    setSending(true);
    try {
      const sent = await sendEmail(request);
      toast.success("Email sent", `Sent from ${sent.from} · ${sentSummary(recipients.length, cc.length, bcc.length)}`);
      storeProvider(provider);
      onSent?.();
      close();
    } catch (error) {
      if (error instanceof EdgeNotConnectedError) setReconnect(provider);
      else toast.error("Couldn't send email", errorMessage(error));
    } finally {
      sendingNow.current = false;
      setSending(false);
    }
  };

  const selected = accounts.find((a) => a.provider === provider) ?? null;
  const other = accounts.find((a) => a.provider !== provider) ?? null;

  return (
    // A send in flight keeps the dialog open, so that a failure still finds the draft.
    <Dialog open={open} onOpenChange={(next) => (next || !sendingNow.current) && onOpenChange(next)}>
      <DialogContent className="max-h-[90vh] max-w-2xl overflow-y-auto" data-testid="compose-email">
        <DialogHeader>
          <DialogTitle className="flex items-center gap-2">
            <Mail className="size-4 text-pendro-spring" aria-hidden />
            Send follow-up email
          </DialogTitle>
          <DialogDescription>
            Pendro drafted this from <strong className="text-foreground">{source ?? "this meeting"}</strong>. Edit, then send — it leaves your inbox as you.
          </DialogDescription>
        </DialogHeader>

        {!loading && !anyConnection && (
          <Notice title="No email account connected" action={<ConnectEmailButton onConnected={() => void loadAccounts(true)} />}>
            Choose Gmail or Outlook to send from your address.
          </Notice>
        )}
        {!loading && cannotSend && (
          <Notice
            title="Your connected account can't send email"
            action={
              <Button type="button" size="sm" variant="outline" onClick={openSettings}>
                Open Settings
              </Button>
            }
          >
            Reconnect in Settings → Integrations and allow email sending, or connect a different account. (A Google account whose mail runs on another provider,
            e.g. Microsoft 365, can't send via Gmail — use Outlook for that address.)
          </Notice>
        )}
        {reconnect && (
          <Notice
            title={`${PROVIDER_NAMES[reconnect]} needs to be reconnected`}
            action={
              <Button type="button" size="sm" variant="outline" onClick={openSettings}>
                Open Settings
              </Button>
            }
          >
            The connection lost its permissions or the access was revoked. Reconnect in Settings → Integrations.
          </Notice>
        )}

        {!loading && selected && accounts.length === 1 && (
          <p className="text-xs text-muted-foreground" data-testid="sender">
            Sending from <span className="font-medium text-foreground">{selected.email}</span> ({selected.provider})
          </p>
        )}
        {!loading && selected && other && (
          <div className="flex items-center gap-2 rounded-lg border border-border px-3 py-2 text-xs" data-testid="sender">
            <span className="min-w-0 flex-1 truncate">
              Sending from <span className="font-medium">{selected.email}</span> via {selected.provider}
            </span>
            <Button type="button" size="sm" variant="ghost" disabled={sending} onClick={() => setProvider(other.provider)}>
              Switch
            </Button>
          </div>
        )}

        <div className="relative">
          <RecipientChipsInput
            key={opening}
            ref={toField}
            label="To"
            value={toList}
            onChange={setToList}
            disabled={sending}
            placeholder="name@company.com — add multiple"
            autoFocus
          />
          {!copiesShown && (
            <button type="button" className="absolute top-0 right-0 text-xs text-muted-foreground hover:text-foreground" onClick={() => setCopiesShown(true)}>
              Cc · Bcc
            </button>
          )}
        </div>
        {copiesShown && (
          <>
            <RecipientChipsInput
              key={`cc-${opening}`}
              ref={ccField}
              label="Cc"
              value={ccList}
              onChange={setCcList}
              disabled={sending}
              placeholder="Carbon-copy recipients"
            />
            <RecipientChipsInput
              key={`bcc-${opening}`}
              ref={bccField}
              label="Bcc"
              value={bccList}
              onChange={setBccList}
              disabled={sending}
              placeholder="Blind-copy — hidden from other recipients"
            />
          </>
        )}

        <label className="grid gap-1.5">
          <span className="text-xs font-medium text-muted-foreground">Subject</span>
          <Input value={draftSubject} onChange={(e) => setDraftSubject(e.target.value)} disabled={sending} />
        </label>
        <label className="grid gap-1.5">
          <span className="text-xs font-medium text-muted-foreground">Body</span>
          <textarea
            rows={12}
            value={draftBody}
            onChange={(e) => setDraftBody(e.target.value)}
            disabled={sending}
            className="w-full resize-y rounded-lg border border-input bg-transparent px-3 py-2 text-sm focus-visible:ring-2 focus-visible:ring-ring focus-visible:outline-none disabled:cursor-not-allowed disabled:opacity-50"
          />
        </label>

        <AttachmentsSection
          attachments={attachments}
          options={options}
          listShown={listShown}
          sending={sending}
          opening={opening}
          onToggleList={() => setListShown((shown) => !shown)}
          onAdd={(entry) => setAttachments((list) => (list.some((a) => a.key === entry.key) ? list : [...list, entry]))}
          onRemove={(key) => setAttachments((list) => list.filter((a) => a.key !== key))}
        />

        <div className="flex justify-end gap-2">
          <Button type="button" variant="ghost" disabled={sending} onClick={close}>
            Cancel
          </Button>
          <Button type="button" disabled={sending || !provider} onClick={() => void send()}>
            {sending ? <Loader2 className="animate-spin" aria-hidden /> : <Mail aria-hidden />}
            {sending ? "Sending…" : "Send email"}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
