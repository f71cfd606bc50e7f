// The text rules of the compose dialog's recipient fields and body.

import { EMAIL_PATTERN } from "../core/lib/email-pattern";

export { EMAIL_PATTERN };

const sameAddress = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

/** Addresses in a drafted "to" text, in order, without invalid pieces or repeats (the first spelling stays). */
export function parseRecipientList(text: string): string[] {
  const list: string[] = [];
  for (const piece of text.split(/[,;\s]+/)) {
    const address = piece.trim();
    if (address === "" || !EMAIL_PATTERN.test(address)) continue;
    if (!list.some((a) => sameAddress(a, address))) list.push(address);
  }
  return list;
}

/**
 * The commit rule: the typed text, trimmed and without trailing commas and
 * semicolons, joins the list when it is an address not already there (any
 * case). Invalid text is dropped silently. The same list comes back when nothing was added.
 */
export function commitRecipient(list: string[], typed: string): string[] {
  const address = typed
    .trim()
    .replace(/[,;]+$/, "")
    .trim();
  if (address === "" || !EMAIL_PATTERN.test(address)) return list;
  if (list.some((a) => sameAddress(a, address))) return list;
  return [...list, address];
}

export function hasRecipient(list: string[], address: string): boolean {
  return list.some((a) => sameAddress(a, address));
}

/** The body, a blank line and the signature; a blank signature leaves the body as it is. */
export function appendSignature(body: string, signature: string | null | undefined): string {
  const s = (signature ?? "").trim();
  if (s === "") return body;
  const trimmed = body.replace(/\s+$/, "");
  return trimmed === "" ? s : `${trimmed}\n\n${s}`;
}
