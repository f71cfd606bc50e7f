import { useEffect, useState } from "react";
import { Download, Loader2, RefreshCw, ShieldCheck, Sparkles } from "lucide-react";
import { Badge, Button, Card, CardContent, CardDescription, CardHeader, CardTitle } from "../core/ui";
import { isDesktopRuntime } from "../core/native/ipc";
import { appVersion } from "../core/native/desktop";
import { checkForUpdates, installUpdate, type UpdateResult } from "../core/update/updates";
import { useUpdateStore } from "../core/update/store";
import { supabase } from "../core/backend/client";
import { toast } from "../core/toast/store";
import { isRecord } from "../core/lib/is-record";
import { agoText } from "../core/lib/format";

/** Seconds, minutes or hours since `at`, each rounded half up. */
export function formatCheckedAgo(at: number, now = Date.now()): string {
  return agoText(now - at, [
    { per: 1000, under: 5, text: () => "just now" },
    { per: 1, under: 60, text: (s) => `${s}s ago` },
    { per: 60, under: 60, text: (m) => `${m}m ago` },
    { per: 60, under: Infinity, text: (h) => `${h}h ago` },
  ]);
}

export function updateStatusLine(result: UpdateResult | null, checkedAt: number | null, now = Date.now()): string {
  if (!result || checkedAt === null) return "Auto-checked at app launch — click to re-check now.";
  const ago = formatCheckedAgo(checkedAt, now);
  switch (result.kind) {
    case "up_to_date":
      return `You're on the latest. Last checked ${ago}.`;
    case "available":
      return `Update ${result.version} available — click “Update now”. Last checked ${ago}.`;
    case "error":
      return `Couldn't check (${result.message}). Last attempt ${ago}.`;
    case "unsupported":
      return "Updates require the desktop app.";
    case "skipped_recording":
      return "Update ready — will install after your current recording.";
  }
}

export function SoftwareUpdatesCard() {
  const desktop = isDesktopRuntime();
  const [version, setVersion] = useState("…");
  const [checking, setChecking] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [last, setLast] = useState<{ result: UpdateResult; at: number } | null>(null);
  const found = useUpdateStore((s) => s.version);

  useEffect(() => {
    let shown = true;
    appVersion().then(
      (v) => shown && setVersion(v),
      () => shown && setVersion("unknown"),
    );
    return () => {
      shown = false;
    };
  }, []);

  async function check() {
    setChecking(true);
    try {
      const result = await checkForUpdates({ source: "manual" });
      setLast({ result, at: Date.now() });
    } finally {
      setChecking(false);
    }
  }

  async function install() {
    if (installing) return;
    setInstalling(true);
    try {
      await installUpdate();
    } finally {
      setInstalling(false);
    }
  }

  return (
    <Card>
      <CardHeader>
        <CardTitle>Software updates</CardTitle>
        <CardDescription>Pendro checks in the background and notifies you — you choose when to install, and nothing restarts mid-session.</CardDescription>
      </CardHeader>
      <CardContent className="flex flex-wrap items-center justify-between gap-3">
        <div>
          <div className="flex items-center gap-2 text-sm">
            Current version
            <Badge variant="outline" className="font-mono" data-testid="app-version-badge">
              v{version}
            </Badge>
          </div>
          <p className="mt-1 text-xs text-muted-foreground" data-testid="update-status">
            {updateStatusLine(last?.result ?? null, last?.at ?? null)}
          </p>
        </div>
        <div className="flex gap-2">
          {found && (
            <Button size="sm" disabled={installing || !desktop} onClick={() => void install()}>
              {installing ? <Loader2 className="size-4 animate-spin" aria-hidden /> : <Download className="size-4" aria-hidden />}
              {installing ? "Updating…" : `Update to v${found}`}
            </Button>
          )}
          <Button size="sm" variant="outline" disabled={checking || !desktop} onClick={() => void check()}>
            {checking ? <Loader2 className="size-4 animate-spin" aria-hidden /> : <RefreshCw className="size-4" aria-hidden />}
            {checking ? "Checking…" : "Check for updates"}
          </Button>
        </div>
      </CardContent>
    </Card>
  );
}

export const BACKFILL_MAX_CALLS = 50;

interface Totals {
  meetings: number;
  chunks: number;
  cost: number;
}

const count = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export function SearchIndexCard() {
  const [running, setRunning] = useState(false);
  const [totals, setTotals] = useState<Totals>({ meetings: 0, chunks: 0, cost: 0 });
  const [result, setResult] = useState<{ alreadyComplete: boolean } | null>(null);

  async function run() {
    setRunning(true);
    setResult(null);
    let sum: Totals = { meetings: 0, chunks: 0, cost: 0 };
    setTotals(sum);
    let worked = false;
    for (let call = 0; call < BACKFILL_MAX_CALLS; call++) {
      let data: unknown;
      let error: { message?: string } | null;
      try {
        ({ data, error } = await supabase.functions.invoke("backfill-meeting-embeddings", { body: {} }));
      } catch (thrown) {
        error = thrown instanceof Error ? thrown : { message: String(thrown) };
      }
      if (error || !isRecord(data)) {
        toast.error("Backfill failed", error?.message || "Unknown error");
        setRunning(false);
        return;
      }
      sum = {
        meetings: sum.meetings + count(data.meetings_processed),
        chunks: sum.chunks + count(data.embeddings_inserted),
        cost: sum.cost + count(data.vendor_cost_usd),
      };
      if (count(data.meetings_processed) > 0) worked = true;
      setTotals(sum);
      if (data.has_more !== true) break;
    }
    setRunning(false);
    setResult({ alreadyComplete: !worked });
    if (!worked) toast.info("Search index up to date", "Nothing to backfill.");
    else toast.success("Search index caught up", `${sum.chunks} chunks across ${sum.meetings} meetings indexed.`);
  }

  const box = running
    ? `Indexing… ${totals.meetings} meetings · ${totals.chunks} chunks`
    : result
      ? result.alreadyComplete
        ? "Already up to date."
        : `Done. ${totals.chunks} chunks indexed across ${totals.meetings} meetings.`
      : null;

  return (
    <Card>
      <CardHeader>
        <CardTitle>Search index</CardTitle>
        <CardDescription>Catch up semantic search for meetings recorded before the search index was added. New meetings index automatically.</CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-3">
        <div>
          <Button size="sm" variant="outline" disabled={running} onClick={() => void run()}>
            {running ? <Loader2 className="size-4 animate-spin" aria-hidden /> : <Sparkles className="size-4" aria-hidden />}
            {running ? "Indexing…" : "Catch up search index"}
          </Button>
        </div>
        {box !== null && (
          <div className="flex items-center gap-2 rounded-md border border-border p-3 text-sm" data-testid="backfill-status">
            {running ? <Loader2 className="size-4 animate-spin" aria-hidden /> : <ShieldCheck className="size-4" aria-hidden />}
            {box}
          </div>
        )}
        {result && !result.alreadyComplete && totals.cost > 0 && (
          <p className="text-xs text-muted-foreground">Vendor cost absorbed by Pendro — not billed to your account.</p>
        )}
      </CardContent>
    </Card>
  );
}
