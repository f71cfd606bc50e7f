// A preview of programmatic access: everything here lives on the page and is
// gone when the tab is left. Keys made here are examples and work nowhere.
import { useId, useState } from "react";
import { Activity, AlertTriangle, Check, Copy, ExternalLink, KeyRound, MoreHorizontal, Plus, ShieldAlert, Webhook as WebhookIcon } from "lucide-react";
import {
  Badge,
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
  Progress,
} from "../core/ui";
import { cn } from "../core/lib/cn";
import { timeAgo } from "../core/lib/format";
import { toast } from "../core/toast/store";

export interface ApiKey {
  id: string;
  label: string;
  keyPreview: string;
  scopes: string[];
  lastUsedAt?: number;
  revokedAt?: number;
}

export interface Webhook {
  id: string;
  url: string;
  events: string[];
  lastDelivery: "success" | "failed" | "pending";
  active: boolean;
}

export const API_SCOPES = [
  "meetings:read",
  "meetings:write",
  "transcripts:read",
  "summaries:read",
  "action_items:read",
  "action_items:write",
  "tasks:read",
  "tasks:write",
  "documents:read",
  "documents:write",
  "people:read",
  "people:write",
  "companies:read",
  "companies:write",
] as const;

const SENSITIVE_SCOPE = "transcripts:read";
export const API_KEY_PREFIX = "pendro_sk_live_";
const KEY_ALPHABET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

const startedAt = Date.now();
const MINUTE = 60_000;
const DAY = 86_400_000;

export const SAMPLE_API_KEYS: readonly ApiKey[] = [
  {
    id: "ak_1",
    label: "Personal dashboard",
    keyPreview: "pendro_sk_live_7Q…K2D9",
    scopes: ["meetings:read", "tasks:read", "tasks:write"],
    lastUsedAt: startedAt - 8 * MINUTE,
  },
  {
    id: "ak_2",
    label: "Notion pipe (read-only)",
    keyPreview: "pendro_sk_live_M4…8XWE",
    scopes: ["meetings:read", "summaries:read"],
    lastUsedAt: startedAt - 2 * DAY,
  },
  { id: "ak_3", label: "Old CI integration", keyPreview: "pendro_sk_live_B0…31PA", scopes: ["tasks:read"], revokedAt: startedAt - 45 * DAY },
];

export const SAMPLE_WEBHOOKS: readonly Webhook[] = [
  {
    id: "wh_1",
    url: "https://hooks.internal.example.com/pendro/summaries",
    events: ["meeting.summary_ready", "action_item.extracted"],
    lastDelivery: "success",
    active: true,
  },
  { id: "wh_2", url: "https://api.partner-crm.example.net/webhooks/pendro", events: ["task.created", "task.completed"], lastDelivery: "failed", active: true },
];

/** Random characters of the alphabet, without modulo bias: bytes past the last whole multiple are drawn again. */
function randomChars(length: number): string {
  const limit = 256 - (256 % KEY_ALPHABET.length);
  let out = "";
  const bytes = new Uint8Array(length * 2);
  while (out.length < length) {
    crypto.getRandomValues(bytes);
    for (const byte of bytes) {
      if (byte >= limit) continue;
      out += KEY_ALPHABET[byte % KEY_ALPHABET.length];
      if (out.length === length) break;
    }
  }
  return out;
}

export function generateApiKey(): string {
  return `${API_KEY_PREFIX}${randomChars(10)}${randomChars(4)}`;
}

export function maskApiKey(key: string): string {
  return `${key.slice(0, 17)}…${key.slice(-4)}`;
}

function ScopeBadge({ scope }: { scope: string }) {
  return (
    <Badge variant={scope === SENSITIVE_SCOPE ? "warning" : "outline"} className="font-mono text-[10px]">
      {scope}
    </Badge>
  );
}

