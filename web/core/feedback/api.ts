// The feedback thread: reading it, following it live, and sending to it.
import { supabase } from "../backend/client";
import { isRecord } from "../lib/is-record";
import { loadBinding } from "../native/bridge";
import { appVersion as shellAppVersion } from "../native/desktop";
import { isDesktopRuntime } from "../native/ipc";

export interface FeedbackMessage {
  id: string;
  author: string;
  body: string;
  pagePath: string | null;
  pageLabel: string | null;
  createdAt: string;
}

export interface FeedbackClientInfo {
  appVersion: string;
  platform: string;
}

export const FEEDBACK_SEND_FAILED = "Couldn't send feedback";
export const NO_RESPONSE = "No response from server";
export const FEEDBACK_THREAD_LIMIT = 200;

const COLUMNS = "id, author, body, page_path, page_label, created_at";

function text(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

function toFeedbackMessage(row: Record<string, unknown>): FeedbackMessage {
  return {
    id: String(row.id),
    author: text(row.author) ?? "",
    body: text(row.body) ?? "",
    pagePath: text(row.page_path),
    pageLabel: text(row.page_label),
    createdAt: text(row.created_at) ?? "",
  };
}

/** The newest messages of the signed-in user's thread, oldest first; the row rule limits it to their own. */
export async function listFeedbackMessages(): Promise<FeedbackMessage[]> {
  // Read newest first, so a long thread still shows its latest staff replies.
  const { data, error } = await supabase.from("feedback_messages").select(COLUMNS).order("created_at", { ascending: false }).limit(FEEDBACK_THREAD_LIMIT);
  if (error) throw new Error(error.message);
  return ((data ?? []) as Record<string, unknown>[]).map(toFeedbackMessage).reverse();
}

/** Follows new messages of the user's thread; answers the function that ends it. */
export function subscribeFeedbackMessages(userId: string, onMessage: (message: FeedbackMessage) => void): () => void {
  let ended = false;
  const channel = supabase
    .channel(`feedback:${userId}`)
    .on("postgres_changes", { event: "INSERT", schema: "public", table: "feedback_messages", filter: `user_id=eq.${userId}` }, (payload) => {
      if (!ended) onMessage(toFeedbackMessage(payload.new as Record<string, unknown>));
    })
    .subscribe();
  return () => {
    if (ended) return;
    ended = true;
    void supabase.removeChannel(channel);
  };
}

// Only an `error.message` in the function's JSON answer counts; any other body is not shown.
async function failureMessage(error: unknown): Promise<string> {
  const own = isRecord(error) && typeof error.message === "string" && error.message !== "" ? error.message : FEEDBACK_SEND_FAILED;
  const response = isRecord(error) ? error.context : undefined;
  if (!isRecord(response) || typeof response.json !== "function") return own;
  try {
    const body: unknown = await (response as unknown as Response).json();
    const failure = isRecord(body) ? body.error : undefined;
    if (isRecord(failure) && typeof failure.message === "string" && failure.message !== "") return failure.message;
  } catch {
    // Not JSON.
  }
  return own;
}

/** Sends one message; answers the id of the stored row. */
export async function submitFeedback(body: string, pagePath: string, pageLabel: string, appVersion: string, platform: string): Promise<string> {
  const { data, error } = await supabase.functions.invoke("submit-feedback", { body: { body, pagePath, pageLabel, appVersion, platform } });
  if (error) throw new Error(await failureMessage(error));
  const id = typeof data === "object" && data !== null ? (data as { feedbackId?: unknown }).feedbackId : undefined;
  if (typeof id === "number" || (typeof id === "string" && id !== "")) return String(id);
  throw new Error(NO_RESPONSE);
}

async function shellPlatform(): Promise<string> {
  if (!isDesktopRuntime()) throw new Error("outside the shell");
  return (await loadBinding("os")).platform();
}

function browserPlatform(): string {
  const own = typeof navigator === "undefined" ? "" : navigator.platform;
  return own || "web";
}

/** What a submission says about the app it came from. Never fails. */
export async function getFeedbackClientInfo(): Promise<FeedbackClientInfo> {
  const [appVersion, platform] = await Promise.all([shellAppVersion().catch(() => "dev"), shellPlatform().catch(browserPlatform)]);
  return { appVersion, platform };
}

/** Adds the message unless its id is already there; keeps the thread in time order. */
export function mergeFeedbackMessage(list: FeedbackMessage[], message: FeedbackMessage): FeedbackMessage[] {
  if (list.some((m) => m.id === message.id)) return list;
  return [...list, message].sort((a, b) => (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0));
}
