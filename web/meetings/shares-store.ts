// Meetings shared by e-mail address: the user's outgoing shares (of meetings
// they own) and incoming ones (shared with them). Nothing is pushed: the lists
// change only on a load, a create, a revoke or a recorded view.
import { create } from "zustand";
import { supabase } from "../core/backend/client";
import { readAllRows } from "../core/backend/read-all";
import { readWholeBodyError } from "../core/backend/edge-error";
import { useAuthStore } from "../core/auth/store";
import { joinUserStores } from "../core/auth/user-stores";
import { createLatestLoad } from "../core/lib/latest-load";

export type ShareStatus = "sent" | "accepted" | "first_viewed" | "revoked" | "expired";

export interface MeetingShare {
  id: string;
  meeting_id: string;
  owner_id: string;
  recipient_email: string;
  recipient_user_id: string | null;
  scope_summary: boolean;
  scope_transcript: boolean;
  message: string | null;
  expires_at: string | null;
  status: ShareStatus | string;
  revoked_at: string | null;
  first_viewed_at: string | null;
  view_count: number;
  created_at: string;
}

export interface CreateShareInput {
  meetingId: string;
  recipientEmail: string;
  scopeSummary: boolean;
  scopeTranscript: boolean;
  message?: string;
  expiresAt?: Date | null;
}

export interface CreateShareResult {
  share: MeetingShare;
  emailSent: boolean;
  emailError: string | null;
}

/** A failed function call's text: a JSON error.message, else the whole body, else the error's own message. Never throws. */
export async function edgeErrorMessage(error: unknown): Promise<string> {
  return (await readWholeBodyError(error, "unknown error")).message;
}

export async function createShare(input: CreateShareInput): Promise<CreateShareResult> {
  const message = input.message?.trim() ?? "";
  const { data, error } = await supabase.functions.invoke("share-create", {
    body: {
      meeting_id: input.meetingId,
      recipient_email: input.recipientEmail.trim().toLowerCase(),
      scope_summary: input.scopeSummary,
      scope_transcript: input.scopeTranscript,
      message: message === "" ? null : message,
      expires_at: input.expiresAt ? input.expiresAt.toISOString() : null,
    },
  });
  const answer = (data ?? {}) as { share?: MeetingShare; email_sent?: boolean; email_error?: string | null };
  if (error || !answer.share) {
    throw new Error(`Couldn't create share: ${error ? await edgeErrorMessage(error) : "unknown error"}`);
  }
  return { share: answer.share, emailSent: answer.email_sent === true, emailError: answer.email_error ?? null };
}

export interface ShareUser {
  id: string;
  email: string;
}

async function readShares(): Promise<{ rows: MeetingShare[]; user: ShareUser | null }> {
  // Every share, both ways, a range at a time: years of sharing are more than one read answers.
  const { data, error } = await readAllRows<MeetingShare>(() =>
    supabase.from("meeting_shares").select("*").order("created_at", { ascending: false }).order("id", { ascending: false }),
  );
  if (error) throw new Error(`Couldn't load shares: ${error.message}`);
  const { data: auth } = await supabase.auth.getUser();
  const user = auth.user ? { id: auth.user.id, email: auth.user.email ?? "" } : null;
  return { rows: (data ?? []) as MeetingShare[], user };
}

/**
 * Outgoing: the user's own shares (one to their own address included). Incoming:
 * others' shares naming the user by id, or by address as stored (a stored
 * address with capitals is not matched).
 */
export function splitShares(rows: readonly MeetingShare[], user: ShareUser | null): { outgoing: MeetingShare[]; incoming: MeetingShare[] } {
  if (!user) return { outgoing: [], incoming: [] };
  const address = user.email.trim().toLowerCase();
  return {
    outgoing: rows.filter((r) => r.owner_id === user.id),
    incoming: rows.filter((r) => r.owner_id !== user.id && (r.recipient_user_id === user.id || (address !== "" && r.recipient_email === address))),
  };
}

