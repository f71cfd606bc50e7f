// The invite form's address rules: what a typed or pasted text adds as chips,
// and which chips are sent.
import { EMAIL_PATTERN } from "../core/lib/email-pattern";

/** The compose dialog's rule: something, one "@", something, a dot, something, none of it white space or "@". */
export function looksLikeEmail(text: string): boolean {
  return EMAIL_PATTERN.test(text);
}

/** The pieces of a text split at runs of white space, commas and semicolons, lower-cased, empty ones dropped. */
export function splitAddresses(text: string): string[] {
  return text
    .split(/[\s,;]+/)
    .map((piece) => piece.trim().toLowerCase())
    .filter((piece) => piece !== "");
}

/** The chips with each new piece of the text appended once, in order; invalid ones too. The same list when nothing is new. */
export function addAddresses(chips: string[], text: string): string[] {
  const seen = new Set(chips);
  const added = splitAddresses(text).filter((address) => !seen.has(address) && seen.add(address));
  return added.length ? [...chips, ...added] : chips;
}

/** Whether a pasted text is a list the form takes over rather than typing it into the field. */
export const isAddressList = (text: string) => /[\s,;]/.test(text);

/** What "Send" sends: the valid chips, then the typed text (trimmed, lower-cased, not split) unless it is a chip already. */
export function addressesToSend(chips: string[], typed: string): string[] {
  const extra = typed.trim().toLowerCase();
  const all = extra && !chips.includes(extra) ? [...chips, extra] : chips;
  return all.filter(looksLikeEmail);
}
