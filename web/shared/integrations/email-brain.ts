// Reading the user's own mailbox into the knowledge brain: the stored choice,
// the two backend runs (new mail, older mail in batches) and turning it on.
// The reading itself happens in the backend; nothing of a mail passes here.
import { supabase } from "../../core/backend/client";
import { invokeForRecord } from "../../core/backend/edge-error";
import { isRecord } from "../../core/lib/is-record";
import { useAuthStore } from "../../core/auth/store";
import type { SubscriptionTier } from "../../core/auth/profile";
import { toast } from "../../core/toast/store";
import { toFunctionError } from "./connections";

export const EMAIL_PREFS_CHANGED_EVENT = "pendro:email-prefs-changed";
export const BACKFILL_SWEEP_MAX_CALLS = 8;

export interface EmailIngestPrefs {
  enabled: boolean;
  since_days: number;
  last_manual_sync_at: string | null;
}

export const DEFAULT_EMAIL_INGEST_PREFS: EmailIngestPrefs = { enabled: false, since_days: 90, last_manual_sync_at: null };

export const INGEST_PROVIDER_LABELS: Record<string, string> = { gmail: "Gmail", outlook: "Outlook" };
export const MAILBOX_LABELS = { google: "Gmail", outlook: "Outlook" } as const;
export const MAIL_READ_SCOPES = { google: "gmail.readonly", outlook: "Mail.Read" } as const;

export interface EmailIngestResult {
  provider: string;
  emails?: number;
  reason?: string;
}
export interface EmailIngestResponse {
  results: EmailIngestResult[];
}
export interface BackfillSweepResult {
  provider?: string;
  backfillComplete?: boolean;
  kept?: number;
  scanned?: number;
}
export interface BackfillSweepResponse {
  results: BackfillSweepResult[];
}

async function signedInUserId(): Promise<string> {
  const { data } = await supabase.auth.getUser();
  const id = data.user?.id;
  if (!id) throw new Error("Not signed in.");
  return id;
}

export async function loadEmailIngestPrefs(): Promise<EmailIngestPrefs> {
  const userId = await signedInUserId();
  const { data, error } = await supabase.from("email_ingest_prefs").select("enabled, since_days, last_manual_sync_at").eq("user_id", userId).maybeSingle();
  if (error) throw new Error(error.message);
  if (!isRecord(data)) return { ...DEFAULT_EMAIL_INGEST_PREFS };
  return {
    enabled: data.enabled === true,
    since_days: typeof data.since_days === "number" ? data.since_days : DEFAULT_EMAIL_INGEST_PREFS.since_days,
    last_manual_sync_at: typeof data.last_manual_sync_at === "string" ? data.last_manual_sync_at : null,
  };
}

export async function setEmailIngestEnabled(enabled: boolean, sinceDays?: number): Promise<void> {
  const userId = await signedInUserId();
  const row: Record<string, unknown> = { user_id: userId, enabled, updated_at: new Date().toISOString() };
  if (sinceDays !== undefined) row.since_days = sinceDays;
  const { error } = await supabase.from("email_ingest_prefs").upsert(row, { onConflict: "user_id" });
  if (error) throw new Error(error.message);
}

const PAID_TIERS: readonly string[] = ["beta", "student", "pro", "business", "enterprise"] satisfies SubscriptionTier[];
export const isPaidTier = (tier: SubscriptionTier | string | null | undefined): boolean => !!tier && PAID_TIERS.includes(tier);

const results = <T>(data: Record<string, unknown>): T[] => (Array.isArray(data.results) ? (data.results.filter(isRecord) as T[]) : []);

export async function runEmailIngest(): Promise<EmailIngestResponse> {
  return { results: results<EmailIngestResult>(await invokeForRecord("email-ingest", {}, toFunctionError)) };
}

export async function runEmailBackfillSweep(): Promise<BackfillSweepResponse> {
  return { results: results<BackfillSweepResult>(await invokeForRecord("email-backfill-sweep", {}, toFunctionError)) };
}

const count = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
export const countIngestedEmails = (answer: EmailIngestResponse) => answer.results.reduce((sum, r) => sum + count(r.emails), 0);
export const needsReconsent = (answer: EmailIngestResponse) => answer.results.some((r) => r.reason === "needs_reconsent");
export const isBackfillComplete = (answer: BackfillSweepResponse) => answer.results.length > 0 && answer.results.every((r) => r.backfillComplete === true);
export const countBackfillKept = (answer: BackfillSweepResponse) => answer.results.reduce((sum, r) => sum + count(r.kept), 0);
export const countBackfillScanned = (answer: BackfillSweepResponse) => answer.results.reduce((sum, r) => sum + count(r.scanned), 0);

/** The mailboxes that need a new consent, by their labels, joined by " and ". */
export function reconsentNames(answer: EmailIngestResponse): string {
  return answer.results
    .filter((r) => r.reason === "needs_reconsent")
    .map((r) => INGEST_PROVIDER_LABELS[r.provider] ?? r.provider)
    .join(" and ");
}

export const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

// The brain's extraction belongs to the brain area; the app hands it over.
let extractPulledEmail: () => void = () => undefined;

/** Who turns freshly pulled mail into knowledge (set once by the app). */
export function onEmailPulled(run: () => void): void {
  extractPulledEmail = run;
}

/** Starts the extraction of what a sync pulled, without waiting for it. */
export function extractEmailInBackground(): void {
  extractPulledEmail();
}

async function runFirstEmailSync(): Promise<void> {
  try {
    const answer = await runEmailIngest();
    if (needsReconsent(answer)) {
      toast.warning(`Reconnect ${reconsentNames(answer)}`, "Reconnect to grant inbox read, then sync from Settings → Integrations.");
      return;
    }
    const n = countIngestedEmails(answer);
    toast.success(
      "Brain updated",
      n > 0 ? `Pulled ${plural(n, "email")} into your brain.` : "Email brain is on. Sync again anytime in Settings → Integrations.",
    );
    extractEmailInBackground();
  } catch (failure) {
    toast.error(
      "Email sync failed",
      failure instanceof Error ? `${failure.message} Retry from Settings → Integrations → Sync now.` : "Try again from Settings → Integrations → Sync now.",
    );
  }
}

/** Turns the e-mail brain on for a paid plan and starts the first sync in the background; never fails. */
export async function enableEmailBrain(): Promise<void> {
  if (!isPaidTier(useAuthStore.getState().profile?.subscriptionTier)) {
    toast.warning("Email brain needs a paid plan", "Upgrade in Settings → Plan to read email into your brain.");
    return;
  }
  try {
    await setEmailIngestEnabled(true);
  } catch (failure) {
    toast.error("Couldn't enable email brain", failure instanceof Error ? failure.message : String(failure));
    return;
  }
  window.dispatchEvent(new Event(EMAIL_PREFS_CHANGED_EVENT));
  toast.info("Building your brain…", "Reading your inbox in the background — you can keep going.");
  void runFirstEmailSync();
}