export function ApiKeyRow({ apiKey, onRevoke }: { apiKey: ApiKey; onRevoke: () => void }) {
  const revoked = apiKey.revokedAt !== undefined;
  return (
    // A revoked key reads dimmed by colour, not by opacity: its texts keep 4.5:1.
    <li className="flex items-start gap-3 py-3" data-testid="api-key-row">
      <KeyRound className={cn("mt-0.5 size-4 text-muted-foreground", revoked && "opacity-50")} aria-hidden />
      <div className="min-w-0 flex-1">
        <div className={cn("flex items-center gap-2 text-sm font-medium", revoked && "text-muted-foreground")}>
          {apiKey.label}
          {revoked && <Badge variant="danger">Revoked</Badge>}
        </div>
        <div className="font-mono text-xs text-muted-foreground" data-testid="api-key-preview">
          {apiKey.keyPreview}
        </div>
        <div className="mt-1 flex flex-wrap gap-1">
          {apiKey.scopes.map((scope) => (
            <ScopeBadge key={scope} scope={scope} />
          ))}
        </div>
      </div>
      <div className="flex items-center gap-2 text-xs text-muted-foreground">
        {apiKey.lastUsedAt !== undefined ? `Used ${timeAgo(new Date(apiKey.lastUsedAt))}` : "Never used"}
        {!revoked && (
          <Button size="sm" variant="outline" onClick={onRevoke}>
            Revoke
          </Button>
        )}
        <Button size="iconSm" variant="ghost" aria-label="More">
          <MoreHorizontal className="size-4" aria-hidden />
        </Button>
      </div>
    </li>
  );
}

const DELIVERY: Record<Webhook["lastDelivery"], { text: string; variant: "success" | "danger" | "secondary" }> = {
  success: { text: "Delivering", variant: "success" },
  failed: { text: "Failing", variant: "danger" },
  pending: { text: "Pending", variant: "secondary" },
};

export function WebhookRow({ wh, onToggle }: { wh: Webhook; onToggle: () => void }) {
  const delivery = DELIVERY[wh.lastDelivery];
  return (
    <li className="flex items-start gap-3 py-3" data-testid="webhook-row">
      <WebhookIcon className="mt-0.5 size-4 text-muted-foreground" aria-hidden />
      <div className="min-w-0 flex-1">
        <div className="truncate font-mono text-xs">{wh.url}</div>
        <div className="mt-1 flex flex-wrap gap-1">
          {wh.events.map((event) => (
            <Badge key={event} variant="outline" className="text-[10px]">
              {event}
            </Badge>
          ))}
          <Badge variant={delivery.variant}>{delivery.text}</Badge>
        </div>
      </div>
      <Button size="sm" variant="outline" onClick={onToggle}>
        {wh.active ? "Disable" : "Enable"}
      </Button>
    </li>
  );
}

export function ApiUsageStat({ label, value, accent }: { label: string; value: string; accent?: "warning" }) {
  return (
    <div className="rounded-lg border border-border p-3">
      <div className="text-xs text-muted-foreground">{label}</div>
      <div className={cn("text-lg font-semibold tabular-nums", accent === "warning" && "text-amber-400")}>{value}</div>
    </div>
  );
}

export interface GenerateApiKeyDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onCreated: (label: string, scopes: string[], key: string) => void;
}

