// Sharing a meeting with people by e-mail address: the shares, and how a live
// share widens who reads a meeting, its transcript, summary and sharer.
import type { Row } from "../http";
import type { ProcedureContext, TableSpec } from "../types";
import { caller, now, nothing, uuid, zero } from "./columns";
import { ownedMeeting } from "./meetings";

export const assumptions = [
  "`meeting_shares` has one row per meeting and recipient address. Its owner reads it always; its recipient (the `recipient_user_id`, or an account whose address is `recipient_email`) reads it until `expires_at`, revoked or not. Only the owner updates it; no client inserts or deletes one: rows are made by `share-create` and counted by `share-mark-viewed`. An update keeps the row a share of one of the owner's own meetings (it can't be pointed at another user's meeting).",
  "A recipient reads the shared meeting's row only while one of its shares to them is neither revoked nor expired, its summary only when that share has `scope_summary`, its transcript lines only with `scope_transcript`, and of the sharer's profile only `email` (found by `id`). The backend's own functions on a meeting (finalize, summarize, embed, drafts) stay the owner's and the workspace's.",
];

export const callerAddress = (ctx: ProcedureContext) => (ctx.user ? ctx.user.email.trim().toLowerCase() : null);

/** The caller is this share's recipient (by user id or address); the owner is not. */
export const isRecipient = (ctx: ProcedureContext, share: Row) =>
  ctx.user !== null &&
  share.owner_id !== ctx.user.id &&
  (share.recipient_user_id === ctx.user.id || (typeof share.recipient_email === "string" && share.recipient_email === callerAddress(ctx)));

export const notExpired = (ctx: ProcedureContext, share: Row) => typeof share.expires_at !== "string" || Date.parse(share.expires_at) > ctx.now();

export const liveShare = (ctx: ProcedureContext, share: Row) =>
  isRecipient(ctx, share) && notExpired(ctx, share) && share.status !== "revoked" && share.revoked_at == null;

/** Some share of this meeting, neither revoked nor expired, gives the caller access (with that scope, when named). */
export const sharedWith = (ctx: ProcedureContext, meetingId: unknown, scope?: "scope_summary" | "scope_transcript") =>
  ctx.rows("meeting_shares").some((s) => s.meeting_id === meetingId && liveShare(ctx, s) && (scope === undefined || s[scope] === true));

export const tables: Record<string, TableSpec> = {
  meeting_shares: {
    columns: {
      id: uuid,
      meeting_id: nothing,
      owner_id: caller,
      recipient_email: nothing,
      recipient_user_id: nothing,
      scope_summary: () => true,
      scope_transcript: () => true,
      message: nothing,
      expires_at: nothing,
      status: () => "sent",
      revoked_at: nothing,
      first_viewed_at: nothing,
      view_count: zero,
      created_at: now,
    },
    primaryKey: ["id"],
    read: (ctx, row) => (ctx.user !== null && row.owner_id === ctx.user.id) || (isRecipient(ctx, row) && notExpired(ctx, row)),
    // The row after an update must still be a share of the owner's own meeting,
    // or a sharer could open someone else's meeting to their recipient.
    write: (ctx, row, action) => action === "update" && ctx.user !== null && row.owner_id === ctx.user.id && ownedMeeting(ctx, row.meeting_id),
  },
};

/** A live share widens the owner's rules on the meeting, its transcript and summary, and opens the sharer's address. */
export function extend(tables: Record<string, TableSpec>): void {
  const meetings = tables.meetings!;
  const transcripts = tables.transcripts!;
  const summaries = tables.summaries!;
  const ownMeetingRule = meetings.read!;
  const ownTranscriptRule = transcripts.read!;
  const ownSummaryRule = summaries.read!;
  meetings.read = (ctx, row) => ownMeetingRule(ctx, row) || sharedWith(ctx, row.id);
  transcripts.read = (ctx, row) => ownTranscriptRule(ctx, row) || sharedWith(ctx, row.meeting_id, "scope_transcript");
  summaries.read = (ctx, row) => ownSummaryRule(ctx, row) || sharedWith(ctx, row.meeting_id, "scope_summary");
  tables.profiles!.partialRead = {
    rule: (ctx, row) => ctx.rows("meeting_shares").some((s) => s.owner_id === row.id && isRecipient(ctx, s) && notExpired(ctx, s)),
    // The id only finds the row: the recipient knows it from the share.
    columns: ["id", "email"],
  };
}