export async function listOutgoingShares(): Promise<MeetingShare[]> {
  const { rows, user } = await readShares();
  return splitShares(rows, user).outgoing;
}

export async function listIncomingShares(): Promise<MeetingShare[]> {
  const { rows, user } = await readShares();
  return splitShares(rows, user).incoming;
}

export async function revokeShare(id: string): Promise<MeetingShare> {
  const { data, error } = await supabase
    .from("meeting_shares")
    .update({ status: "revoked", revoked_at: new Date().toISOString() })
    .eq("id", id)
    .select("*")
    .single<MeetingShare>();
  if (error || !data) throw new Error(`Couldn't revoke: ${error?.message ?? "no share was changed"}`);
  return data;
}

export async function markShareViewed(id: string): Promise<void> {
  await supabase.functions.invoke("share-mark-viewed", { body: { share_id: id } });
}

interface SharesState {
  outgoing: MeetingShare[];
  incoming: MeetingShare[];
  isLoading: boolean;
  lastError: string | null;
  loadShares(): Promise<void>;
  createShare(input: CreateShareInput): Promise<CreateShareResult>;
  revokeOutgoing(id: string): Promise<void>;
  recordIncomingView(id: string): Promise<void>;
  upsertOutgoing(share: MeetingShare): void;
  upsertIncoming(share: MeetingShare): void;
  clear(): void;
}

const upserted = (list: MeetingShare[], row: MeetingShare) =>
  list.some((s) => s.id === row.id) ? list.map((s) => (s.id === row.id ? row : s)) : [row, ...list];

// One guard per list: a load or a view's reload that started earlier never
// overwrites one that started later (it would bring back a badge a view cleared).
const outgoingLoads = createLatestLoad();
const incomingLoads = createLatestLoad();
let loadsRunning = 0;

export const useSharesStore = create<SharesState>()((set, get) => ({
  outgoing: [],
  incoming: [],
  isLoading: false,
  lastError: null,

  async loadShares() {
    const userId = useAuthStore.getState().user?.id;
    if (!userId) return;
    const outgoingNewest = outgoingLoads.start();
    const incomingNewest = incomingLoads.start();
    // A late answer for a user who has since left is dropped.
    const sameUser = () => useAuthStore.getState().user?.id === userId;
    loadsRunning++;
    set({ isLoading: true, lastError: null });
    try {
      const [outgoing, incoming] = await Promise.all([listOutgoingShares(), listIncomingShares()]);
      if (!sameUser()) return;
      if (outgoingNewest()) set({ outgoing });
      if (incomingNewest()) set({ incoming });
    } catch (failure) {
      if (sameUser() && (outgoingNewest() || incomingNewest())) set({ lastError: failure instanceof Error ? failure.message : String(failure) });
    } finally {
      loadsRunning--;
      if (loadsRunning === 0) set({ isLoading: false });
    }
  },

  async createShare(input) {
    const result = await createShare(input);
    get().upsertOutgoing(result.share);
    return result;
  },

  async revokeOutgoing(id) {
    const row = await revokeShare(id);
    get().upsertOutgoing(row);
  },

  async recordIncomingView(id) {
    try {
      await markShareViewed(id);
    } catch (failure) {
      console.warn("share-mark-viewed failed", failure);
    }
    const newest = incomingLoads.start();
    const incoming = await listIncomingShares();
    if (newest()) set({ incoming });
  },

  upsertOutgoing: (share) => set((s) => ({ outgoing: upserted(s.outgoing, share) })),
  upsertIncoming: (share) => set((s) => ({ incoming: upserted(s.incoming, share) })),

  clear() {
    outgoingLoads.reset();
    incomingLoads.reset();
    set({ outgoing: [], incoming: [], lastError: null });
  },
}));

joinUserStores("shares", () => useSharesStore.getState().clear());