export function GenerateApiKeyDialog({ open, onOpenChange, onCreated }: GenerateApiKeyDialogProps) {
  const [label, setLabel] = useState("");
  const [scopes, setScopes] = useState<string[]>([]);
  const [ticked, setTicked] = useState(false);
  const labelId = useId();
  const tickId = useId();
  const ready = label.trim() !== "" && scopes.length > 0 && ticked;
  const toggle = (scope: string) =>
    setScopes((list) => (list.includes(scope) ? list.filter((s) => s !== scope) : API_SCOPES.filter((s) => s === scope || list.includes(s))));

  function generate() {
    if (!ready) return;
    onCreated(label, scopes, generateApiKey());
    onOpenChange(false);
    setLabel("");
    setScopes([]);
    setTicked(false);
  }

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Generate API key</DialogTitle>
          <DialogDescription>Name the key, pick scopes, then copy it once.</DialogDescription>
        </DialogHeader>
        <div className="flex flex-col gap-3">
          <div className="flex flex-col gap-1.5">
            <label htmlFor={labelId} className="text-sm font-medium">
              Label
            </label>
            <Input id={labelId} value={label} placeholder="e.g. Notion sync · production" onChange={(e) => setLabel(e.target.value)} />
          </div>
          <div className="flex flex-col gap-1.5">
            <span className="text-sm font-medium">Scopes</span>
            <div className="flex max-h-48 flex-col gap-1 overflow-y-auto">
              {API_SCOPES.map((scope) => {
                const chosen = scopes.includes(scope);
                return (
                  <button
                    key={scope}
                    type="button"
                    aria-pressed={chosen}
                    className={cn(
                      "flex items-center justify-between rounded-md border border-border px-2 py-1 text-left font-mono text-xs",
                      chosen && "border-primary bg-primary/10",
                    )}
                    onClick={() => toggle(scope)}
                  >
                    {scope}
                    {chosen && <Check className="size-3.5" aria-hidden />}
                  </button>
                );
              })}
            </div>
          </div>
          {scopes.includes(SENSITIVE_SCOPE) && (
            <p className="flex items-start gap-2 rounded-md bg-amber-500/10 p-2 text-xs text-amber-400" role="note">
              <AlertTriangle className="mt-0.5 size-3.5 shrink-0" aria-hidden />
              <span>
                <strong>{SENSITIVE_SCOPE}</strong> is the most sensitive scope. Every read will be audit-logged at the resource level.
              </span>
            </p>
          )}
          <label htmlFor={tickId} className="flex items-start gap-2 text-xs">
            <input id={tickId} type="checkbox" checked={ticked} onChange={(e) => setTicked(e.target.checked)} />I acknowledge that I'm responsible for how data
            exported via this API key is stored, processed, and shared by the receiving system.
          </label>
          <div className="flex justify-end gap-2">
            <Button variant="outline" onClick={() => onOpenChange(false)}>
              Cancel
            </Button>
            <Button disabled={!ready} onClick={generate}>
              Generate
            </Button>
          </div>
        </div>
      </DialogContent>
    </Dialog>
  );
}

