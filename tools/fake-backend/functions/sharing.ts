// Sharing a meeting: making a share and counting its views.
import type { Row } from "../http";
import { isRecord, json } from "../http";
import type { BackendApi, BackendFunction } from "../types";
import { ownedMeeting } from "../tables/meetings";
import { liveShare } from "../tables/sharing";
import { failure } from "./common";

export const assumptions = [
  '`share-create` {meeting_id, recipient_email, scope_summary, scope_transcript, message, expires_at} works only for the caller\'s own meeting; the address is stored trimmed and lower-cased, with `recipient_user_id` set when an account has that address. Sharing again with the same address renews that row (scopes, note, expiry, status "sent") instead of adding one. It answers {share, email_sent, email_error}; how the invitation mail fares is scripted per address by tests (`scriptShareDelivery`): sent, failed with an error, not configured (sent false, no error), or the whole call failing. Unscripted, the mail is sent.',
  '`share-mark-viewed` {share_id} by the share\'s recipient, on a share that is neither revoked nor expired: the first view sets `first_viewed_at` and the status "first_viewed"; every view adds one to `view_count`.',
];

export type ShareDelivery = "sent" | "not_configured" | { emailError: string } | { fail: { status: number; body: string } };

const shareDeliveries = new WeakMap<BackendApi, Map<string, ShareDelivery>>();

/** How `share-create` fares for this recipient address on this backend. */
export function scriptShareDelivery(backend: BackendApi, address: string, delivery: ShareDelivery): void {
  const scripts = shareDeliveries.get(backend) ?? new Map<string, ShareDelivery>();
  scripts.set(address.trim().toLowerCase(), delivery);
  shareDeliveries.set(backend, scripts);
}

const textOr = (value: unknown, fallback: string | null) => (typeof value === "string" ? value : fallback);

export const functions: Record<string, BackendFunction> = {
  "share-create"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const input = isRecord(ctx.body) ? ctx.body : {};
    if (!ownedMeeting(ctx, input.meeting_id)) return failure(404, "not_found", "Meeting not found");
    const address = typeof input.recipient_email === "string" ? input.recipient_email.trim().toLowerCase() : "";
    if (!/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(address)) return failure(400, "invalid_email", "That doesn't look like an email address");
    const delivery = shareDeliveries.get(ctx.backend)?.get(address) ?? "sent";
    if (typeof delivery === "object" && "fail" in delivery) return new Response(delivery.fail.body, { status: delivery.fail.status });

    const values = {
      scope_summary: input.scope_summary === true,
      scope_transcript: input.scope_transcript === true,
      message: textOr(input.message, null),
      expires_at: textOr(input.expires_at, null),
      status: "sent",
      revoked_at: null,
    };
    const account = ctx.backend.userByEmail(address);
    const existing = ctx.rows("meeting_shares").find((s) => s.meeting_id === input.meeting_id && s.recipient_email === address);
    let share: Row;
    if (existing) share = Object.assign(existing, values);
    else
      [share] = ctx.backend.insertRows("meeting_shares", [
        { meeting_id: input.meeting_id, owner_id: ctx.user.id, recipient_email: address, recipient_user_id: account?.id ?? null, ...values },
      ]) as [Row];
    const email_sent = delivery === "sent";
    const email_error = typeof delivery === "object" && "emailError" in delivery ? delivery.emailError : null;
    return json(200, { share, email_sent, email_error });
  },
  "share-mark-viewed"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const id = isRecord(ctx.body) ? ctx.body.share_id : undefined;
    const share = ctx.rows("meeting_shares").find((s) => s.id === id);
    if (!share || !liveShare(ctx, share)) return failure(404, "not_found", "Share not found");
    if (share.first_viewed_at == null) {
      share.first_viewed_at = new Date(ctx.now()).toISOString();
      share.status = "first_viewed";
    }
    share.view_count = (typeof share.view_count === "number" ? share.view_count : 0) + 1;
    return json(200, { ok: true });
  },
};
