// The rules and texts of sharing: recipients, outcomes, avatars, inbox groups.
import { EMAIL_PATTERN } from "../core/lib/email-pattern";
import type { MeetingShare } from "./shares-store";
import { daysFromToday, nameInitials } from "../core/lib/format";

/** The avatar text of an address: the first letters of two name pieces, else its first two characters. */
export function initialsFromEmail(address: string): string {
  const local = address.split("@")[0] ?? "";
  const pieces = local.split(/[._-]/).filter(Boolean);
  if (pieces.length >= 2) return nameInitials(`${pieces[0]} ${pieces[1]}`);
  return local.slice(0, 2).toUpperCase();
}

export function shareScopeText(share: Pick<MeetingShare, "scope_summary" | "scope_transcript">): string {
  if (share.scope_summary && share.scope_transcript) return "Summary + transcript";
  if (share.scope_summary) return "Summary only";
  return "Transcript only";
}

export type RecipientCheck = { address: string; error: null } | { address: string; error: string } | null;

/** The typed text as a new chip, or the reason it can't be one; null for blank text. */
export function checkRecipient(typed: string, chips: readonly string[]): RecipientCheck {
  const address = typed.trim().toLowerCase();
  if (address === "") return null;
  if (!EMAIL_PATTERN.test(address)) return { address, error: `"${address}" doesn't look like an email address.` };
  if (chips.includes(address)) return { address, error: `${address} is already on the list.` };
  return { address, error: null };
}

/** Who a send goes to: the chips and a valid typed address (once); an invalid typed one stops it. */
export function sendList(typed: string, chips: readonly string[]): { list: string[]; error: string | null } {
  const address = typed.trim().toLowerCase();
  if (address === "") return { list: [...chips], error: null };
  if (!EMAIL_PATTERN.test(address)) return { list: [], error: `"${address}" doesn't look like an email address.` };
  return { list: chips.includes(address) ? [...chips] : [...chips, address], error: null };
}

export type ShareAttempt = { address: string; ok: true; emailSent: boolean; emailError: string | null } | { address: string; ok: false; error: string };

export interface OutcomeToast {
  variant: "success" | "warning" | "error";
  title: string;
  description: string;
}

/** The toasts after a send, in order: created (C, of which E e-mailed), e-mail failures (F), failures (G). */
export function shareOutcomeToasts(attempts: readonly ShareAttempt[]): OutcomeToast[] {
  const created = attempts.filter((a) => a.ok);
  const c = created.length;
  const e = created.filter((a) => a.emailSent).length;
  const f = created.filter((a) => !a.emailSent && a.emailError).length;
  const failed = attempts.filter((a): a is Extract<ShareAttempt, { ok: false }> => !a.ok);
  const toasts: OutcomeToast[] = [];
  if (c >= 1) {
    const description =
      e === c
        ? c === 1
          ? "An invite email is on its way."
          : "Invite emails are on their way."
        : e === 0
          ? "Email delivery isn't configured yet — recipients will see this in 'Shared with me' once they sign in."
          : `${e}/${c} got an email — the rest will see this in 'Shared with me' once they sign in.`;
    toasts.push({ variant: "success", title: c === 1 ? "Share sent" : `${c} shares sent`, description });
  }
  if (f >= 1) {
    const s = f === 1 ? "" : "s";
    toasts.push({ variant: "warning", title: "Email delivery failed", description: `${f} share${s} created but the email${s} didn't go through.` });
  }
  if (failed.length >= 1) {
    toasts.push({
      variant: "error",
      title: failed.length === 1 ? "Share failed" : `${failed.length} failed`,
      description: failed.map((a) => `${a.address}: ${a.error}`).join(" · "),
    });
  }
  return toasts;
}

export type ShareAgeBucket = "Today" | "Yesterday" | "Earlier this week" | "Earlier this month" | "Older";

/** The inbox group of a share's creation day; a later day than today reads as this week. */
export function shareAgeBucket(createdAt: Date | string, now: Date = new Date()): ShareAgeBucket {
  const days = -daysFromToday(new Date(createdAt), now);
  if (days === 0) return "Today";
  if (days === 1) return "Yesterday";
  if (days < 7) return "Earlier this week";
  if (days < 30) return "Earlier this month";
  return "Older";
}

export const isUnreadShare = (s: MeetingShare) => !s.first_viewed_at && s.status !== "revoked";

/** A `mailto:` address that can't add recipients or headers: the address is percent-encoded whole. */
export function mailtoHref(address: string): string {
  return `mailto:${encodeURIComponent(address)}`;
}