/** The whole key, shown once; it lives only in this dialog's state and leaves when the dialog closes. */
function NewKeyDialog({ secret, onClose }: { secret: string | null; onClose: () => void }) {
  async function copy() {
    if (!secret) return;
    try {
      await navigator.clipboard.writeText(secret);
      toast.success("Copied", "Paste it somewhere safe now");
    } catch {
      toast.error("Couldn't copy", "Select the key and copy it by hand.");
    }
  }
  return (
    <Dialog open={secret !== null} onOpenChange={(open) => !open && onClose()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle className="flex items-center gap-2">
            <KeyRound className="size-4" aria-hidden />
            Your new API key
          </DialogTitle>
          <DialogDescription>Copy it now — we can't show it again after you close this dialog.</DialogDescription>
        </DialogHeader>
        <code className="block break-all rounded-md bg-secondary p-3 font-mono text-sm" data-testid="new-api-key">
          {secret}
        </code>
        <div className="flex justify-end gap-2">
          <Button variant="outline" onClick={() => void copy()}>
            <Copy className="size-4" aria-hidden />
            Copy
          </Button>
          <Button onClick={onClose}>I've saved it</Button>
        </div>
        <p className="text-xs text-amber-400">This key gives access to your Pendro data. Treat it like a password.</p>
      </DialogContent>
    </Dialog>
  );
}

export function ApiSection() {
  const [keys, setKeys] = useState<ApiKey[]>(() => SAMPLE_API_KEYS.map((k) => ({ ...k })));
  const [hooks, setHooks] = useState<Webhook[]>(() => SAMPLE_WEBHOOKS.map((w) => ({ ...w })));
  const [generating, setGenerating] = useState(false);
  const [secret, setSecret] = useState<string | null>(null);
  const active = keys.filter((k) => k.revokedAt === undefined).length;

  const created = (label: string, scopes: string[], key: string) => {
    setKeys((list) => [{ id: `ak_${Date.now()}`, label, keyPreview: maskApiKey(key), scopes }, ...list]);
    setSecret(key);
  };

  return (
    <div className="flex flex-col gap-4">
      <div className="flex items-start gap-2 rounded-lg border border-amber-500/40 bg-amber-500/10 p-3 text-sm" role="note" data-testid="api-preview-notice">
        <AlertTriangle className="mt-0.5 size-4 shrink-0 text-amber-400" aria-hidden />
        Preview — API access isn't live yet. Keys and webhooks here are examples: nothing is stored or sent, and keys made here don't work.
      </div>
      <Card>
        <CardHeader>
          <CardTitle>API keys</CardTitle>
          <CardDescription>Programmatic access to your Pendro data. Available on Pro and above.</CardDescription>
        </CardHeader>
        <CardContent>
          <div className="flex items-center justify-between">
            <span className="text-sm text-muted-foreground" data-testid="api-key-counts">
              {active} active · {keys.length - active} revoked
            </span>
            <Button size="sm" onClick={() => setGenerating(true)}>
              <Plus className="size-4" aria-hidden />
              Generate key
            </Button>
          </div>
          <ul className="divide-y divide-border">
            {keys.map((key) => (
              <ApiKeyRow
                key={key.id}
                apiKey={key}
                onRevoke={() => setKeys((list) => list.map((k) => (k.id === key.id ? { ...k, revokedAt: Date.now() } : k)))}
              />
            ))}
          </ul>
        </CardContent>
      </Card>
      <Card className="border-amber-500/40 bg-amber-500/5">
        <CardContent className="flex items-start gap-3 p-5">
          <ShieldAlert className="mt-0.5 size-5 text-amber-400" aria-hidden />
          <div className="text-sm">
            <div className="font-semibold">You're responsible for downstream handling</div>
            <p className="text-muted-foreground">
              When data leaves Pendro via the API, it leaves our infrastructure. You're responsible for how the receiving system stores, processes, and shares
              it — and for confirming you have authority to send it there.
            </p>
            <a className="underline" href="#">
              Read the policy
            </a>
          </div>
        </CardContent>
      </Card>
      <Card>
        <CardHeader>
          <CardTitle>Webhooks</CardTitle>
          <CardDescription>Available on Business. Push events from Pendro to your own endpoints.</CardDescription>
        </CardHeader>
        <CardContent>
          {hooks.length === 0 ? (
            <p className="text-sm text-muted-foreground">No webhooks configured yet.</p>
          ) : (
            <ul className="divide-y divide-border">
              {hooks.map((wh) => (
                <WebhookRow key={wh.id} wh={wh} onToggle={() => setHooks((list) => list.map((w) => (w.id === wh.id ? { ...w, active: !w.active } : w)))} />
              ))}
            </ul>
          )}
          <Button size="sm" variant="outline" className="mt-2">
            <WebhookIcon className="size-4" aria-hidden />
            Add endpoint
          </Button>
        </CardContent>
      </Card>
      <Card>
        <CardHeader>
          <CardTitle>Usage</CardTitle>
          <CardDescription>Tier limit: 10,000 requests / day.</CardDescription>
        </CardHeader>
        <CardContent className="flex flex-col gap-3">
          <div className="flex items-center justify-between text-sm">
            <span className="flex items-center gap-2">
              <Activity className="size-4" aria-hidden />
              Requests today
            </span>
            <span className="tabular-nums">3,240 / 10,000</span>
          </div>
          <Progress value={32} aria-label="Requests today" />
          <div className="grid grid-cols-3 gap-3">
            <ApiUsageStat label="Successful" value="3,187" />
            <ApiUsageStat label="4xx errors" value="48" />
            <ApiUsageStat label="5xx errors" value="5" accent="warning" />
          </div>
        </CardContent>
      </Card>
      <Card>
        <CardHeader>
          <CardTitle>Developer documentation</CardTitle>
          <CardDescription>Endpoints, authentication, rate limits, examples</CardDescription>
        </CardHeader>
        <CardContent>
          <Button variant="outline" size="sm">
            developers.pendro.local
            <ExternalLink className="size-4" aria-hidden />
          </Button>
        </CardContent>
      </Card>
      <GenerateApiKeyDialog open={generating} onOpenChange={setGenerating} onCreated={created} />
      <NewKeyDialog secret={secret} onClose={() => setSecret(null)} />
    </div>
  );
}
